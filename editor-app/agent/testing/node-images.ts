// Image preparation under Node, for the tools' tests: files are read as data URLs and PNG sizes
// read from their header; the small images the tests import are embedded as they are, so
// nothing is ever re-encoded.

import type { DecodedImage, ImagePlatform } from "../../io/image-preparation";

async function bytesOf(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

export const nodeImagePlatform: ImagePlatform<DecodedImage> = {
  async readDataUrl(file) {
    return `data:${file.type};base64,${Buffer.from(await bytesOf(file)).toString("base64")}`;
  },
  async decode(dataUrl) {
    const bytes = Buffer.from(dataUrl.slice(dataUrl.indexOf(",") + 1), "base64");
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (bytes.length < 24 || signature.some((b, i) => bytes[i] !== b)) throw new Error("not a PNG");
    return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
  },
  async encode() {
    throw new Error("re-encoding is not available under Node");
  },
  async isOpaque() {
    return false;
  },
  async readText(file) {
    return new TextDecoder().decode(await bytesOf(file));
  },
};

/** A PNG file of this size (header and an empty image stream: enough for its size to be read). */
export function pngDataUrl(width: number, height: number): string {
  const bytes = Buffer.alloc(33);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes, 0);
  bytes.writeUInt32BE(13, 8);
  bytes.write("IHDR", 12, "ascii");
  bytes.writeUInt32BE(width, 16);
  bytes.writeUInt32BE(height, 20);
  bytes.set([8, 6, 0, 0, 0], 24);
  return `data:image/png;base64,${bytes.toString("base64")}`;
}
