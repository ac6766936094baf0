// The editor's tool executor. The engine owns the catalogue, validates every call and runs the
// document tools itself; the toolkit puts the calls in line (one at a time, in arrival order),
// hands the platform-bound tools (a capture, later file and project work) to the page's
// handler for them, and turns every outcome into the envelope the relay returns.

import {
  CANCELLED,
  EDITOR_ERROR,
  EDITOR_RESTARTING,
  EDITOR_TIMEOUT,
  ToolError,
  notImplemented,
  unknownTool,
} from "./tool-error";

/** One tool as the native host lists it to agents. */
export interface ToolDescriptor {
  name: string;
  description: string;
  inputSchema: Record<string, unknown>;
  annotations: Record<string, unknown>;
}

export interface ImageContent {
  type: "image";
  mimeType: "image/png" | "image/jpeg";
  /** Base64 text, without a data-URL prefix. */
  data: string;
}
export type ContentItem = ImageContent;

export type ToolEnvelope =
  { ok: true; data: unknown; content?: ContentItem[] } | { ok: false; error: { code: string; message: string } };

/** What the toolkit needs of the engine store. */
export interface ToolEngine {
  /** The catalogue: `[{name, description, inputSchema, annotations}]` in catalogue order. */
  query(name: "agentTools"): unknown;
  /** Validates and runs one call: `{ok, data, content}`, `{ok: false, error}`, or
   *  `{ok: true, platform: true, input}` when the page has to do the rest. */
  act(name: "callTool", input: { name: string; input: unknown }): unknown;
}

/** The editor as it was last published (after a render). */
export interface PublishedEditor {
  /** The running export's format, or empty. */
  readonly exporting: string;
  /** A drag, a drawing, a text edit, a crop or an image import is in progress. */
  hasPendingInteraction(): boolean;
  /** Writes the workspace to disk; true when it was written. */
  flushWorkspace(): Promise<boolean>;
  /** The canvas the composition is drawn into at the current frame, or null while it is not
   *  painted (no renderer yet, a drag or playback, a scene that is not the current one). */
  readPreviewCanvas(): HTMLCanvasElement | null;
}

export interface EditorHandle {
  state: PublishedEditor;
  modalOpen: boolean;
}

/** Published by the project launcher while it is the visible view. */
export interface LauncherHandle {
  newProject(...args: unknown[]): unknown;
  importProjects(...args: unknown[]): unknown;
  workspaceSnapshot(...args: unknown[]): unknown;
  openWorkspace(...args: unknown[]): unknown;
  setCloudLink(...args: unknown[]): unknown;
}

export interface ToolContext {
  /** The engine store the toolkit runs over. */
  readonly engine: ToolEngine;
  getEditor(): EditorHandle | null;
  getLauncher(): LauncherHandle | null;
  /** Resolves with the editor handle once one is published that satisfies `predicate`;
   *  rejects with EDITOR_TIMEOUT after the wait limit, or with the signal's reason. */
  waitForEditor(predicate: (handle: EditorHandle) => boolean, signal?: AbortSignal): Promise<EditorHandle>;
  waitForLauncher(signal?: AbortSignal): Promise<LauncherHandle>;
}

/**
 * The page's part of a platform tool: the input the engine validated and the result of the
 * engine's own part in, the whole envelope out (images in its `content`). A failure the agent
 * should read is a failure envelope or a thrown ToolError; anything else thrown is the editor's
 * fault.
 */
export type PlatformHandler = (
  input: unknown,
  signal: AbortSignal,
  context: ToolContext,
  engineData?: unknown,
) => Promise<ToolEnvelope> | ToolEnvelope;

export interface ToolkitOptions {
  engine: ToolEngine;
  /** The page's handlers of the platform tools, by tool name. */
  platformTools?: Readonly<Record<string, PlatformHandler>>;
  /** How long a context wait may take (10 s). */
  waitLimitMs?: number;
  /** How long a restart waits for the calls already in line before it gives up (30 s: more
   *  than the relay's 25 s per call, so a call that honours its signal always fits). */
  restartDrainLimitMs?: number;
  /** How long calls stay refused after the toolkit agreed to a restart that then did not
   *  happen (the restart does not return when it succeeds). */
  restartHoldMs?: number;
}

export const WAIT_LIMIT_MS = 10_000;
export const RESTART_DRAIN_LIMIT_MS = 30_000;
export const RESTART_HOLD_MS = 15_000;
export const WARN_TOOLKIT = "[QuillMote toolkit]";

const failure = (error: { code: string; message: string }): ToolEnvelope => ({
  ok: false,
  error: { code: error.code, message: error.message },
});

/** Reads the engine's list of tools, keeping exactly the members the host is given. */
export function readCatalogue(answer: unknown): ToolDescriptor[] {
  if (!Array.isArray(answer)) throw new Error("the engine's tool list is not a list");
  return answer.map((tool: unknown, index) => {
    const t = (tool ?? {}) as Partial<ToolDescriptor>;
    if (
      typeof t.name !== "string" ||
      typeof t.description !== "string" ||
      !isObject(t.inputSchema) ||
      !isObject(t.annotations)
    ) {
      throw new Error(`the engine's tool ${index} is not a tool descriptor`);
    }
    return { name: t.name, description: t.description, inputSchema: t.inputSchema, annotations: t.annotations };
  });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

type EngineOutcome = { kind: "done"; envelope: ToolEnvelope } | { kind: "platform"; input: unknown; data: unknown };

/** Reads the engine's answer to `callTool`; anything else is the editor's fault. */
function readOutcome(answer: unknown): EngineOutcome {
  if (isObject(answer) && answer.ok === true && answer.platform === true)
    return { kind: "platform", input: answer.input ?? {}, data: answer.data };
  return { kind: "done", envelope: readEnvelope(answer, "the engine's tool answer") };
}

/** A result envelope as the engine or a platform handler gave it, with exactly its members. */
function readEnvelope(answer: unknown, what: string): ToolEnvelope {
  if (!isObject(answer) || typeof answer.ok !== "boolean") throw new Error(`${what} has no ok`);
  if (!answer.ok) {
    const error = answer.error;
    if (!isObject(error) || typeof error.code !== "string" || typeof error.message !== "string") {
      throw new Error(`${what} is a failure without code and message`);
    }
    return failure({ code: error.code, message: error.message });
  }
  const content = answer.content ?? [];
  if (!Array.isArray(content)) throw new Error(`${what} has content that is not a list`);
  return success(answer.data, content as ContentItem[]);
}

function success(data: unknown, content: ContentItem[]): ToolEnvelope {
  return content.length > 0 ? { ok: true, data: data ?? null, content } : { ok: true, data: data ?? null };
}

export class Toolkit {
  readonly tools: readonly ToolDescriptor[];
  readonly context: ToolContext;
  readonly #engine: ToolEngine;
  readonly #names: ReadonlySet<string>;
  readonly #platform: ReadonlyMap<string, PlatformHandler>;
  readonly #waitLimit: number;
  readonly #drainLimit: number;
  readonly #holdLimit: number;
  #editor: EditorHandle | null = null;
  #launcher: LauncherHandle | null = null;
  readonly #waiters = new Set<() => void>();
  /** Settles when the last call in line has settled; never rejects. */
  #tail: Promise<unknown> = Promise.resolve();
  /** Set while a restart is being prepared, and after one was agreed to. */
  #closed = false;
  #restart: Promise<boolean> | null = null;
  /** Why the last restart was refused, when it was the calls in line that did not finish. */
  #drainTimedOut = false;
  #hold: ReturnType<typeof setTimeout> | undefined;

  constructor(options: ToolkitOptions) {
    this.#engine = options.engine;
    this.tools = Object.freeze(readCatalogue(options.engine.query("agentTools")));
    this.#names = new Set(this.tools.map((t) => t.name));
    // A map, so that a tool name never finds a member of Object's prototype.
    this.#platform = new Map(Object.entries(options.platformTools ?? {}));
    this.#waitLimit = options.waitLimitMs ?? WAIT_LIMIT_MS;
    this.#drainLimit = options.restartDrainLimitMs ?? RESTART_DRAIN_LIMIT_MS;
    this.#holdLimit = options.restartHoldMs ?? RESTART_HOLD_MS;
    this.context = {
      engine: this.#engine,
      getEditor: () => this.#editor,
      getLauncher: () => this.#launcher,
      waitForEditor: (predicate, signal) =>
        this.#waitFor(() => {
          const editor = this.#editor;
          return editor && predicate(editor) ? editor : null;
        }, signal),
      waitForLauncher: (signal) => this.#waitFor(() => this.#launcher, signal),
    };
  }

  /** Runs one call after every call before it has settled. Never rejects. */
  execute(name: string, input: unknown, signal: AbortSignal): Promise<ToolEnvelope> {
    // A call let in now could start after the workspace was written for the restart, and
    // its edit would be lost with the process.
    if (this.#closed) return Promise.resolve(failure(EDITOR_RESTARTING));
    const run = this.#tail.then(() => this.#run(name, input, signal));
    this.#tail = run;
    return run;
  }

  setEditor(handle: EditorHandle | null): void {
    this.#editor = handle;
    this.#wake();
  }

  setLauncher(handle: LauncherHandle | null): void {
    this.#launcher = handle;
    this.#wake();
  }

  /**
   * Resolves true when the application may restart now: the calls in line have finished,
   * nothing is being edited and the workspace is written. From the moment it starts, new
   * calls are refused; they are let in again when the answer is false, on `resume()`, or
   * when a restart agreed to has not happened after a while.
   */
  prepareForRestart(): Promise<boolean> {
    this.#restart ??= this.#prepare().finally(() => {
      this.#restart = null;
    });
    return this.#restart;
  }

  /** True when the last `prepareForRestart` said no because agent calls were still running
   *  when the wait for them ran out (the user is told to let the agent finish). */
  get restartWaitedForAgent(): boolean {
    return this.#drainTimedOut;
  }

  /** Lets calls in again after a restart that did not happen. */
  resume(): void {
    clearTimeout(this.#hold);
    this.#hold = undefined;
    if (!this.#restart) this.#closed = false;
  }

  async #prepare(): Promise<boolean> {
    clearTimeout(this.#hold);
    this.#closed = true;
    let agreed = false;
    this.#drainTimedOut = false;
    try {
      if (!(await this.#drain())) {
        this.#drainTimedOut = true;
        return false;
      }
      const editor = this.#editor;
      if (!editor) return (agreed = true);
      if (editor.modalOpen || editor.state.exporting || editor.state.hasPendingInteraction()) return false;
      agreed = await editor.state.flushWorkspace();
      return agreed;
    } catch (error) {
      console.warn(WARN_TOOLKIT, "restart", error);
      return false;
    } finally {
      if (agreed) this.#hold = setTimeout(() => this.resume(), this.#holdLimit);
      else this.#closed = false;
    }
  }

  /** True once every call in line has settled, false when that takes longer than the limit. */
  #drain(): Promise<boolean> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<boolean>((resolve) => {
      timer = setTimeout(() => resolve(false), this.#drainLimit);
    });
    return Promise.race([this.#tail.then(() => true), limit]).finally(() => clearTimeout(timer));
  }

  async #run(name: string, input: unknown, signal: AbortSignal): Promise<ToolEnvelope> {
    try {
      if (signal.aborted) return failure(CANCELLED);
      if (!this.#names.has(name)) throw unknownTool(String(name));
      const outcome = readOutcome(this.#engine.act("callTool", { name, input }));
      // A document tool has landed when the engine answers: its result stands even if the
      // signal aborts from here on, so the agent does not repeat an edit that was made.
      if (outcome.kind === "done") return outcome.envelope;
      const handler = this.#platform.get(name);
      if (!handler) throw notImplemented(name);
      const envelope = readEnvelope(
        await handler(outcome.input, signal, this.context, outcome.data),
        `the ${name} handler's answer`,
      );
      // A failure after the signal aborted is the abort's doing, whatever it says.
      if (!envelope.ok && signal.aborted) return failure(CANCELLED);
      return envelope;
    } catch (error) {
      if (signal.aborted) return failure(CANCELLED);
      if (error instanceof ToolError) return failure(error);
      console.warn(`${WARN_TOOLKIT} ${String(name)}`, error);
      return failure(EDITOR_ERROR);
    }
  }

  #wake(): void {
    for (const check of [...this.#waiters]) check();
  }

  #waitFor<T>(condition: () => T | null, signal?: AbortSignal): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      if (signal?.aborted) return reject(signal.reason);
      let value: T | null;
      try {
        value = condition();
      } catch (error) {
        return reject(error);
      }
      if (value) return resolve(value);
      const settle = () => {
        this.#waiters.delete(check);
        clearTimeout(timer);
        signal?.removeEventListener("abort", onAbort);
      };
      const check = () => {
        try {
          const now = condition();
          if (!now) return;
          settle();
          resolve(now);
        } catch (error) {
          settle();
          reject(error);
        }
      };
      const onAbort = () => {
        settle();
        reject(signal?.reason);
      };
      this.#waiters.add(check);
      const timer = setTimeout(() => {
        settle();
        reject(new ToolError(EDITOR_TIMEOUT.code, EDITOR_TIMEOUT.message));
      }, this.#waitLimit);
      signal?.addEventListener("abort", onAbort, { once: true });
    });
  }
}
