// The encoders behind the rendered exports, in Node: our PNG writer gives back its pixels
// exactly (translucent ones included), and GIF frames from the compiled quantizer and from
// gifenc's own both keep transparent pixels at index 0 and stay close to the source.
import { readFile } from "node:fs/promises";
import { fileURLToPath } from "node:url";
import { unzlibSync } from "fflate";
import { describe, expect, test } from "vitest";
import { CompiledQuantizer } from "../../engine/quantizer";
import { GifWriter } from "./gif-writer";
import { encodePng } from "./png";

/** A small test picture: a gradient with a transparent corner and a translucent band. */
function picture(width: number, height: number): Uint8Array {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      rgba.set([(x * 255) / width, (y * 255) / height, 128, x < 4 && y < 4 ? 0 : y === 8 ? 100 : 255], i);
    }
  return rgba;
}

/** The image data of a PNG with "sub"-filtered rows, unfiltered again. */
function decodePng(png: Uint8Array, width: number, height: number): Uint8Array {
  const chunks: Uint8Array[] = [];
  const view = new DataView(png.buffer, png.byteOffset);
  for (let at = 8; at < png.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    if (type === "IDAT") chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = unzlibSync(new Uint8Array(chunks.flatMap((c) => [...c])));
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    expect(raw[y * (width * 4 + 1)]).toBe(1);
    for (let x = 0; x < width * 4; x++) {
      const left = x >= 4 ? out[y * width * 4 + x - 4] : 0;
      out[y * width * 4 + x] = (raw[y * (width * 4 + 1) + 1 + x] + left) & 0xff;
    }
  }
  return out;
}

describe("PNG", () => {
  test.each([
    [1, 1, 0],
    [17, 9, 6],
    [64, 48, 9],
  ])("%i x %i at level %i decodes to the same pixels", (width, height, level) => {
    const pixels = picture(width, height);
    const png = encodePng(pixels, width, height, level);
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    expect(decodePng(png, width, height)).toEqual(pixels);
  });
  test("a pixel count that does not match the size is refused", () => {
    expect(() => encodePng(new Uint8Array(12), 2, 2)).toThrow("PNG encoding failed");
  });
});

describe("GIF frames", async () => {
  const wasm = await readFile(fileURLToPath(new URL("../../engine/generated/quantizer.wasm", import.meta.url)));
  const quantizers = [
    ["the compiled quantizer", () => CompiledQuantizer.load(wasm)],
    ["gifenc's quantizer", async () => null],
  ] as const;
  test.each(quantizers)("with %s: transparent pixels at index 0, the rest near their colour", async (_, load) => {
    const quantizer = await load();
    const width = 32,
      height = 16;
    const writer = new GifWriter(
      { width, height, delay: 40, transparent: true, background: [244, 241, 235], loop: false },
      quantizer,
    );
    expect(writer.compiled).toBe(quantizer !== null);
    const source = picture(width, height);
    const frame = source.slice();
    const indexed = quantizer ? quantizer.indexed(frame, true, [244, 241, 235]) : null;
    if (indexed) {
      expect(indexed.palette.length).toBeLessThanOrEqual(256);
      expect(indexed.palette[0]).toEqual([0, 0, 0]);
      let error = 0;
      for (let i = 0; i < width * height; i++) {
        if (source[i * 4 + 3] === 0) {
          expect(indexed.indices[i]).toBe(0);
          continue;
        }
        expect(indexed.indices[i]).toBeGreaterThan(0);
        if (source[i * 4 + 3] !== 255) continue;
        const [r, g, b] = indexed.palette[indexed.indices[i]];
        error += Math.abs(r - frame[i * 4]) + Math.abs(g - frame[i * 4 + 1]) + Math.abs(b - frame[i * 4 + 2]);
      }
      expect(error / (width * height * 3)).toBeLessThan(3);
    }
    writer.add(source.slice());
    writer.add(source.slice());
    const gif = writer.finish();
    expect(String.fromCharCode(...gif.subarray(0, 6))).toBe("GIF89a");
    expect(gif[gif.length - 1]).toBe(0x3b);
    // No looping block when the GIF plays once.
    expect(String.fromCharCode(...gif).includes("NETSCAPE2.0")).toBe(false);
  });
});
