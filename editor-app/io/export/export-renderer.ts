// The renderer behind rendered exports: its own player on a canvas of the drawn size, and the
// output frame composed from the player's pixels at the centring offset, over the background
// unless transparent. Reading the player's straight-alpha buffer (rather than drawing its
// canvas onto another) keeps translucent pixels exact.
import { DotLottie } from "@lottiefiles/dotlottie-web";
import { usePlayerWasm } from "../../ui/stage/renderer";
import { ExportError } from "./export-error";
import type { RenderJob } from "./export-plan";
import { TextOverlayPainter, type ExportTextOverlay } from "./text-overlay-paint";

/** Each of the player's start and the scene's load must finish within this time. */
const LOAD_LIMIT_MS = 15_000;

export interface OutputBox {
  width: number;
  height: number;
  drawWidth: number;
  drawHeight: number;
  left: number;
  top: number;
}

/** "#rrggbb" as [r, g, b]; bad input is an error rather than black. */
export function parseBackground(text: string): [number, number, number] {
  const match = /^#([0-9a-f]{6})$/i.exec(text);
  if (!match) throw new Error(`The background colour must be # and six hex digits, not "${text}".`);
  const n = parseInt(match[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function withinLimit<T>(promise: Promise<T>, cleanup: () => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      cleanup();
      reject(new ExportError("Lottie 加载失败"));
    }, LOAD_LIMIT_MS);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

export class ExportRenderer {
  readonly #player: DotLottie;
  readonly #box: OutputBox;
  readonly #background: [number, number, number] | null;
  readonly #last: number;
  readonly #text: TextOverlayPainter | null;
  #output: Uint8Array;

  private constructor(
    player: DotLottie,
    box: OutputBox,
    background: [number, number, number] | null,
    text: TextOverlayPainter | null,
  ) {
    this.#player = player;
    this.#box = box;
    this.#background = background;
    this.#text = text;
    this.#last = Math.max(0, player.totalFrames - 1);
    this.#output = new Uint8Array(box.width * box.height * 4);
  }

  /**
   * A renderer for `sceneText` drawn into `box`; `background` null for a transparent output.
   * Fails with "Lottie failed to load" when the player or the scene does not load in time.
   * `textOverlay` is the text the canvas draws above the renderer, per frame of the plan.
   */
  /** The renderer of a job: its scene and plan, over its background unless transparent. */
  static forJob(job: RenderJob): Promise<ExportRenderer> {
    const background = job.transparent ? null : parseBackground(job.background);
    return ExportRenderer.create(job.sceneText, job.plan, background, job.textOverlay);
  }

  static async create(
    sceneText: string,
    box: OutputBox,
    background: [number, number, number] | null,
    textOverlay: ExportTextOverlay | null = null,
  ): Promise<ExportRenderer> {
    usePlayerWasm();
    const text = TextOverlayPainter.create(textOverlay, box);
    const canvas = document.createElement("canvas");
    canvas.width = box.drawWidth;
    canvas.height = box.drawHeight;
    const player = new DotLottie({
      canvas,
      autoplay: false,
      loop: false,
      layout: { fit: "fill", align: [0.5, 0.5] },
      renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: 1 },
    });
    const fail = () => player.destroy();
    try {
      await withinLimit(
        new Promise<void>((resolve, reject) => {
          player.addEventListener("ready", () => resolve());
          player.addEventListener("loadError", () => reject(new ExportError("Lottie 加载失败")));
        }),
        fail,
      );
      await withinLimit(
        new Promise<void>((resolve, reject) => {
          player.addEventListener("load", () => resolve());
          player.addEventListener("loadError", () => reject(new ExportError("Lottie 加载失败")));
          player.load({ data: sceneText, autoplay: false, loop: false, layout: { fit: "fill", align: [0.5, 0.5] } });
          if (player.isLoaded) resolve();
        }),
        fail,
      );
    } catch (error) {
      player.destroy();
      throw error instanceof ExportError ? error : new ExportError("Lottie 加载失败");
    }
    return new ExportRenderer(player, box, background, text);
  }

  /**
   * The output pixels of `frame` (relative to the scene's in point; fractions interpolate).
   * The array is reused by the next call unless `fresh`, which hands out a new one (for
   * transferring to a worker).
   */
  render(frame: number, fresh = false): Uint8Array {
    this.#player.setFrame(Math.min(Math.max(0, frame), this.#last));
    const source = this.#player.buffer;
    const { width, drawWidth, drawHeight, left, top } = this.#box;
    if (!source || source.length < drawWidth * drawHeight * 4) throw new ExportError("Lottie 加载失败");
    if (fresh || this.#output.byteLength === 0) this.#output = new Uint8Array(this.#box.width * this.#box.height * 4);
    const out = this.#output;
    const bg = this.#background;
    if (bg) {
      for (let i = 0; i < out.length; i += 4) {
        out[i] = bg[0];
        out[i + 1] = bg[1];
        out[i + 2] = bg[2];
        out[i + 3] = 255;
      }
    } else {
      out.fill(0);
    }
    for (let y = 0; y < drawHeight; y++) {
      const from = y * drawWidth * 4;
      const to = ((top + y) * width + left) * 4;
      if (!bg) {
        out.set(source.subarray(from, from + drawWidth * 4), to);
        continue;
      }
      for (let x = 0; x < drawWidth * 4; x += 4) {
        const a = source[from + x + 3];
        if (a === 0) continue;
        const o = to + x;
        if (a === 255) {
          out[o] = source[from + x];
          out[o + 1] = source[from + x + 1];
          out[o + 2] = source[from + x + 2];
          continue;
        }
        const b = 255 - a;
        out[o] = ((source[from + x] * a + bg[0] * b + 127) / 255) | 0;
        out[o + 1] = ((source[from + x + 1] * a + bg[1] * b + 127) / 255) | 0;
        out[o + 2] = ((source[from + x + 2] * a + bg[2] * b + 127) / 255) | 0;
      }
    }
    return out;
  }

  /**
   * The output pixels of frame `index` of the plan (at `frame`), with the canvas's overlay text
   * laid over them; `fresh` as for `render`.
   */
  async renderAt(index: number, frame: number, fresh = false): Promise<Uint8Array> {
    const out = this.render(frame, fresh);
    if (this.#text) await this.#text.paint(index, out);
    return out;
  }

  destroy(): void {
    this.#player.destroy();
    this.#output = new Uint8Array(0);
  }
}
