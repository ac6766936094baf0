import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { unzipSync } from "fflate";
import { beforeAll, describe, expect, it } from "vitest";
import { engine } from "../../engine";
import { loadEngineForNode } from "../../engine/node";
import { FileReadError } from "../errors";
import { PNG, SVG, animation, archive, base64, imageLayer } from "../testing/fixtures";
import { readDotLottie } from "./read";
import { writeDotLottie } from "./write";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const corpusRoot = process.env.QM_CORPUS_DIR || path.resolve(root, "../shared/corpus");
const corpusPresent = statSync(corpusRoot, { throwIfNoEntry: false })?.isDirectory() ?? false;

function corpusFiles(dir: string): string[] {
  return readdirSync(dir)
    .flatMap((name) => {
      const file = path.join(dir, name);
      return statSync(file).isDirectory() ? corpusFiles(file) : name.endsWith(".json") ? [file] : [];
    })
    .sort();
}

const model = <T>(name: string, input: unknown): T => engine().callJson<T>(`model.${name}`, input);

async function refusal(run: () => Promise<unknown>): Promise<FileReadError> {
  const error = await run().then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(FileReadError);
  return error as FileReadError;
}

beforeAll(async () => {
  await loadEngineForNode();
});

describe("reading .lottie packages", () => {
  it("reads the animations in manifest order, then the others in archive order, with their ids", async () => {
    const read = await readDotLottie(
      archive({
        "manifest.json": {
          version: "1.0",
          animations: [{ id: "second" }, { id: 7 }, { id: "missing" }, { id: "first" }],
        },
        "animations/first.json": animation("First"),
        "animations/extra.json": animation("Extra"),
        "./animations\\second.json": animation("Second"),
        "animations/broken.json": "{not json",
        "animations/notes.json": { hello: true },
        "top.json": animation("Top"),
      }),
    );
    expect(read.map((a) => [a.id, a.name])).toEqual([
      ["second", "Second"],
      ["first", "First"],
      ["extra", "Extra"],
    ]);
  });

  it("reads a top-level animation when there is no animations folder", async () => {
    const read = await readDotLottie(archive({ "manifest.json": "{bad", "data.json": animation() }));
    expect(read.map((a) => [a.id, a.name])).toEqual([["data", ""]]);
  });

  it("inlines images by exact then case-insensitive name, keeping SVG images' type", async () => {
    const assets = [
      { id: "pic", w: 1, h: 1, u: "images/", p: "Pic.PNG", e: 0 },
      { id: "logo", w: 10, h: 10, u: "images/", p: "logo.svg", e: 0 },
      { id: "far", w: 1, h: 1, u: "https://example.invalid/", p: "far.png", e: 0 },
      { id: "lost", w: 1, h: 1, u: "images/", p: "lost.png", e: 0 },
    ];
    const [read] = await readDotLottie(
      archive({
        "manifest.json": { version: "1.0", animations: [{ id: "main" }] },
        "animations/main.json": animation("Main", assets, [imageLayer("pic"), imageLayer("logo", 2)]),
        "images/pic.png": PNG,
        "images/logo.svg": SVG,
      }),
    );
    const out = (read.document as { assets: Record<string, unknown>[] }).assets;
    expect(out[0]).toEqual({ id: "pic", w: 1, h: 1, u: "", p: `data:image/png;base64,${base64(PNG)}`, e: 1 });
    expect(out[1]).toEqual({ id: "logo", w: 10, h: 10, u: "", p: `data:image/svg+xml;base64,${base64(SVG)}`, e: 1 });
    expect(out.slice(2)).toEqual(assets.slice(2));
  });

  it("reads the newer layout: a/ animations in manifest order, i/ images", async () => {
    const read = await readDotLottie(
      archive({
        "manifest.json": { version: "2", generator: "hand", animations: [{ id: "intro" }, { id: "loop" }] },
        "a/loop.json": animation(
          "Loop",
          [{ id: "vec", w: 10, h: 10, u: "/i/", p: "vec.svg", e: 0 }],
          [imageLayer("vec")],
        ),
        "a/intro.json": animation(
          "Intro",
          [{ id: "dot", w: 1, h: 1, u: "/i/", p: "dot.png", e: 0 }],
          [imageLayer("dot")],
        ),
        "i/vec.svg": SVG,
        "i/dot.png": PNG,
        "t/theme.json": { rules: [] },
      }),
    );
    expect(read.map((a) => a.id)).toEqual(["intro", "loop"]);
    const asset = (i: number) => (read[i].document as { assets: { p: string; u: string; e: number }[] }).assets[0];
    expect(asset(0)).toMatchObject({ p: `data:image/png;base64,${base64(PNG)}`, u: "", e: 1 });
    expect(asset(1)).toMatchObject({ p: `data:image/svg+xml;base64,${base64(SVG)}`, u: "", e: 1 });
  });

  it("refuses what is not an archive, and an archive without a readable animation", async () => {
    const cases: [Uint8Array, string][] = [
      [Uint8Array.from({ length: 300 }, (_, i) => (i * 37) % 256), "不是有效的 .lottie 压缩包"],
      [archive({ "animations/a.json": "{oops" }), "压缩包内没有可读取的 Lottie 动画"],
      [archive({ "manifest.json": { animations: [] } }), "压缩包内没有可读取的 Lottie 动画"],
    ];
    for (const [bytes, key] of cases) expect((await refusal(() => readDotLottie(bytes))).key).toBe(key);
  });
});

describe("writing .lottie packages", () => {
  const png = `data:image/png;base64,${base64(PNG)}`;
  const svg = `data:image/svg+xml;base64,${base64(SVG)}`;
  const project = animation(
    "Pictures",
    [
      { id: "img 1", w: 1, h: 1, u: "", p: png, e: 1 },
      { id: "img_1", w: 1, h: 1, u: "", p: `data:image/png;base64,${base64(Uint8Array.of(...PNG, 0))}`, e: 1 },
      { id: "logo", w: 10, h: 10, u: "", p: svg, e: 1 },
      { id: "odd", w: 1, h: 1, u: "", p: "data:image/x-odd;base64,AAAA", e: 1 },
    ],
    [{ ...imageLayer("img 1"), locked: true, crop: { x: 0, y: 0, w: 1, h: 1 } }, imageLayer("logo", 2)],
  );

  it("extracts images under unique names with their own type and stores compressed formats", async () => {
    const bytes = await writeDotLottie([{ id: "animation_1", document: project }]);
    const compression: Record<string, number> = {};
    const files = unzipSync(bytes, { filter: (f) => ((compression[f.name] = f.compression), true) });
    expect(Object.keys(files)).toEqual([
      "manifest.json",
      "animations/animation_1.json",
      "images/img_1.png",
      "images/img_1_2.png",
      "images/logo.svg",
    ]);
    expect(compression).toEqual({
      "manifest.json": 8,
      "animations/animation_1.json": 8,
      "images/img_1.png": 0,
      "images/img_1_2.png": 0,
      "images/logo.svg": 8,
    });
    expect(new TextDecoder().decode(files["manifest.json"])).toBe(
      '{"version":"1.0","generator":"QuillMote","animations":[{"id":"animation_1"}]}',
    );
    const text = new TextDecoder().decode(files["animations/animation_1.json"]);
    expect(text.startsWith('{\n  "v": "5.12.2"')).toBe(true);
    const written = JSON.parse(text) as { assets: { p: string; u: string; e: number }[] };
    expect(written.assets.map((a) => [a.u, a.p, a.e])).toEqual([
      ["images/", "img_1.png", 0],
      ["images/", "img_1_2.png", 0],
      ["images/", "logo.svg", 0],
      ["", "data:image/x-odd;base64,AAAA", 1],
    ]);
    expect(files["images/logo.svg"]).toEqual(SVG);
    expect((project.assets as { p: string }[])[0].p).toBe(png); // the input is untouched
  });

  it("reads back what it wrote: the same images and animation, minus the editor's fields", async () => {
    for (const level of [0, 1, 6, 9]) {
      const [back] = await readDotLottie(await writeDotLottie([{ id: "animation_1", document: project }], { level }));
      expect(back.document, `level ${level}`).toEqual(model("stripEditorFields", project));
    }
    const stored = unzipSync(await writeDotLottie([{ id: "x", document: project }], { level: 0 }), {
      filter: (f) => f.compression === 0,
    });
    expect(Object.keys(stored)).toContain("animations/x.json");
  });

  it("writes several animations with their own ids and sharing identical images", async () => {
    const other = animation("Other", [{ id: "img 1", w: 1, h: 1, u: "", p: png, e: 1 }], [imageLayer("img 1")]);
    const bytes = await writeDotLottie([
      { id: "intro", document: project },
      { id: "intro", document: other },
    ]);
    const names = Object.keys(unzipSync(bytes));
    expect(names.filter((n) => n.startsWith("images/"))).toEqual([
      "images/img_1.png",
      "images/img_1_2.png",
      "images/logo.svg",
    ]);
    const read = await readDotLottie(bytes);
    expect(read.map((a) => [a.id, a.name])).toEqual([
      ["intro", "Pictures"],
      ["intro_2", "Other"],
    ]);
    expect(read[1].document).toEqual(model("stripEditorFields", other));
  });

  it("round-trips every corpus animation", async (context) => {
    context.skip(!corpusPresent, `no corpus at ${corpusRoot} (set QM_CORPUS_DIR to where it is)`);
    let checked = 0;
    for (const file of corpusFiles(corpusRoot)) {
      const document: unknown = JSON.parse(readFileSync(file, "utf8"));
      if (!model<boolean>("isLottieProject", document)) continue;
      const [back] = await readDotLottie(await writeDotLottie([{ id: "animation_1", document }]));
      expect(back.document, file).toEqual(expectedAfterRoundTrip(document));
      checked++;
    }
    expect(checked).toBeGreaterThan(50);
  }, 120_000);
});

/** What a package gives back: the document without editor fields, its embedded images marked as such. */
function expectedAfterRoundTrip(document: unknown): unknown {
  const stripped = model<{ assets?: Record<string, unknown>[] }>("stripEditorFields", document);
  if (!Array.isArray(stripped.assets)) return stripped;
  const types: Record<string, string> = {
    png: "image/png",
    jpeg: "image/jpeg",
    jpg: "image/jpeg",
    webp: "image/webp",
    gif: "image/gif",
    "svg+xml": "image/svg+xml",
  };
  stripped.assets = stripped.assets.map((asset) => {
    const match =
      typeof asset?.p === "string" && !("layers" in asset)
        ? /^data:image\/([\w+.-]+);base64,(.*)$/is.exec(asset.p)
        : null;
    const type = match ? types[match[1].toLowerCase()] : undefined;
    if (!match || !type) return asset;
    let bytes: Buffer;
    try {
      bytes = Buffer.from(atob(match[2]), "latin1");
    } catch {
      return asset; // data a browser cannot decode stays embedded
    }
    return { ...asset, u: "", p: `data:${type};base64,${base64(bytes)}`, e: 1 };
  });
  return stripped;
}
