// Getting an image file ready for the document: checked, read, measured and,
// when it is too big to embed, scaled down and re-encoded. This is the
// asynchronous half of an image import; the engine's import action applies
// the result in one step afterwards.
//
// The web view of the desktop app cannot encode WebP (toBlob("image/webp")
// quietly gives PNG), so the encoder's actual type is checked and, where WebP
// is missing, opaque images become JPEG and the rest PNG, which keeps the same
// size targets.

export const MAX_IMAGE_BYTES = 15_728_640;
export const MAX_EMBEDDED_CHARS = 1_200_000;
export const MAX_EMBEDDED_SIDE = 2048;
const ATTEMPTS = 7;
const SHRINK = 0.78;
const QUALITY = 0.9;

const TYPES = ["image/png", "image/jpeg", "image/webp", "image/gif", "image/svg+xml"];
const EXTENSIONS: Record<string, string> = { png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", webp: "image/webp", gif: "image/gif", svg: "image/svg+xml" };

/** A refusal: `key` is the catalogue key of the message to show. */
export class ImagePreparationError extends Error {
  readonly key: string;
  constructor(key: string) {
    super(key);
    this.name = "ImagePreparationError";
    this.key = key;
  }
}

export interface PreparedImage {
  dataUrl: string;
  width: number;
  height: number;
  originalWidth: number;
  originalHeight: number;
  originalSize: number;
  compressed: boolean;
  svg: boolean;
  mime: string;
  name: string;
}

/** A decoded image, drawable at a size. */
export interface DecodedImage {
  width: number;
  height: number;
}

/** What the browser does for the preparation; tests give their own. */
export interface ImagePlatform<Image extends DecodedImage = DecodedImage> {
  readDataUrl(file: Blob): Promise<string>;
  decode(dataUrl: string): Promise<Image>;
  /** Draws the image at this size and encodes it; answers the data URL and the type actually written. */
  encode(image: Image, width: number, height: number, type: string, quality: number): Promise<{ dataUrl: string; type: string }>;
  /** Whether every pixel of the image drawn at this size is opaque. */
  isOpaque(image: Image, width: number, height: number): Promise<boolean>;
  readText(file: Blob): Promise<string>;
}

/** The file's image type, from its type or, without one, its name; none when unsupported. */
export function imageTypeOf(file: { type: string; name: string }): string | undefined {
  if (file.type) return TYPES.includes(file.type) ? file.type : undefined;
  const extension = /\.([a-z]+)$/i.exec(file.name)?.[1]?.toLowerCase();
  return extension ? EXTENSIONS[extension] : undefined;
}

/** An SVG's size: its width and height when both are plain positive numbers, else its viewBox's. */
export function svgSize(text: string): { width: number; height: number } | undefined {
  const root = /<svg\b[^>]*>/i.exec(text)?.[0];
  if (!root) return undefined;
  const attribute = (name: string) => new RegExp(`\\s${name}\\s*=\\s*(["'])(.*?)\\1`, "i").exec(root)?.[2]?.trim();
  const length = (value: string | undefined) => {
    if (!value || value.endsWith("%")) return undefined;
    const n = Number.parseFloat(value);
    return Number.isFinite(n) && n > 0 ? n : undefined;
  };
  const width = length(attribute("width"));
  const height = length(attribute("height"));
  if (width && height) return { width, height };
  const box = (attribute("viewBox") ?? "").split(/[\s,]+/).filter(Boolean).map(Number);
  if (box.length === 4 && box[2] > 0 && box[3] > 0) return { width: box[2], height: box[3] };
  return undefined;
}

export async function prepareImage<Image extends DecodedImage>(file: File, platform: ImagePlatform<Image>): Promise<PreparedImage> {
  const mime = imageTypeOf(file);
  if (!mime) throw new ImagePreparationError("仅支持 PNG、JPEG、WebP、GIF 或 SVG 图片");
  if (file.size > MAX_IMAGE_BYTES) throw new ImagePreparationError("图片超过 15 MB，请先压缩后再导入");
  let dataUrl: string;
  try {
    dataUrl = await platform.readDataUrl(file);
  } catch {
    throw new ImagePreparationError("无法读取图片文件");
  }
  let image: Image;
  try {
    image = await platform.decode(dataUrl);
  } catch {
    throw new ImagePreparationError("图片格式无法解码，请换用 PNG、JPEG、WebP、GIF 或 SVG");
  }
  const svg = mime === "image/svg+xml";
  const size = svg ? svgSize(await platform.readText(file)) : image.width > 0 && image.height > 0 ? { width: image.width, height: image.height } : undefined;
  if (!size) throw new ImagePreparationError("无法读取图片尺寸");
  const base = { originalWidth: size.width, originalHeight: size.height, originalSize: file.size, svg, name: file.name };
  const small = size.width <= MAX_EMBEDDED_SIDE && size.height <= MAX_EMBEDDED_SIDE && dataUrl.length <= MAX_EMBEDDED_CHARS;
  if (svg || small || mime === "image/gif") {
    if (mime === "image/gif" && dataUrl.length > MAX_EMBEDDED_CHARS) throw new ImagePreparationError("GIF 过大，请转为 PNG、JPEG 或 WebP 后再导入");
    return { ...base, dataUrl, width: size.width, height: size.height, compressed: false, mime };
  }
  let scale = Math.min(1, MAX_EMBEDDED_SIDE / Math.max(size.width, size.height));
  let fallback: string | undefined;
  for (let attempt = 0; attempt < ATTEMPTS; attempt += 1) {
    const width = Math.max(1, Math.round(size.width * scale));
    const height = Math.max(1, Math.round(size.height * scale));
    let encoded = await platform.encode(image, width, height, fallback ?? "image/webp", QUALITY);
    if (!fallback && encoded.type !== "image/webp") {
      // No WebP encoder here: JPEG keeps opaque photographs small; PNG keeps transparency.
      fallback = (await platform.isOpaque(image, width, height)) ? "image/jpeg" : "image/png";
      encoded = await platform.encode(image, width, height, fallback, QUALITY);
    }
    if (encoded.dataUrl.length <= MAX_EMBEDDED_CHARS) {
      return { ...base, dataUrl: encoded.dataUrl, width, height, compressed: true, mime: encoded.type };
    }
    scale *= SHRINK;
  }
  throw new ImagePreparationError("图片压缩后仍然过大，请换一张更小的图片");
}

/** The browser's side: FileReader, image decoding and a canvas. */
export const browserImagePlatform: ImagePlatform<HTMLImageElement> = {
  readDataUrl: (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("no data URL")));
      reader.onerror = () => reject(reader.error ?? new Error("read failed"));
      reader.readAsDataURL(file);
    }),
  readText: (file) => file.text(),
  decode: async (dataUrl) => {
    const image = new Image();
    image.src = dataUrl;
    await image.decode();
    return image; // detached from the document, its width and height are the natural size
  },
  encode: async (image, width, height, type, quality) => {
    const canvas = drawn(image, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, type, quality));
    if (!blob) throw new Error("the canvas could not be encoded");
    const dataUrl = await browserImagePlatform.readDataUrl(blob);
    return { dataUrl, type: blob.type };
  },
  isOpaque: async (image, width, height) => {
    const pixels = drawn(image, width, height).getContext("2d")!.getImageData(0, 0, width, height).data;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 255) return false;
    return true;
  },
};

function drawn(image: HTMLImageElement, width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  canvas.getContext("2d")!.drawImage(image, 0, 0, width, height);
  return canvas;
}
