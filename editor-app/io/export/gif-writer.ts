// Writing GIF frames with gifenc: each frame gets its own palette from the compiled quantizer
// when it is there (and has not failed), else from gifenc's own; delays are in hundredths of
// a second; with transparency, index 0 is the transparent entry and every frame replaces the
// last (disposal "restore to background"), so moving shapes leave no trail.
import { GIFEncoder, applyPalette, quantize } from "gifenc";
import type { CompiledQuantizer, IndexedFrame } from "../../engine/quantizer";

export interface GifSettings {
  width: number;
  height: number;
  /** Milliseconds a frame shows: 1000 / fps. */
  delay: number;
  transparent: boolean;
  background: [number, number, number];
  loop: boolean;
}

/** gifenc's quantizer over pixels already made opaque (the page-side and fallback path). */
function indexedWithGifenc(rgba: Uint8Array, transparent: boolean, background: [number, number, number]): IndexedFrame {
  const [br, bg, bb] = background;
  for (let i = 0; i < rgba.length; i += 4) {
    const a = rgba[i + 3];
    if (a === 255) continue;
    if (a === 0 && transparent) {
      rgba[i] = br;
      rgba[i + 1] = bg;
      rgba[i + 2] = bb;
      continue;
    }
    const b = 255 - a;
    rgba[i] = ((rgba[i] * a + br * b + 127) / 255) | 0;
    rgba[i + 1] = ((rgba[i + 1] * a + bg * b + 127) / 255) | 0;
    rgba[i + 2] = ((rgba[i + 2] * a + bb * b + 127) / 255) | 0;
    rgba[i + 3] = 255;
  }
  const colours = quantize(rgba, transparent ? 255 : 256, { format: "rgb565" }) as [number, number, number][];
  const indices = applyPalette(rgba, colours, "rgb565");
  if (!transparent) return { indices, palette: colours };
  for (let i = 0, p = 3; i < indices.length; i++, p += 4) indices[i] = rgba[p] === 0 ? 0 : indices[i] + 1;
  return { indices, palette: [[0, 0, 0], ...colours] };
}

export class GifWriter {
  readonly #settings: GifSettings;
  readonly #encoder = GIFEncoder();
  #quantizer: CompiledQuantizer | null;
  #frames = 0;

  constructor(settings: GifSettings, quantizer: CompiledQuantizer | null) {
    this.#settings = settings;
    this.#quantizer = quantizer;
  }

  /** Whether frames still go through the compiled quantizer. */
  get compiled(): boolean {
    return this.#quantizer !== null;
  }

  /** Adds a frame of RGBA pixels (changed in place). */
  add(rgba: Uint8Array): void {
    const { width, height, delay, transparent, background, loop } = this.#settings;
    let frame: IndexedFrame | null = null;
    if (this.#quantizer) {
      try {
        frame = this.#quantizer.indexed(rgba, transparent, background);
      } catch (error) {
        // A quantizer that failed once is not used again.
        console.warn("gif: the compiled quantizer failed, using gifenc's", error);
        this.#quantizer.release();
        this.#quantizer = null;
      }
    }
    frame ??= indexedWithGifenc(rgba, transparent, background);
    this.#encoder.writeFrame(frame.indices, width, height, {
      palette: frame.palette,
      delay,
      transparent,
      transparentIndex: 0,
      repeat: loop ? 0 : -1,
      dispose: transparent ? 2 : -1,
    });
    this.#frames++;
  }

  get frames(): number {
    return this.#frames;
  }

  /** The finished file. */
  finish(): Uint8Array {
    this.#encoder.finish();
    this.#quantizer?.release();
    return this.#encoder.bytes();
  }
}
