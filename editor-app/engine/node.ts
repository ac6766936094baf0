// Loading the engine under Node (Vitest, scripts): the bytes come from disk.
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { createEngine, loadEngine, type Engine } from "./engine";

export const engineWasmPath = fileURLToPath(new URL("./generated/engine.wasm", import.meta.url));

async function wasmBinary(): Promise<Uint8Array> {
  try {
    return await readFile(engineWasmPath);
  } catch {
    throw new Error(`No WebAssembly engine at ${engineWasmPath}: build it first (./dev build).`);
  }
}

/** The shared engine, loaded from disk. */
export async function loadEngineForNode(): Promise<Engine> {
  return loadEngine({ wasmBinary: await wasmBinary() });
}

/** A separate engine instance, for tests that need a fresh one. */
export async function createEngineForNode(): Promise<Engine> {
  return createEngine({ wasmBinary: await wasmBinary() });
}
