// The editor's end of the agent relay: registers this page with the native host as the editor
// that runs agent tool calls, takes the calls the host pushes down its channel, runs them
// through the toolkit and hands each result back with `finish_editor_call`.
//
// Each call gets 25 seconds from the moment its message arrives, time spent waiting behind
// other calls included; the host gives up three seconds later, so an overrunning call normally
// reaches the agent as this side's CANCELLED rather than as the host's time-out.

import { getHost, type QuillMoteHost } from "../shell/host";
import type { HostChannel } from "../shell/host-interface";
import { EDITOR_ERROR } from "./tool-error";
import { WARN_TOOLKIT, type Toolkit, type ToolEnvelope } from "./toolkit";
import { randomUuid } from "./uuid";

export const CALL_LIMIT_MS = 25_000;

export const WARN_NO_BRIDGE = "The desktop bridge is unavailable.";
export const WARN_NOT_REGISTERED = "Could not register the desktop editor.";
export const WARN_RESULT_LOST = "Could not return the MCP tool result.";
export const WARN_BAD_MESSAGE = "The desktop bridge sent a tool call without a text id; it is ignored.";
export const WARN_DUPLICATE_CALL = "The desktop bridge sent a tool call whose id is already running; it is ignored.";

/** What the relay needs of the toolkit. */
export type RelayToolkit = Pick<Toolkit, "tools" | "execute">;

/** The host's page interface, or the part of it the relay uses. */
export type RelayHost = Pick<QuillMoteHost, "invoke" | "Channel">;

const NO_NAME: ToolEnvelope = {
  ok: false,
  error: { code: "INVALID_INPUT", message: "The tool call names no tool." },
};

/** The toolkit resolves every call; should it reject, the host still gets an answer. */
const editorError = (error: unknown): ToolEnvelope => {
  console.warn(WARN_TOOLKIT, error);
  return { ok: false, error: { ...EDITOR_ERROR } };
};

interface ChannelMessage {
  type?: unknown;
  id?: unknown;
  name?: unknown;
  input?: unknown;
}

/** Connects the relay; returns the function that disconnects it. */
export function connectTools(toolkit: RelayToolkit, host: RelayHost | null = getHost()): () => void {
  // Outside the desktop shell there is no host to register with: agent tools stay off.
  if (!host) return () => {};
  const connectionId = randomUuid();
  const connection = new AbortController();
  const pending = new Map<string, AbortController>();
  let registered = false;
  let unregistered = false;

  const invoke = (cmd: string, args: Record<string, unknown>) => {
    try {
      return Promise.resolve(host.invoke(cmd, args));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const unregister = () => {
    if (unregistered) return;
    unregistered = true;
    invoke("unregister_editor", { connectionId }).catch(() => {});
  };

  const serve = async (id: string, name: unknown, input: unknown) => {
    const call = new AbortController();
    pending.set(id, call);
    const limit = new AbortController();
    const timer = setTimeout(
      () => limit.abort(new DOMException("The tool call ran out of time.", "TimeoutError")),
      CALL_LIMIT_MS,
    );
    const signal = anySignal([call.signal, connection.signal, limit.signal]);
    try {
      const envelope =
        typeof name === "string" ? await toolkit.execute(name, input ?? {}, signal.signal).catch(editorError) : NO_NAME;
      // A call the host cancelled, or one cut off by disconnecting, has nobody waiting for it.
      if (call.signal.aborted || connection.signal.aborted) return;
      try {
        await invoke("finish_editor_call", { connectionId, id, result: envelope });
      } catch (error) {
        if (!connection.signal.aborted) console.warn(WARN_RESULT_LOST, error);
      }
    } finally {
      clearTimeout(timer);
      signal.release();
      if (pending.get(id) === call) pending.delete(id);
    }
  };

  const onMessage = (raw: unknown) => {
    const message: ChannelMessage = typeof raw === "object" && raw !== null ? raw : {};
    if (message.type === "cancel") {
      if (typeof message.id === "string") pending.get(message.id)?.abort();
      return;
    }
    if (connection.signal.aborted) return;
    // Without a text id there is no way to answer the call.
    if (typeof message.id !== "string") {
      console.warn(WARN_BAD_MESSAGE, raw);
      return;
    }
    // Answering the copy would hand its result to the caller of the first.
    if (pending.has(message.id)) {
      console.warn(WARN_DUPLICATE_CALL, message.id);
      return;
    }
    void serve(message.id, message.name, message.input);
  };

  let channel: HostChannel;
  try {
    channel = new host.Channel(onMessage);
    // Messages that reach the channel before its handler is in place are kept for it; the
    // handler is set again here for channels that take it only by assignment.
    channel.onmessage = onMessage;
  } catch (error) {
    console.warn(WARN_NO_BRIDGE, error);
    return () => {};
  }

  invoke("register_editor", { connectionId, tools: toolkit.tools, channel }).then(
    () => {
      registered = true;
      // Disconnected while the registration was on its way: take it back at once.
      if (connection.signal.aborted) unregister();
    },
    (error: unknown) => {
      console.warn(WARN_NOT_REGISTERED, error);
    },
  );

  return () => {
    if (connection.signal.aborted) return;
    connection.abort();
    if (registered) unregister();
  };
}

/** A signal that aborts with the first of `signals`; `release` drops its listeners. */
export function anySignal(signals: AbortSignal[]): { signal: AbortSignal; release(): void } {
  const controller = new AbortController();
  const listeners: Array<() => void> = [];
  const release = () => {
    signals.forEach((s, i) => s.removeEventListener("abort", listeners[i]!));
  };
  for (const s of signals) {
    if (s.aborted) {
      controller.abort(s.reason);
      return { signal: controller.signal, release: () => {} };
    }
  }
  for (const s of signals) {
    const listener = () => {
      release();
      controller.abort(s.reason);
    };
    listeners.push(listener);
    s.addEventListener("abort", listener, { once: true });
  }
  return { signal: controller.signal, release };
}
