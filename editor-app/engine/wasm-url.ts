// The bundled engine.wasm: Vite emits it under /assets/ and gives its URL.
import engineWasmUrl from "./generated/engine.wasm?url";

export { engineWasmUrl };
