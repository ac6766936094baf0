// Capturing the stage canvas for an agent: at most 512 pixels on the long side, over the stage
// background the user sees, with the overlay's text drawn on top, and small enough for the
// relay (PNG when it fits, else JPEG, else a half-size JPEG).

/** The relay carries at most this much base64 text for one image. */
export const MAX_IMAGE_BASE64 = 110_000;
const LONG_SIDE = 512;
const JPEG_QUALITY = 0.76;

export interface ImageContent {
  type: "image";
  mimeType: "image/png" | "image/jpeg";
  data: string;
}

/** A failure the agent reads: its code and message. */
export class CaptureError extends Error {
  override readonly name = "CaptureError";
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.code = code;
  }
}

const noContext = () => new CaptureError("PREVIEW_UNAVAILABLE", "The editor could not capture the canvas.");

function context2d(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const context = canvas.getContext("2d");
  if (!context) throw noContext();
  return context;
}

/** The base64 text of a canvas encoding (without the data: URL prefix). */
function encode(canvas: HTMLCanvasElement, type: "image/png" | "image/jpeg", quality?: number): string {
  const url = canvas.toDataURL(type, quality);
  const comma = url.indexOf(",");
  // A browser that cannot encode the type answers with PNG (or "data:,"), which is no JPEG.
  if (!url.startsWith(`data:${type}`) || comma < 0) {
    if (type === "image/png") throw noContext();
    return "";
  }
  return url.slice(comma + 1);
}

function backgroundOf(canvas: HTMLCanvasElement): string {
  const parent = canvas.parentElement;
  if (!parent) return "transparent";
  return getComputedStyle(parent).backgroundColor || "transparent";
}

/**
 * The text the stage overlay draws over the renderer (class `text-overlay`: text the renderer
 * cannot draw, and the live text preview of the in-place editor, class `text-preview`) as an
 * SVG image the size of `width` x `height`; null when it draws none.
 */
async function overlayTextImage(
  source: HTMLCanvasElement,
  width: number,
  height: number,
): Promise<HTMLImageElement | null> {
  const doc = source.ownerDocument;
  const overlay = doc.querySelector(".canvas-overlay");
  if (!overlay) return null;
  const parts = [...overlay.querySelectorAll<HTMLElement>(".text-overlay, .text-preview")].filter(
    (part) => part.childElementCount > 0 || part.classList.contains("text-preview"),
  );
  if (parts.length === 0) return null;
  const box = overlay.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return null;
  // A copy holding only the text, laid out at the overlay's size and scaled to the capture.
  const copy = overlay.cloneNode(false) as HTMLElement;
  copy.removeAttribute("id");
  copy.setAttribute("xmlns", "http://www.w3.org/1999/xhtml");
  copy.style.cssText = `position:relative;margin:0;width:${box.width}px;height:${box.height}px;transform-origin:0 0;transform:scale(${width / box.width},${height / box.height})`;
  for (const part of parts) copy.append(inlineStyled(part));
  const markup = new XMLSerializer().serializeToString(copy);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
    `<foreignObject x="0" y="0" width="${width}" height="${height}">${markup}</foreignObject></svg>`;
  const image = new Image(width, height);
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  await image.decode();
  return image;
}

/** A deep copy of an element with its computed styles written inline (the SVG has no sheets). */
function inlineStyled(element: HTMLElement): HTMLElement {
  const copy = element.cloneNode(true) as HTMLElement;
  const from = [element, ...element.querySelectorAll<HTMLElement>("*")];
  const to = [copy, ...copy.querySelectorAll<HTMLElement>("*")];
  from.forEach((source, i) => {
    const style = getComputedStyle(source);
    const target = to[i];
    if (!target) return;
    let text = "";
    for (const name of style) text += `${name}:${style.getPropertyValue(name)};`;
    target.setAttribute("style", text);
  });
  return copy;
}

function throwIfAborted(signal: AbortSignal): void {
  if (signal.aborted) throw signal.reason ?? new DOMException("Aborted", "AbortError");
}

/** Captures `canvas` as one image item within the relay's size limit. */
export async function capturePreview(canvas: HTMLCanvasElement, signal: AbortSignal): Promise<ImageContent> {
  const doc = canvas.ownerDocument;
  const scale = Math.min(1, LONG_SIDE / Math.max(canvas.width, canvas.height, 1));
  const working = doc.createElement("canvas");
  working.width = Math.max(1, Math.round(canvas.width * scale));
  working.height = Math.max(1, Math.round(canvas.height * scale));
  const background = backgroundOf(canvas);
  const context = context2d(working);
  context.fillStyle = background;
  context.fillRect(0, 0, working.width, working.height);
  context.drawImage(canvas, 0, 0, working.width, working.height);

  const overlay = await overlayTextImage(canvas, working.width, working.height);
  throwIfAborted(signal);
  if (overlay) context.drawImage(overlay, 0, 0);

  const png = encode(working, "image/png");
  if (png.length <= MAX_IMAGE_BASE64) return { type: "image", mimeType: "image/png", data: png };
  const jpeg = encode(working, "image/jpeg", JPEG_QUALITY);
  if (jpeg && jpeg.length <= MAX_IMAGE_BASE64) return { type: "image", mimeType: "image/jpeg", data: jpeg };

  const half = doc.createElement("canvas");
  half.width = Math.max(1, Math.round(working.width * 0.5));
  half.height = Math.max(1, Math.round(working.height * 0.5));
  const halfContext = context2d(half);
  halfContext.fillStyle = background;
  halfContext.fillRect(0, 0, half.width, half.height);
  // Centred: the rounding of an odd side leaves at most half a pixel of background.
  const x = (half.width - working.width * 0.5) / 2;
  const y = (half.height - working.height * 0.5) / 2;
  halfContext.drawImage(working, x, y, working.width * 0.5, working.height * 0.5);
  const small = encode(half, "image/jpeg", JPEG_QUALITY);
  if (small && small.length <= MAX_IMAGE_BASE64) return { type: "image", mimeType: "image/jpeg", data: small };
  throw new CaptureError("PREVIEW_TOO_LARGE", "The preview frame exceeded the relay size limit.");
}
