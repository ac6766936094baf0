// Types for the Emscripten module factory the WebAssembly build writes beside
// this file (engine.mjs). Only editor-app/engine/ imports it.
export interface EngineModuleOptions {
  wasmBinary?: ArrayBuffer | Uint8Array;
  locateFile?: (path: string, prefix: string) => string;
  instantiateWasm?: (
    imports: WebAssembly.Imports,
    receive: (instance: WebAssembly.Instance, module?: WebAssembly.Module) => void,
  ) => object | false;
  print?: (text: string) => void;
  printErr?: (text: string) => void;
}

export interface EngineModule {
  HEAPU8: Uint8Array;
  _qm_alloc(size: number): number;
  _qm_free(ptr: number): void;
  _qm_call(name: number, nameSize: number, input: number, inputSize: number): number;
  _qm_result_data(): number;
  _qm_result_size(): number;
  _qm_result_clear(): void;
}

declare function createEngineModule(options?: EngineModuleOptions): Promise<EngineModule>;
export default createEngineModule;
