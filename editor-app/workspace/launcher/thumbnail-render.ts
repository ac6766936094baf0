// Drawing a launcher thumbnail: the animation's first frame (or its middle frame when the
// first is nearly empty) over the stage background, 420 pixels on the longer side, encoded as
// a small image. The web view has no WebP encoder (it quietly answers PNG); the thumbnail is
// opaque, so JPEG is used there, at the same qualities.

import { DotLottie } from "@lottiefiles/dotlottie-web";
import { usePlayerWasm } from "../../ui/stage/renderer";

export const THUMBNAIL_SIDE = 420;
export const READY_MS = 4000;
export const LOAD_MS = 6000;
export const FRAME_MS = 350;
/** Above this many characters the image is encoded again at the lower quality. */
export const THUMBNAIL_SOFT_LIMIT = 100000;
export const QUALITY = 0.78;
export const SMALL_QUALITY = 0.55;

const BACKGROUNDS: Record<string, string> = { paper: "#f4f1eb", white: "#ffffff", dark: "#242424" };

/** The thumbnail canvas size for an animation of w × h. */
export function thumbnailSize(w: number, h: number): { width: number; height: number } {
  const scale = THUMBNAIL_SIDE / Math.max(w, h);
  return { width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

export function paintBackground(ctx: CanvasRenderingContext2D, width: number, height: number, stageBg: string) {
  if (stageBg === "checker") {
    const square = Math.max(6, Math.round(Math.min(width, height) / 16));
    for (let y = 0; y < height; y += square)
      for (let x = 0; x < width; x += square) {
        ctx.fillStyle = (x / square + y / square) % 2 === 0 ? "#f5f5f5" : "#dddddd";
        ctx.fillRect(x, y, square, square);
      }
    return;
  }
  ctx.fillStyle = BACKGROUNDS[stageBg] ?? BACKGROUNDS.paper!;
  ctx.fillRect(0, 0, width, height);
}

/** Whether fewer than 3 of the sampled pixels (every 17th) are visible (alpha above 8). */
export function nearlyEmpty(rgba: Uint8ClampedArray): boolean {
  let visible = 0;
  for (let pixel = 0; pixel * 4 < rgba.length; pixel += 17) {
    if (rgba[pixel * 4 + 3]! > 8 && ++visible >= 3) return false;
  }
  return true;
}

function within<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} took too long`)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) =>
    typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 0),
  );
}

function encode(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, type, quality));
}

function readDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(blob);
  });
}

/** WebP where the web view encodes it, else JPEG; quality 0.78, or 0.55 when that is too long. */
export async function encodeThumbnail(canvas: HTMLCanvasElement): Promise<string> {
  let type = "image/webp";
  for (const quality of [QUALITY, SMALL_QUALITY]) {
    let blob = await encode(canvas, type, quality);
    if (blob && blob.type !== type) {
      type = "image/jpeg";
      blob = await encode(canvas, type, quality);
    }
    if (!blob) throw new Error("the thumbnail could not be encoded");
    const url = await readDataUrl(blob);
    if (url.length <= THUMBNAIL_SOFT_LIMIT || quality === SMALL_QUALITY) return url;
  }
  throw new Error("unreachable");
}

/** Renders the thumbnail of a project (its Lottie JSON text) over `stageBg`. */
export async function renderThumbnail(projectText: string, stageBg: string): Promise<string> {
  const project = JSON.parse(projectText) as { w?: number; h?: number; ip?: number; op?: number };
  const w = Number(project.w) || 1;
  const h = Number(project.h) || 1;
  const { width, height } = thumbnailSize(w, h);
  usePlayerWasm();
  const surface = document.createElement("canvas");
  surface.width = width;
  surface.height = height;
  const player = new DotLottie({
    canvas: surface,
    autoplay: false,
    loop: false,
    layout: { fit: "contain", align: [0.5, 0.5] },
    renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: 1 },
  });
  try {
    await within(
      new Promise<void>((resolve, reject) => {
        player.addEventListener("ready", () => resolve());
        player.addEventListener("loadError", (event) => reject(new Error(event.error?.message ?? "load error")));
        if (player.isReady) resolve();
      }),
      READY_MS,
      "the player",
    );
    await within(
      new Promise<void>((resolve, reject) => {
        player.addEventListener("load", () => resolve());
        player.addEventListener("loadError", (event) => reject(new Error(event.error?.message ?? "load error")));
        player.load({ data: projectText, autoplay: false, loop: false, layout: { fit: "contain", align: [0.5, 0.5] } });
        if (player.isLoaded) resolve();
      }),
      LOAD_MS,
      "loading",
    );
    const drawFrame = async (frame: number) => {
      player.setFrame(frame);
      await within(nextFrame(), FRAME_MS, "a frame");
      const ctx = surface.getContext("2d");
      return ctx ? ctx.getImageData(0, 0, width, height) : null;
    };
    let pixels = await drawFrame(0);
    if (!pixels || nearlyEmpty(pixels.data))
      pixels = await drawFrame(Math.floor(Math.max(0, player.totalFrames - 1) / 2));
    const out = document.createElement("canvas");
    out.width = width;
    out.height = height;
    const ctx = out.getContext("2d");
    if (!ctx) throw new Error("no canvas");
    paintBackground(ctx, width, height, stageBg);
    ctx.drawImage(surface, 0, 0);
    return await encodeThumbnail(out);
  } finally {
    player.destroy();
  }
}
