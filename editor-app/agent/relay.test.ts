import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { connectTools } from "./relay";
import { FakeHost } from "./testing/fake-host";
import { StandInEngine } from "./testing/stand-in-engine";
import { Toolkit, type PlatformHandler } from "./toolkit";

const CANCELLED = { ok: false, error: { code: "CANCELLED", message: "The tool call was cancelled." } };
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** Lets every pending promise callback run (timers stay where they are). */
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

/** A platform tool that runs until its signal aborts, or until released. */
function blocking() {
  const started: string[] = [];
  const release = deferred<unknown>();
  const handler: PlatformHandler = (input, signal) => {
    started.push(JSON.stringify(input));
    return new Promise((resolve, reject) => {
      signal.addEventListener("abort", () => reject(signal.reason));
      void release.promise.then((data) => resolve({ ok: true, data }));
    });
  };
  return { started, release, handler };
}

let host: FakeHost;
let engine: StandInEngine;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  host = new FakeHost();
  engine = new StandInEngine();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
  vi.useRealTimers();
});

function connect(handlers: Record<string, PlatformHandler> = {}) {
  const toolkit = new Toolkit({ engine, platformTools: handlers });
  const disconnect = connectTools(toolkit, host);
  return { toolkit, disconnect };
}

describe("registration", () => {
  test("registers once with a UUID, the tool list and the channel, after the handler is in place", async () => {
    const { toolkit } = connect();
    await settle();
    const [register, ...others] = host.invocations;
    expect(others).toEqual([]);
    expect(register!.cmd).toBe("register_editor");
    expect(register!.handlerInstalled).toBe(true);
    expect(Object.keys(register!.args)).toEqual(["connectionId", "tools", "channel"]);
    expect(register!.args.connectionId).toMatch(UUID);
    expect(register!.args.tools).toBe(toolkit.tools);
    expect(JSON.parse(JSON.stringify(register!.args.channel))).toEqual({ $channel: 1 });
  });

  test("each connection has its own id", async () => {
    connect();
    connect();
    const ids = host.sent("register_editor").map((i) => i.args.connectionId);
    expect(new Set(ids).size).toBe(2);
  });

  test("a channel that cannot be created leaves the relay off with a warning", () => {
    host.channelError = new Error("no channels");
    const { disconnect } = connect();
    disconnect();
    expect(host.invocations).toEqual([]);
    expect(warn).toHaveBeenCalledWith("The desktop bridge is unavailable.", host.channelError);
  });

  test("a refused registration warns, still serves calls, and is never taken back", async () => {
    const refusal = "The command belongs to the main editor window.";
    host.answers.set("register_editor", () => Promise.reject(refusal));
    const { disconnect } = connect();
    await settle();
    expect(warn).toHaveBeenCalledWith("Could not register the desktop editor.", refusal);
    host.push({ type: "call", id: "c1", name: "echo", input: { a: 1 } });
    await settle();
    expect(host.finished()).toEqual([{ id: "c1", result: { ok: true, data: { input: { a: 1 } } } }]);
    disconnect();
    await settle();
    expect(host.sent("unregister_editor")).toEqual([]);
    expect(host.sent("register_editor")).toHaveLength(1);
  });
});

describe("calls", () => {
  test("a call is answered once with the toolkit's envelope under the same connection id", async () => {
    connect();
    host.push({ type: "call", id: "c1", name: "fail", input: { x: 1 } });
    await settle();
    const [finish] = host.sent("finish_editor_call");
    expect(finish!.args).toEqual({
      connectionId: host.sent("register_editor")[0]!.args.connectionId,
      id: "c1",
      result: { ok: false, error: { code: "INVALID_INPUT", message: "input.x is not a supported parameter." } },
    });
  });

  test("a call without input runs with an empty object", async () => {
    connect();
    host.push({ type: "call", id: "c1", name: "echo" });
    await settle();
    expect(engine.calls).toEqual([{ name: "echo", input: {} }]);
    expect(host.finished()).toEqual([{ id: "c1", result: { ok: true, data: { input: {} } } }]);
  });

  test("calls that arrive together run one after the other and are answered in order", async () => {
    const tool = blocking();
    connect({ capture: tool.handler });
    host.push({ type: "call", id: "a", name: "capture", input: { n: 1 } });
    host.push({ type: "call", id: "b", name: "echo", input: { n: 2 } });
    host.push({ type: "call", id: "c", name: "nope", input: {} });
    await settle();
    expect(tool.started).toHaveLength(1);
    expect(host.finished()).toEqual([]);
    tool.release.resolve({ done: 1 });
    await settle();
    expect(host.finished()).toEqual([
      { id: "a", result: { ok: true, data: { done: 1 } } },
      { id: "b", result: { ok: true, data: { input: { n: 2 } } } },
      {
        id: "c",
        result: { ok: false, error: { code: "UNKNOWN_TOOL", message: "This editor does not provide nope." } },
      },
    ]);
  });

  test.each([
    { what: "a number id", message: { type: "call", id: 7, name: "echo", input: {} } },
    { what: "no id", message: { type: "call", name: "echo", input: {} } },
    { what: "not an object", message: "call" },
  ])("a call with $what is ignored with a warning", async ({ message }) => {
    connect();
    host.push(message);
    await settle();
    expect(engine.calls).toEqual([]);
    expect(host.finished()).toEqual([]);
    expect(warn).toHaveBeenCalledWith("The desktop bridge sent a tool call without a text id; it is ignored.", message);
  });

  test.each([{ name: 3 }, { name: null }, {}])(
    "a call whose name is %j is answered as naming no tool",
    async (fields) => {
      connect();
      host.push({ type: "call", id: "c1", input: {}, ...fields });
      await settle();
      expect(engine.calls).toEqual([]);
      expect(host.finished()).toEqual([
        { id: "c1", result: { ok: false, error: { code: "INVALID_INPUT", message: "The tool call names no tool." } } },
      ]);
    },
  );

  test("a second call under a pending id is refused and the first keeps its id", async () => {
    const tool = blocking();
    connect({ capture: tool.handler });
    host.push({ type: "call", id: "same", name: "capture", input: { first: true } });
    host.push({ type: "call", id: "same", name: "echo", input: { second: true } });
    await settle();
    expect(warn).toHaveBeenCalledWith(
      "The desktop bridge sent a tool call whose id is already running; it is ignored.",
      "same",
    );
    // A cancel for the id still reaches the first call.
    host.push({ type: "cancel", id: "same" });
    tool.release.resolve({});
    await settle();
    expect(engine.calls.map((c) => c.name)).toEqual(["capture"]);
    expect(host.finished()).toEqual([]);
    // Once it has ended the id is free again.
    host.push({ type: "call", id: "same", name: "echo", input: {} });
    await settle();
    expect(host.finished()).toEqual([{ id: "same", result: { ok: true, data: { input: {} } } }]);
  });

  test("a toolkit that rejects still gets the call answered, as the editor's error", async () => {
    const failing = { tools: [], execute: () => Promise.reject(new Error("broken")) };
    connectTools(failing, host);
    host.push({ type: "call", id: "c1", name: "echo", input: {} });
    await settle();
    expect(host.finished()).toEqual([
      {
        id: "c1",
        result: { ok: false, error: { code: "EDITOR_ERROR", message: "The editor could not finish the operation." } },
      },
    ]);
    expect(warn).toHaveBeenCalledWith("[QuillMote toolkit]", expect.any(Error));
  });

  test("a result that cannot be returned is reported", async () => {
    host.answers.set("finish_editor_call", () => Promise.reject("gone"));
    connect();
    host.push({ type: "call", id: "c1", name: "echo", input: {} });
    await settle();
    expect(warn).toHaveBeenCalledWith("Could not return the MCP tool result.", "gone");
  });
});

describe("cancellation and the time limit", () => {
  test("a call cancelled while running gets no answer, and the next call runs", async () => {
    const tool = blocking();
    connect({ capture: tool.handler });
    host.push({ type: "call", id: "a", name: "capture", input: {} });
    host.push({ type: "call", id: "b", name: "echo", input: {} });
    await settle();
    host.push({ type: "cancel", id: "a" });
    await settle();
    expect(host.finished()).toEqual([{ id: "b", result: { ok: true, data: { input: {} } } }]);
  });

  test("a call cancelled while waiting in line never runs and gets no answer", async () => {
    const tool = blocking();
    connect({ capture: tool.handler });
    host.push({ type: "call", id: "a", name: "capture", input: {} });
    host.push({ type: "call", id: "b", name: "echo", input: {} });
    host.push({ type: "cancel", id: "b" });
    tool.release.resolve({});
    await settle();
    expect(engine.calls.map((c) => c.name)).toEqual(["capture"]);
    expect(host.finished().map((f) => f.id)).toEqual(["a"]);
  });

  test("a cancel for an id that is not pending changes nothing", async () => {
    const tool = blocking();
    connect({ capture: tool.handler });
    host.push({ type: "call", id: "a", name: "capture", input: {} });
    host.push({ type: "cancel", id: "other" });
    host.push({ type: "cancel", id: 5 });
    tool.release.resolve({ kept: true });
    await settle();
    expect(host.finished()).toEqual([{ id: "a", result: { ok: true, data: { kept: true } } }]);
  });

  test("25 s after arrival a call is cut off and answered CANCELLED, time in line included", async () => {
    vi.useFakeTimers();
    const tool = blocking();
    connect({ capture: tool.handler });
    host.push({ type: "call", id: "a", name: "capture", input: {} });
    await vi.advanceTimersByTimeAsync(10_000);
    host.push({ type: "call", id: "b", name: "echo", input: {} });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(host.finished()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    // a ran out of its time; b then runs at once.
    expect(host.finished()).toEqual([
      { id: "a", result: CANCELLED },
      { id: "b", result: { ok: true, data: { input: {} } } },
    ]);

    // A call that waits in line past its own 25 s (behind one that does not heed its signal)
    // fails at its turn without running; the one that overran keeps the result it reached.
    const stubborn = deferred<unknown>();
    host.invocations.length = 0;
    engine.calls.length = 0;
    const kit = new Toolkit({
      engine,
      platformTools: { capture: () => stubborn.promise.then((data) => ({ ok: true, data })) },
    });
    connectTools(kit, host);
    host.push({ type: "call", id: "c", name: "capture", input: {} });
    await vi.advanceTimersByTimeAsync(1_000);
    host.push({ type: "call", id: "d", name: "echo", input: {} });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(host.finished()).toEqual([]);
    stubborn.resolve({ landed: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.finished()).toEqual([
      { id: "c", result: { ok: true, data: { landed: true } } },
      { id: "d", result: CANCELLED },
    ]);
    expect(engine.calls.map((c) => c.name)).toEqual(["capture"]);
  });
});

describe("disconnecting", () => {
  test("unregisters exactly once, cuts off running calls without an answer, and ignores later calls", async () => {
    const tool = blocking();
    const { disconnect } = connect({ capture: tool.handler });
    await settle();
    host.push({ type: "call", id: "a", name: "capture", input: {} });
    await settle();
    disconnect();
    disconnect();
    host.push({ type: "call", id: "late", name: "echo", input: {} });
    await settle();
    const connectionId = host.sent("register_editor")[0]!.args.connectionId;
    expect(host.sent("unregister_editor").map((i) => i.args)).toEqual([{ connectionId }]);
    expect(host.finished()).toEqual([]);
    expect(engine.calls.map((c) => c.name)).toEqual(["capture"]);
  });

  test("disconnecting while the registration is on its way takes it back once it lands", async () => {
    const landed = deferred<null>();
    host.answers.set("register_editor", () => landed.promise);
    const { disconnect } = connect();
    disconnect();
    await settle();
    expect(host.sent("unregister_editor")).toEqual([]);
    landed.resolve(null);
    await settle();
    disconnect();
    await settle();
    expect(host.sent("unregister_editor")).toHaveLength(1);
  });

  test("a failed unregistration is ignored", async () => {
    host.answers.set("unregister_editor", () => Promise.reject("no"));
    const { disconnect } = connect();
    await settle();
    disconnect();
    await settle();
    expect(host.sent("unregister_editor")).toHaveLength(1);
    expect(warn).not.toHaveBeenCalled();
  });

  test("a result on its way when the connection ends is not reported as lost", async () => {
    const answered = deferred<null>();
    let reject!: (e: unknown) => void;
    host.answers.set("finish_editor_call", () => {
      answered.resolve(null);
      return new Promise((_, rej) => (reject = rej));
    });
    const { disconnect } = connect();
    host.push({ type: "call", id: "c1", name: "echo", input: {} });
    await answered.promise;
    disconnect();
    reject("page closing");
    await settle();
    expect(warn).not.toHaveBeenCalled();
  });

  test("outside the desktop shell there is nothing to connect to", () => {
    const toolkit = new Toolkit({ engine });
    const disconnect = connectTools(toolkit, null);
    disconnect();
    expect(warn).not.toHaveBeenCalled();
  });
});
