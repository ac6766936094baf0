// The engine's compiled colour quantizer for GIF frames (engine/image): prepares a frame's
// pixels, chooses its palette and maps every pixel, in one call into its own small module.
// Each worker loads its own copy: the web view has no shared memory.
import createQuantizerModule, { type QuantizerModule } from "./generated/quantizer.mjs";
import quantizerWasmUrl from "./generated/quantizer.wasm?url";

export interface IndexedFrame {
  /** One palette index per pixel. */
  indices: Uint8Array;
  /** The palette's colours as [r, g, b]. */
  palette: [number, number, number][];
}

export class CompiledQuantizer {
  readonly #module: QuantizerModule;
  #buffer = 0;
  #bufferPixels = 0;

  private constructor(module: QuantizerModule) {
    this.#module = module;
  }

  /** Loads the module (from `wasmBinary` when given, else the bundled file). */
  static async load(wasmBinary?: ArrayBuffer | Uint8Array): Promise<CompiledQuantizer> {
    const binary = wasmBinary ?? (await (await fetch(quantizerWasmUrl)).arrayBuffer());
    return new CompiledQuantizer(await createQuantizerModule({ wasmBinary: binary }));
  }

  /**
   * The frame's pixels (RGBA; left as they are, the module blends a copy) as palette indices.
   * With `transparent` the palette holds at most 255 colours after a black entry 0, which
   * the fully transparent pixels use; otherwise up to 256.
   */
  indexed(rgba: Uint8Array, transparent: boolean, background: [number, number, number]): IndexedFrame {
    const pixels = rgba.length / 4;
    const m = this.#module;
    if (pixels > this.#bufferPixels) {
      if (this.#buffer) m._qm_q_free(this.#buffer);
      this.#buffer = m._qm_q_alloc(pixels * 5);
      if (!this.#buffer) throw new Error("The quantizer is out of memory.");
      this.#bufferPixels = pixels;
    }
    const rgbaAt = this.#buffer;
    const indicesAt = this.#buffer + pixels * 4;
    m.HEAPU8.set(rgba, rgbaAt);
    const bg = (background[0] << 16) | (background[1] << 8) | background[2];
    const count = m._qm_q_indexed(rgbaAt, pixels, transparent ? 255 : 256, transparent ? 1 : 0, bg, indicesAt);
    // The heap may have grown during the call: read through the current view.
    const heap = m.HEAPU8;
    const indices = heap.slice(indicesAt, indicesAt + pixels);
    const at = m._qm_q_palette();
    const palette: [number, number, number][] = transparent ? [[0, 0, 0]] : [];
    for (let i = 0; i < count; i++) palette.push([heap[at + i * 3], heap[at + i * 3 + 1], heap[at + i * 3 + 2]]);
    return { indices, palette };
  }

  /** Frees the frame buffer (the module itself goes with its worker). */
  release(): void {
    if (this.#buffer) this.#module._qm_q_free(this.#buffer);
    this.#buffer = 0;
    this.#bufferPixels = 0;
  }
}
