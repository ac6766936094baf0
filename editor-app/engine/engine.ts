// The door into the C++ engine compiled to WebAssembly. No other TypeScript
// imports the generated module: everything else calls these functions.
//
// Calls are synchronous once the engine is loaded: the command name and its
// JSON input are written into the module's memory, the engine runs, and the
// JSON result is read back.
import createEngineModule, { type EngineModule, type EngineModuleOptions } from "./generated/engine.mjs";

/** The engine refuses inputs above this size (engine/wasm/bindings.cpp). */
const MAX_INPUT_BYTES = 256 * 2 ** 20;
/** Input buffers above this size are released after the call rather than kept for the next. */
const KEEP_SCRATCH_BYTES = 16 * 2 ** 20;

/** A command the engine refused or could not run: the engine's error {code, message, field?}. */
export class EngineError extends Error {
  readonly command: string;
  readonly code: string;
  readonly field: string | undefined;
  constructor(command: string, message: string, code = "ENGINE_ERROR", field?: string) {
    super(message);
    this.name = "EngineError";
    this.command = command;
    this.code = code;
    this.field = field;
  }

  /** The error from the engine's answer text, which is the JSON error object. */
  static fromAnswer(command: string, text: string): EngineError {
    try {
      const e = JSON.parse(text) as { code?: unknown; message?: unknown; field?: unknown };
      if (typeof e.message === "string") {
        return new EngineError(command, e.message, typeof e.code === "string" ? e.code : undefined, typeof e.field === "string" ? e.field : undefined);
      }
    } catch {
      // not JSON: the text is the message itself
    }
    return new EngineError(command, text);
  }
}

export interface EngineLoadOptions {
  /** The module's bytes (Node and tests read engine.wasm from disk). */
  wasmBinary?: ArrayBuffer | Uint8Array;
  /** Where the page fetches engine.wasm from (the bundled asset URL). */
  wasmUrl?: string;
  /** The module compiled already (tests that start many engines compile once). */
  wasmModule?: WebAssembly.Module;
}

export class Engine {
  readonly #module: EngineModule;
  readonly #encoder = new TextEncoder();
  readonly #decoder = new TextDecoder();
  #scratch = 0;
  #scratchSize = 0;

  constructor(module: EngineModule) {
    this.#module = module;
  }

  /** Runs a command: JSON text in, JSON text out. Throws EngineError when the engine refuses. */
  call(command: string, input = ""): string {
    // Every UTF-16 unit is at least one byte of UTF-8: refuse what the engine
    // would refuse before claiming its memory.
    if (input.length > MAX_INPUT_BYTES) {
      throw new EngineError(command, `The input is too large for the engine (${Math.floor(input.length / 2 ** 20)} MB; the limit is 256 MB).`);
    }
    const m = this.#module;
    const name = this.#encoder.encode(command);
    // UTF-8 needs at most three bytes per UTF-16 code unit.
    const ptr = this.#reserve(name.length + 3 * input.length);
    m.HEAPU8.set(name, ptr);
    const { written } = this.#encoder.encodeInto(input, m.HEAPU8.subarray(ptr + name.length));
    const ok = m._qm_call(ptr, name.length, ptr + name.length, written) === 1;
    // Read HEAPU8 again: the call may have grown (and so replaced) the memory.
    const data = m._qm_result_data();
    const text = this.#decoder.decode(m.HEAPU8.subarray(data, data + m._qm_result_size()));
    if (this.#scratchSize > KEEP_SCRATCH_BYTES) this.#dropScratch();
    if (!ok) throw EngineError.fromAnswer(command, text);
    return text;
  }

  /** Runs a command on a JSON value and parses its JSON answer. */
  callJson<T = unknown>(command: string, input?: unknown): T {
    return JSON.parse(this.call(command, input === undefined ? "" : JSON.stringify(input))) as T;
  }

  /** The engine's version string, e.g. "0.1.5". */
  version(): string {
    return this.callJson<{ engine: string }>("version").engine;
  }

  /** The names of every command the engine offers. */
  commands(): string[] {
    return this.callJson<string[]>("commands");
  }

  /**
   * Reads JSON text with the engine's strict reader and writes it back the way
   * JSON.stringify does (compact, or with two-space indentation).
   */
  roundtripJson(text: string, options: { indent?: 0 | 2 } = {}): string {
    return this.call(options.indent === 2 ? "json.pretty" : "json.roundtrip", text);
  }

  /** Frees the memory of the last result (after a large answer). */
  releaseResult(): void {
    this.#module._qm_result_clear();
  }

  #dropScratch(): void {
    this.#module._qm_free(this.#scratch);
    this.#scratch = 0;
    this.#scratchSize = 0;
  }

  #reserve(size: number): number {
    if (size <= this.#scratchSize) return this.#scratch;
    const m = this.#module;
    if (this.#scratch) m._qm_free(this.#scratch);
    this.#scratchSize = Math.max(size, 2 * this.#scratchSize, 1 << 16);
    this.#scratch = m._qm_alloc(this.#scratchSize);
    if (!this.#scratch) throw new EngineError("", "The engine is out of memory.");
    return this.#scratch;
  }
}

/** Instantiates a new engine. */
export async function createEngine(options: EngineLoadOptions): Promise<Engine> {
  const moduleOptions: EngineModuleOptions = {
    // Nothing else is ever fetched: the module must not go looking for files.
    locateFile: (path) => path,
  };
  // The module's ready promise never settles when our own instantiation
  // fails, so that failure is raced against it.
  let failLoad: (error: unknown) => void = () => {};
  const failed = new Promise<never>((_, reject) => {
    failLoad = reject;
  });
  if (options.wasmModule) {
    const compiled = options.wasmModule;
    moduleOptions.instantiateWasm = (imports, receive) => {
      WebAssembly.instantiate(compiled, imports).then(
        (instance) => receive(instance),
        (error: unknown) => {
          failLoad(error);
        },
      );
      return {};
    };
  } else if (options.wasmBinary) {
    moduleOptions.wasmBinary = options.wasmBinary;
  } else if (options.wasmUrl) {
    const url = options.wasmUrl;
    moduleOptions.instantiateWasm = (imports, receive) => {
      instantiateFrom(url, imports).then(
        (instance) => receive(instance),
        (error: unknown) => {
          failLoad(error);
        },
      );
      return {};
    };
  } else {
    throw new Error("The engine needs wasmModule, wasmBinary or wasmUrl.");
  }
  const module = await Promise.race([createEngineModule(moduleOptions), failed]);
  return new Engine(module);
}

async function instantiateFrom(url: string, imports: WebAssembly.Imports): Promise<WebAssembly.Instance> {
  const response = await fetch(url, { credentials: "same-origin" });
  if (!response.ok) throw new Error(`The engine could not be loaded (${response.status} for ${url}).`);
  const isWasm = (response.headers.get("Content-Type") ?? "").startsWith("application/wasm");
  if (isWasm && typeof WebAssembly.instantiateStreaming === "function") {
    return (await WebAssembly.instantiateStreaming(response, imports)).instance;
  }
  const bytes = await response.arrayBuffer();
  return (await WebAssembly.instantiate(bytes, imports)).instance;
}

let shared: Promise<Engine> | undefined;
let loaded: Engine | undefined;

/**
 * Loads the engine once for the whole page (later calls return the same one).
 * Without options the page fetches the bundled engine.wasm asset.
 */
export function loadEngine(options?: EngineLoadOptions): Promise<Engine> {
  if (!shared) {
    shared = (async () => {
      const resolved = options ?? { wasmUrl: (await import("./wasm-url")).engineWasmUrl };
      const engine = await createEngine(resolved);
      loaded = engine;
      return engine;
    })();
    shared.catch(() => {
      shared = undefined;  // a failed load may be retried
    });
  }
  return shared;
}

/** The loaded engine; throws if loadEngine has not finished. */
export function engine(): Engine {
  if (!loaded) throw new Error("The engine is not loaded yet.");
  return loaded;
}
