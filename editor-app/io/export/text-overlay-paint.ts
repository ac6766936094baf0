// The canvas's overlay text on exported frames: the engine says what each frame shows (the
// same items the stage draws), the shared markup writer turns them into an SVG image, and its
// pixels are laid over the rendered frame. Documents without such text get no painter at all,
// so their exports do no work per frame.
import type { TextOverlayItem } from "../../engine/views";
import { textOverlayImage } from "../../ui/canvas/text-overlay-markup";
import { ExportError } from "./export-error";
import type { OutputBox } from "./export-renderer";

/** What the engine answers for an export: the composition size and the items of each frame. */
export interface ExportTextOverlay {
  width: number;
  height: number;
  frames: TextOverlayItem[][];
}

async function decodeSvg(markup: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
  try {
    await image.decode();
  } catch {
    throw new ExportError("Lottie 加载失败");
  }
  return image;
}

export class TextOverlayPainter {
  readonly #overlay: ExportTextOverlay;
  readonly #box: OutputBox;
  readonly #context: CanvasRenderingContext2D;

  private constructor(overlay: ExportTextOverlay, box: OutputBox, context: CanvasRenderingContext2D) {
    this.#overlay = overlay;
    this.#box = box;
    this.#context = context;
  }

  /** A painter for the export, or null when no frame has overlay text. */
  static create(overlay: ExportTextOverlay | null, box: OutputBox): TextOverlayPainter | null {
    if (!overlay || !overlay.frames.some((items) => items.length > 0)) return null;
    const canvas = document.createElement("canvas");
    canvas.width = box.drawWidth;
    canvas.height = box.drawHeight;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    if (!context) throw new ExportError("Lottie 加载失败");
    return new TextOverlayPainter(overlay, box, context);
  }

  /** Lays the text of frame `index` over `pixels` (the output, straight alpha). */
  async paint(index: number, pixels: Uint8Array): Promise<void> {
    const items = this.#overlay.frames[index];
    if (!items || items.length === 0) return;
    const { width, drawWidth, drawHeight, left, top } = this.#box;
    const image = await decodeSvg(
      textOverlayImage(items, this.#overlay.width, this.#overlay.height, drawWidth, drawHeight),
    );
    const context = this.#context;
    context.clearRect(0, 0, drawWidth, drawHeight);
    context.drawImage(image, 0, 0, drawWidth, drawHeight);
    const text = context.getImageData(0, 0, drawWidth, drawHeight).data;
    for (let y = 0; y < drawHeight; y++) {
      const from = y * drawWidth * 4;
      const to = ((top + y) * width + left) * 4;
      for (let x = 0; x < drawWidth * 4; x += 4) {
        const sa = text[from + x + 3];
        if (sa === 0) continue;
        const o = to + x;
        const da = pixels[o + 3];
        if (sa === 255 || da === 0) {
          pixels[o] = text[from + x];
          pixels[o + 1] = text[from + x + 1];
          pixels[o + 2] = text[from + x + 2];
          pixels[o + 3] = sa;
          continue;
        }
        // Source over, in straight alpha: out = s·as + d·ad·(1 - as), divided by out alpha.
        const keep = (da * (255 - sa)) / 255;
        const alpha = sa + keep;
        pixels[o] = Math.round((text[from + x] * sa + pixels[o] * keep) / alpha);
        pixels[o + 1] = Math.round((text[from + x + 1] * sa + pixels[o + 1] * keep) / alpha);
        pixels[o + 2] = Math.round((text[from + x + 2] * sa + pixels[o + 2] * keep) / alpha);
        pixels[o + 3] = Math.round(alpha);
      }
    }
  }
}
