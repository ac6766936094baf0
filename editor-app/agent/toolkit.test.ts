import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { StandInEngine } from "./testing/stand-in-engine";
import { ToolError } from "./tool-error";
import {
  Toolkit,
  type EditorHandle,
  type ImageContent,
  type LauncherHandle,
  type PlatformHandler,
  type PublishedEditor,
} from "./toolkit";

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function editor(
  overrides: Partial<PublishedEditor> & { modalOpen?: boolean } = {},
): EditorHandle & { flushes: number } {
  const { modalOpen = false, ...state } = overrides;
  const handle = {
    flushes: 0,
    modalOpen,
    state: {
      exporting: "",
      hasPendingInteraction: () => false,
      flushWorkspace: async () => {
        handle.flushes++;
        return true;
      },
      readPreviewCanvas: () => null,
      ...state,
    },
  };
  return handle;
}

const launcher: LauncherHandle = {
  newProject: () => {},
  importProjects: () => {},
  workspaceSnapshot: () => {},
  openWorkspace: () => {},
  setCloudLink: () => {},
};

const live = () => new AbortController().signal;
const aborted = () => AbortSignal.abort();

let engine: StandInEngine;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  engine = new StandInEngine();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
  vi.useRealTimers();
});

function toolkit(
  handlers: Record<string, PlatformHandler> = {},
  options: { restartDrainLimitMs?: number; restartHoldMs?: number } = {},
) {
  return new Toolkit({ engine, platformTools: handlers, ...options });
}

describe("the catalogue", () => {
  test("is the engine's list with exactly name, description, inputSchema and annotations", () => {
    const kit = toolkit();
    expect(kit.tools.map((t) => t.name)).toEqual(["echo", "fail", "capture", "unbuilt", "garbled"]);
    for (const tool of kit.tools)
      expect(Object.keys(tool)).toEqual(["name", "description", "inputSchema", "annotations"]);
    expect(kit.tools[0]!.annotations).toEqual({ readOnlyHint: true, untrustedContentHint: true });
  });

  test("an engine without a usable list fails the toolkit's creation", () => {
    expect(() => new Toolkit({ engine: { query: () => ({}), act: () => ({}) } })).toThrow(/not a list/);
    expect(() => new Toolkit({ engine: { query: () => [{ name: "a" }], act: () => ({}) } })).toThrow(/tool 0/);
  });
});

describe("execute", () => {
  const image = { type: "image", mimeType: "image/png", data: "iVBORw0KGgo=" };
  const cases: Array<{
    what: string;
    name: string;
    signal?: () => AbortSignal;
    handlers?: Record<string, PlatformHandler>;
    expected: unknown;
    warning?: string;
  }> = [
    {
      what: "a document tool answers the engine's result",
      name: "echo",
      expected: { ok: true, data: { input: { a: 1 } } },
    },
    {
      what: "an engine refusal keeps its code and message",
      name: "fail",
      expected: { ok: false, error: { code: "INVALID_INPUT", message: "input.x is not a supported parameter." } },
    },
    {
      what: "a name outside the catalogue",
      name: "nope",
      expected: { ok: false, error: { code: "UNKNOWN_TOOL", message: "This editor does not provide nope." } },
    },
    {
      what: "an aborted signal",
      name: "echo",
      signal: aborted,
      expected: { ok: false, error: { code: "CANCELLED", message: "The tool call was cancelled." } },
    },
    {
      what: "a platform tool runs the page's handler on the validated input",
      name: "capture",
      handlers: {
        capture: (input) => ({ ok: true, data: { got: input }, content: [image as ImageContent] }),
      },
      expected: { ok: true, data: { got: { validated: { a: 1 } } }, content: [image] },
    },
    {
      what: "a platform tool's own failure envelope",
      name: "capture",
      handlers: {
        capture: async () => ({
          ok: false,
          error: { code: "PREVIEW_TOO_LARGE", message: "The preview frame exceeded the relay size limit." },
        }),
      },
      expected: {
        ok: false,
        error: { code: "PREVIEW_TOO_LARGE", message: "The preview frame exceeded the relay size limit." },
      },
    },
    {
      what: "a platform tool's empty content is left out",
      name: "capture",
      handlers: { capture: () => ({ ok: true, data: { frame: 0 }, content: [] }) },
      expected: { ok: true, data: { frame: 0 } },
    },
    {
      what: "a platform answer that is not an envelope",
      name: "capture",
      handlers: { capture: async () => ({ frame: 0 }) as never },
      expected: { ok: false, error: { code: "EDITOR_ERROR", message: "The editor could not finish the operation." } },
      warning: "[QuillMote toolkit] capture",
    },
    {
      what: "a platform tool without a handler",
      name: "unbuilt",
      expected: {
        ok: false,
        error: { code: "NOT_IMPLEMENTED", message: "unbuilt is not available in this version yet." },
      },
    },
    {
      what: "a handler's coded error",
      name: "capture",
      handlers: {
        capture: () => {
          throw new ToolError("PREVIEW_UNAVAILABLE", "The editor could not capture the canvas.");
        },
      },
      expected: {
        ok: false,
        error: { code: "PREVIEW_UNAVAILABLE", message: "The editor could not capture the canvas." },
      },
    },
    {
      what: "anything else a handler throws",
      name: "capture",
      handlers: {
        capture: async () => {
          throw new TypeError("boom");
        },
      },
      expected: { ok: false, error: { code: "EDITOR_ERROR", message: "The editor could not finish the operation." } },
      warning: "[QuillMote toolkit] capture",
    },
    {
      what: "an engine answer of the wrong shape",
      name: "garbled",
      expected: { ok: false, error: { code: "EDITOR_ERROR", message: "The editor could not finish the operation." } },
      warning: "[QuillMote toolkit] garbled",
    },
  ];
  test.each(cases)("$what", async ({ name, signal, handlers, expected, warning }) => {
    const result = await toolkit(handlers).execute(name, { a: 1 }, (signal ?? live)());
    expect(result).toEqual(expected);
    if (warning) expect(warn).toHaveBeenCalledWith(warning, expect.anything());
    else expect(warn).not.toHaveBeenCalled();
  });

  test("an aborted call never reaches the engine; an unknown name does not either", async () => {
    const kit = toolkit();
    await kit.execute("echo", {}, aborted());
    await kit.execute("nope", {}, live());
    expect(engine.calls).toEqual([]);
  });

  test("content is sent only when the tool produced some", async () => {
    engine.echoContent = [{ type: "image", mimeType: "image/jpeg", data: "/9j/" }];
    expect(await toolkit().execute("echo", {}, live())).toEqual({
      ok: true,
      data: { input: {} },
      content: engine.echoContent,
    });
  });

  test("a coded error thrown after the signal aborted is reported as CANCELLED", async () => {
    const controller = new AbortController();
    const kit = toolkit({
      capture: () => {
        controller.abort();
        throw new ToolError("LAYER_NOT_FOUND", "Layer 3 is not in the active composition.");
      },
    });
    expect(await kit.execute("capture", {}, controller.signal)).toEqual({
      ok: false,
      error: { code: "CANCELLED", message: "The tool call was cancelled." },
    });
  });

  test("a failure envelope answered after the signal aborted is reported as CANCELLED", async () => {
    const controller = new AbortController();
    const kit = toolkit({
      capture: () => {
        controller.abort();
        return {
          ok: false,
          error: {
            code: "EDITOR_TIMEOUT",
            message: "The editor did not confirm the change. Read get_editor_state before retrying.",
          },
        };
      },
    });
    expect(await kit.execute("capture", {}, controller.signal)).toEqual({
      ok: false,
      error: { code: "CANCELLED", message: "The tool call was cancelled." },
    });
  });

  test("a platform tool that finished after its signal aborted keeps its result", async () => {
    const controller = new AbortController();
    const kit = toolkit({
      capture: async () => {
        controller.abort();
        return { ok: true, data: { frame: 3 } };
      },
    });
    expect(await kit.execute("capture", {}, controller.signal)).toEqual({ ok: true, data: { frame: 3 } });
  });
});

describe("the call queue", () => {
  test("runs calls one at a time in arrival order; a failure does not hold the next", async () => {
    const order: string[] = [];
    const first = deferred();
    const kit = toolkit({
      capture: async (input) => {
        const { validated } = input as { validated: { n: number } };
        order.push(`start ${validated.n}`);
        if (validated.n === 1) {
          await first.promise;
          throw new Error("first fails");
        }
        order.push(`end ${validated.n}`);
        return { ok: true, data: validated };
      },
    });
    const one = kit.execute("capture", { n: 1 }, live());
    const two = kit.execute("capture", { n: 2 }, live());
    const three = kit.execute("echo", { n: 3 }, live());
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(order).toEqual(["start 1"]);
    expect(engine.calls.map((c) => c.name)).toEqual(["capture"]);
    first.resolve();
    expect((await one).ok).toBe(false);
    expect(await two).toEqual({ ok: true, data: { n: 2 } });
    expect(await three).toEqual({ ok: true, data: { input: { n: 3 } } });
    expect(order).toEqual(["start 1", "start 2", "end 2"]);
  });

  test("a call whose signal aborts while it waits in line fails with CANCELLED at its turn", async () => {
    const gate = deferred();
    const kit = toolkit({ capture: () => gate.promise.then(() => ({ ok: true, data: {} })) });
    const running = kit.execute("capture", {}, live());
    const controller = new AbortController();
    const queued = kit.execute("echo", {}, controller.signal);
    controller.abort();
    gate.resolve();
    await running;
    expect(await queued).toEqual({ ok: false, error: { code: "CANCELLED", message: "The tool call was cancelled." } });
    expect(engine.calls.map((c) => c.name)).toEqual(["capture"]);
  });
});

describe("context waits", () => {
  test("waitForEditor resolves at once when the condition holds, else on the first handle that makes it hold", async () => {
    const kit = toolkit();
    const a = editor();
    kit.setEditor(a);
    expect(await kit.context.waitForEditor(() => true, live())).toBe(a);

    const b = editor({ exporting: "gif" });
    const c = editor();
    const seen: EditorHandle[] = [];
    const wait = kit.context.waitForEditor((h) => {
      seen.push(h);
      return h === c;
    }, live());
    kit.setEditor(null);
    kit.setEditor(b);
    kit.setEditor(c);
    expect(await wait).toBe(c);
    // Settled: later handles no longer run the condition.
    kit.setEditor(a);
    expect(seen).toEqual([a, b, c]);
  });

  test("waitForLauncher resolves once a launcher is published", async () => {
    const kit = toolkit();
    const wait = kit.context.waitForLauncher(live());
    kit.setEditor(editor());
    kit.setLauncher(launcher);
    expect(await wait).toBe(launcher);
    expect(kit.context.getLauncher()).toBe(launcher);
  });

  test("a wait ends with EDITOR_TIMEOUT after 10 s", async () => {
    vi.useFakeTimers();
    const kit = toolkit();
    const wait = kit.context.waitForEditor(() => false, live());
    const outcome = wait.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(9_999);
    kit.setEditor(editor());
    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(error).toBeInstanceOf(ToolError);
    expect(error).toMatchObject({
      code: "EDITOR_TIMEOUT",
      message: "The editor did not confirm the change. Read get_editor_state before retrying.",
    });
  });

  test("a wait rejects with the signal's reason, at once or when it aborts", async () => {
    const kit = toolkit();
    const reason = new Error("stop");
    await expect(kit.context.waitForLauncher(AbortSignal.abort(reason))).rejects.toBe(reason);
    const controller = new AbortController();
    const wait = kit.context.waitForEditor(() => true, controller.signal);
    controller.abort(reason);
    await expect(wait).rejects.toBe(reason);
  });

  test("a handler that waits for an edit to land sees it through the context", async () => {
    const after = editor();
    const kit = toolkit({
      capture: async (_input, signal, ctx) => {
        const before = ctx.getEditor();
        setTimeout(() => kit.setEditor(after), 1);
        const landed = await ctx.waitForEditor((h) => h !== before, signal);
        return { ok: true, data: { same: landed === after } };
      },
    });
    kit.setEditor(editor());
    expect(await kit.execute("capture", {}, live())).toEqual({ ok: true, data: { same: true } });
  });
});

describe("prepareForRestart", () => {
  test.each([
    { what: "no editor: true without touching storage", handle: null, expected: true, flushes: 0 },
    { what: "a modal dialog is open", handle: editor({ modalOpen: true }), expected: false, flushes: 0 },
    { what: "an export is running", handle: editor({ exporting: "mp4" }), expected: false, flushes: 0 },
    {
      what: "an interaction is pending",
      handle: editor({ hasPendingInteraction: () => true }),
      expected: false,
      flushes: 0,
    },
    { what: "the workspace was written", handle: editor(), expected: true, flushes: 1 },
    {
      what: "the workspace could not be written",
      handle: editor({ flushWorkspace: async () => false }),
      expected: false,
      flushes: 0,
    },
  ])("$what", async ({ handle, expected, flushes }) => {
    const kit = toolkit();
    kit.setEditor(handle);
    expect(await kit.prepareForRestart()).toBe(expected);
    expect(handle?.flushes ?? 0).toBe(flushes);
  });

  test("waits for the calls in line, refuses calls that arrive meanwhile, and lets them in again when it says no", async () => {
    const gate = deferred();
    let flushedAfterCall = false;
    let callDone = false;
    const kit = toolkit({
      capture: async () => {
        await gate.promise;
        callDone = true;
        return { ok: true, data: {} };
      },
    });
    kit.setEditor(
      editor({
        flushWorkspace: async () => {
          flushedAfterCall = callDone;
          return false;
        },
      }),
    );
    const running = kit.execute("capture", {}, live());
    const queued = kit.execute("echo", { queued: true }, live());
    const restart = kit.prepareForRestart();
    expect(kit.prepareForRestart()).toBe(restart);
    expect(await kit.execute("echo", {}, live())).toEqual({
      ok: false,
      error: { code: "EDITOR_RESTARTING", message: "The editor is restarting. Call the tool again once it is back." },
    });
    gate.resolve();
    expect((await running).ok).toBe(true);
    expect(await queued).toEqual({ ok: true, data: { input: { queued: true } } });
    expect(await restart).toBe(false);
    expect(flushedAfterCall).toBe(true);
    expect((await kit.execute("echo", {}, live())).ok).toBe(true);
  });

  test("gives up after a bounded drain when a call never settles", async () => {
    vi.useFakeTimers();
    const kit = toolkit({ capture: () => new Promise(() => {}) }, { restartDrainLimitMs: 30_000 });
    const handle = editor();
    kit.setEditor(handle);
    void kit.execute("capture", {}, live());
    let answer: boolean | undefined;
    void kit.prepareForRestart().then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(answer).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBe(false);
    expect(handle.flushes).toBe(0);
    // The refusal is the agent's doing, so the user is told to let it finish; a refusal for
    // an open dialog is not.
    expect(kit.restartWaitedForAgent).toBe(true);
    const idle = toolkit();
    idle.setEditor(editor({ modalOpen: true }));
    expect(await idle.prepareForRestart()).toBe(false);
    expect(idle.restartWaitedForAgent).toBe(false);
  });

  test("after agreeing, calls stay refused until resume(), or until the restart has plainly not happened", async () => {
    vi.useFakeTimers();
    const kit = toolkit({}, { restartHoldMs: 15_000 });
    expect(await kit.prepareForRestart()).toBe(true);
    expect((await kit.execute("echo", {}, live())).ok).toBe(false);
    kit.resume();
    expect((await kit.execute("echo", {}, live())).ok).toBe(true);

    expect(await kit.prepareForRestart()).toBe(true);
    await vi.advanceTimersByTimeAsync(14_999);
    expect((await kit.execute("echo", {}, live())).ok).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect((await kit.execute("echo", {}, live())).ok).toBe(true);
  });
});
