// Types of the quantizer module the WebAssembly build copies here (engine/wasm/quantizer.cpp).
export interface QuantizerModule {
  HEAPU8: Uint8Array;
  _qm_q_alloc(bytes: number): number;
  _qm_q_free(pointer: number): void;
  _qm_q_indexed(rgba: number, pixels: number, maxColors: number, transparent: number, backgroundRgb: number, indices: number): number;
  _qm_q_palette(): number;
}
export interface QuantizerModuleOptions {
  wasmBinary?: ArrayBuffer | Uint8Array;
  locateFile?: (path: string) => string;
}
export default function createQuantizerModule(options?: QuantizerModuleOptions): Promise<QuantizerModule>;
