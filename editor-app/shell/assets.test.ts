// The static files the page ships beside its modules.

import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { createEngineForNode } from "../engine/node";

const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../assets");
const read = (file: string) => readFileSync(path.join(assets, file));

function pngSize(bytes: Buffer) {
  expect(bytes.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe("sample animation", () => {
  const text = read("examples/blue-dot.json").toString("utf8");
  const doc = JSON.parse(text);

  it("is sixty frames of one blue dot that moves and pulses", () => {
    expect(doc.op - doc.ip).toBe(60);
    expect(doc.layers).toHaveLength(1);
    const [dot] = doc.layers;
    expect(dot.ty).toBe(4);
    expect([dot.ip, dot.op]).toEqual([doc.ip, doc.op]);
    expect(dot.ks.p.a).toBe(1);
    expect(dot.ks.s.a).toBe(1);
    const keyframeTimes = (property: { k: { t: number }[] }) => property.k.map((key) => key.t);
    expect(keyframeTimes(dot.ks.p)).toEqual([0, 30, 60]);
    expect(keyframeTimes(dot.ks.s)).toEqual([0, 15, 30, 45, 60]);
    const items = dot.shapes[0].it;
    expect(items.map((item: { ty: string }) => item.ty)).toEqual(["el", "fl", "tr"]);
    const [r, g, b] = items[1].c.k;
    expect(b).toBeGreaterThan(r);
    expect(b).toBeGreaterThan(g);
  });

  it("loops: the last keyframe returns to the first", () => {
    for (const property of [doc.layers[0].ks.p, doc.layers[0].ks.s]) {
      expect(property.k.at(-1).s).toEqual(property.k[0].s);
    }
  });

  it("reads through the engine's strict reader unchanged", async () => {
    const engine = await createEngineForNode();
    expect(engine.roundtripJson(text, { indent: 2 })).toBe(JSON.stringify(doc, null, 2));
  });
});

describe("brand images", () => {
  it.each([
    ["brand/quillmote-symbol-email.png", 128, 128],
    ["brand/og-image.png", 1200, 630],
  ])("%s is a %ix%i PNG", (file, width, height) => {
    expect(pngSize(read(file))).toEqual({ width, height });
  });

  it.each(["brand/favicon.svg", "brand/quillmote-symbol.svg"])("%s is a self-contained SVG", (file) => {
    const svg = read(file).toString("utf8");
    expect(svg).toMatch(/^<svg [^>]*viewBox="0 0 64 64"/);
    // Only the SVG namespace may name a URL: nothing is fetched from elsewhere.
    expect(svg.replace('xmlns="http://www.w3.org/2000/svg"', "")).not.toMatch(/https?:|href=/);
  });
});

describe("fonts", () => {
  it.each(["fonts/dm-sans-latin-400-normal.woff2", "fonts/manrope-latin-700-normal.woff2"])("%s is WOFF2", (file) => {
    expect(read(file).subarray(0, 4).toString("latin1")).toBe("wOF2");
  });

  it.each(["fonts/dm-sans-license.txt", "fonts/manrope-license.txt"])("%s is the font's open licence", (file) => {
    expect(read(file).toString("utf8")).toContain("SIL Open Font License, Version 1.1");
  });
});
