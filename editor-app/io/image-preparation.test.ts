// Image preparation against a stand-in for the browser whose encoder sizes are known.
import { describe, expect, it } from "vitest";
import { MAX_EMBEDDED_CHARS, prepareImage, svgSize, type DecodedImage, type ImagePlatform } from "./image-preparation";

interface FakeImage extends DecodedImage {
  opaque: boolean;
}

/** A platform whose encodings weigh `bytesPerPixel` characters per pixel, with or without WebP. */
function platform(options: { width: number; height: number; dataUrlLength: number; opaque?: boolean; webp?: boolean; bytesPerPixel?: number; text?: string }) {
  const calls: { width: number; height: number; type: string }[] = [];
  const fake: ImagePlatform<FakeImage> = {
    readDataUrl: async () => "data:x;base64," + "A".repeat(Math.max(0, options.dataUrlLength - 14)),
    readText: async () => options.text ?? "",
    decode: async () => ({ width: options.width, height: options.height, opaque: options.opaque ?? true }),
    encode: async (_image, width, height, type) => {
      const written = type === "image/webp" && options.webp === false ? "image/png" : type;
      calls.push({ width, height, type: written });
      return { dataUrl: "d".repeat(Math.round(width * height * (options.bytesPerPixel ?? 0.1))), type: written };
    },
    isOpaque: async (image) => image.opaque,
  };
  return { fake, calls };
}

const file = (name: string, type: string, size = 1000) => ({ name, type, size }) as File;

describe("prepareImage", () => {
  it("refuses what it cannot embed, with the message to show", async () => {
    const cases: [File, ReturnType<typeof platform>["fake"], string][] = [
      [file("a.bmp", "image/bmp"), platform({ width: 10, height: 10, dataUrlLength: 100 }).fake, "仅支持 PNG、JPEG、WebP、GIF 或 SVG 图片"],
      [file("a.png", "image/png", 15_728_641), platform({ width: 10, height: 10, dataUrlLength: 100 }).fake, "图片超过 15 MB，请先压缩后再导入"],
      [file("a.gif", "image/gif"), platform({ width: 10, height: 10, dataUrlLength: MAX_EMBEDDED_CHARS + 1 }).fake, "GIF 过大，请转为 PNG、JPEG 或 WebP 后再导入"],
      [file("a.svg", "image/svg+xml"), platform({ width: 0, height: 0, dataUrlLength: 100, text: '<svg width="50%" height="10">' }).fake, "无法读取图片尺寸"],
      [file("a.png", "image/png"), platform({ width: 8000, height: 8000, dataUrlLength: 9_000_000, bytesPerPixel: 10 }).fake, "图片压缩后仍然过大，请换一张更小的图片"],
    ];
    for (const [f, fake, key] of cases) await expect(prepareImage(f, fake), f.name).rejects.toMatchObject({ key });
  });

  it("embeds small images, GIFs and SVGs as they are, typed by name when the file has no type", async () => {
    const png = await prepareImage(file("Logo.JPG", ""), platform({ width: 300, height: 200, dataUrlLength: 5000 }).fake);
    expect(png).toMatchObject({ width: 300, height: 200, compressed: false, mime: "image/jpeg", name: "Logo.JPG" });
    const svg = await prepareImage(file("i.svg", "image/svg+xml"), platform({ width: 0, height: 0, dataUrlLength: 500, text: '<svg xmlns="x" width="100%" viewBox="0 0 64 32">' }).fake);
    expect(svg).toMatchObject({ width: 64, height: 32, svg: true, compressed: false });
  });

  it("scales a large image to 2048 and shrinks by 0.78 until the encoding fits", async () => {
    const { fake, calls } = platform({ width: 4096, height: 2048, dataUrlLength: 3_000_000, bytesPerPixel: 0.3 });
    const out = await prepareImage(file("big.png", "image/png"), fake);
    // 2048 x 1024 x 0.3 = 629k fits at once.
    expect(calls).toEqual([{ width: 2048, height: 1024, type: "image/webp" }]);
    expect(out).toMatchObject({ width: 2048, height: 1024, originalWidth: 4096, compressed: true, mime: "image/webp" });
    const heavy = platform({ width: 2048, height: 2048, dataUrlLength: 3_000_000, bytesPerPixel: 0.5 });
    await prepareImage(file("big.png", "image/png"), heavy.fake);
    // 2048² x 0.5 = 2.1M and 1597² x 0.5 = 1.28M are too much; 1246² x 0.5 = 776k fits.
    expect(heavy.calls.map((c) => c.width)).toEqual([2048, 1597, 1246]);
  });

  it("falls back to JPEG for opaque and PNG for transparent images where WebP cannot be written", async () => {
    for (const [opaque, type] of [[true, "image/jpeg"], [false, "image/png"]] as const) {
      const { fake, calls } = platform({ width: 3000, height: 1000, dataUrlLength: 2_000_000, webp: false, opaque });
      const out = await prepareImage(file("p.webp", "image/webp"), fake);
      expect(out.mime).toBe(type);
      expect(calls.map((c) => c.type)).toEqual(["image/png", type]);
    }
  });
});

describe("svgSize", () => {
  it.each([
    ['<svg width="120" height="80px">', { width: 120, height: 80 }],
    ["<svg width='0' height='10' viewBox='0,0,30,20'>", { width: 30, height: 20 }],
    ['<svg viewBox="0 0 -5 20">', undefined],
    ["<html>", undefined],
  ])("%s", (text, size) => expect(svgSize(text)).toEqual(size));
});
