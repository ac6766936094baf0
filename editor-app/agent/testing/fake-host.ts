// A stand-in for the desktop shell's page interface, for the relay's tests: it records every
// command the page invokes (with the state of the page's channel at that moment) and lets the
// test push messages down the channel as the native bridge would.

import type { HostChannel } from "../../shell/host-interface";
import type { RelayHost } from "../relay";

export interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
  /** Whether the channel passed so far had its message handler in place. */
  handlerInstalled: boolean;
}

type Answer = (invocation: Invocation) => Promise<unknown>;

export class FakeHost implements RelayHost {
  readonly invocations: Invocation[] = [];
  readonly channels: FakeChannel[] = [];
  /** Per command: how the host answers (default: resolves with null). */
  readonly answers = new Map<string, Answer>();
  /** When set, creating a channel throws this. */
  channelError: unknown = null;

  readonly Channel;

  constructor() {
    const host = this;
    this.Channel = class extends FakeChannel {
      constructor(onmessage?: (message: never) => void) {
        if (host.channelError !== null) throw host.channelError;
        super(host.channels.length + 1, onmessage);
        host.channels.push(this);
      }
    } as unknown as RelayHost["Channel"];
  }

  invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const channel = this.channels.at(-1);
    const invocation = { cmd, args, handlerInstalled: !!channel?.onmessage };
    this.invocations.push(invocation);
    const answer = this.answers.get(cmd);
    return (answer ? answer(invocation) : Promise.resolve(null)) as Promise<T>;
  }

  /** The commands named `cmd`, in order. */
  sent(cmd: string): Invocation[] {
    return this.invocations.filter((i) => i.cmd === cmd);
  }

  /** The results handed back with finish_editor_call, by call id, in order. */
  finished(): Array<{ id: unknown; result: unknown }> {
    return this.sent("finish_editor_call").map((i) => ({ id: i.args.id, result: i.args.result }));
  }

  /** Sends one message down the latest channel, as the bridge does. */
  push(message: unknown): void {
    const channel = this.channels.at(-1);
    if (!channel) throw new Error("no channel was created");
    channel.deliver(message);
  }
}

export class FakeChannel implements HostChannel {
  readonly id: number;
  onmessage: ((message: unknown) => void) | null;
  /** Messages sent while no handler was in place. */
  readonly undelivered: unknown[] = [];

  constructor(id: number, onmessage?: (message: never) => void) {
    this.id = id;
    this.onmessage = (onmessage as ((message: unknown) => void) | undefined) ?? null;
  }

  deliver(message: unknown): void {
    if (this.onmessage) this.onmessage(message);
    else this.undelivered.push(message);
  }

  toJSON() {
    return { $channel: this.id };
  }
}
