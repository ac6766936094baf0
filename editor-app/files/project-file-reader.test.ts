import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { deflateSync } from "fflate";
import { beforeAll, describe, expect, it } from "vitest";
import { EngineStore, engine } from "../engine";
import { loadEngineForNode } from "../engine/node";
import { catalogue } from "../i18n/catalogue";
import { registerShippedTables } from "../i18n/loader";
import { FileReadError } from "./errors";
import type { ImagePlatform } from "../io/image-preparation";
import { MAX_IMAGE_BYTES, MAX_JSON_BYTES, MAX_PACKAGE_BYTES, MAX_PACKAGE_ENTRIES, MAX_UNPACKED_BYTES } from "./limits";
import { readProjectFile } from "./project-file-reader";
import { PNG, animation, archive, rawArchive } from "./testing/fixtures";

const PNG_BYTES = new Uint8Array(PNG);

let store: EngineStore;

beforeAll(async () => {
  const loaded = await loadEngineForNode();
  store = new EngineStore(loaded);
  registerShippedTables();
  await catalogue.ensureLanguageLoaded("en");
  catalogue.setLanguage("en");
  const table: unknown = JSON.parse(
    readFileSync(fileURLToPath(new URL("../i18n/tables/en.json", import.meta.url)), "utf8"),
  );
  engine().call("i18n.set_language", JSON.stringify({ code: "en", table }));
});

const read = (parts: (string | Uint8Array)[], name: string, type = "") =>
  readProjectFile(
    new File(
      parts.map((p) => (typeof p === "string" ? p : new Uint8Array(p))),
      name,
      { type },
    ),
    { store },
  );

async function refusal(run: () => Promise<unknown>): Promise<Error> {
  const error = await run().then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(Error);
  return error as Error;
}

const withExpression = animation(
  undefined,
  [],
  [{ ddd: 1, ind: 1, ty: 3, nm: "Null", ks: { o: { a: 0, k: 100, x: "value * 2" } }, ip: 0, op: 60, st: 0 }],
);

describe("the project file reader", () => {
  it("names a package's animations after the file, one way for every imported file", async () => {
    const clip = archive({
      "animations/a.json": animation(),
      "animations/b.json": animation("Untitled animation"),
      "animations/c.json": animation(""),
    });
    const cases: [Uint8Array, string, string, string[], string][] = [
      [clip, "clip.lottie", "", ["clip 1", "clip 2", "clip 3"], "Imported 3 animations from .lottie"],
      [
        archive({ "animations/a.json": animation("Intro"), "animations/b.json": animation() }),
        "Two.LOTTIE",
        "",
        ["Intro", "Two 2"],
        "Imported 2 animations from .lottie",
      ],
      [archive({ "data.json": animation() }), "download", "application/zip", ["download"], "Imported download"],
      [
        archive({ "a.json": animation() }),
        ".lottie",
        "application/x-zip-compressed",
        ["Animation"],
        "Imported .lottie",
      ],
      [
        archive({ "animations/x.json": withExpression }),
        "x.lottie",
        "",
        ["x"],
        "Imported x.lottie; contains Expressions、3D layer, not directly editable yet",
      ],
    ];
    for (const [bytes, name, type, names, notice] of cases) {
      const result = await read([bytes], name, type);
      expect(
        result.projects.map((p) => (p.project as { nm: string }).nm),
        name,
      ).toEqual(names);
      expect(result.notice, name).toBe(notice);
    }
  });

  it("reads Lottie JSON with the notice of what cannot be edited", async () => {
    const plain = await read([JSON.stringify(animation("Logo"))], "logo.json");
    expect(plain.notice).toBe(
      "Imported successfully. Complex layers can be previewed; some properties are not editable yet",
    );
    expect((plain.projects[0].project as { nm: string }).nm).toBe("Logo");
    const complex = await read([JSON.stringify(withExpression)], "wave.json");
    expect(complex.notice).toBe("Imported successfully; contains Expressions、3D layer, not directly editable yet");
    expect((complex.projects[0].project as { nm: string }).nm).toBe("wave");
    for (const text of ["{oops", "[]", JSON.stringify({ layers: [] })]) {
      expect((await refusal(() => read([text], "x.json"))).message).toBe(
        "Import failed: please select a valid Lottie JSON file",
      );
    }
  });

  it("makes a project of an image, and refuses one over the image bound", async () => {
    const images: ImagePlatform = {
      readDataUrl: async (file) =>
        `data:${file.type};base64,${Buffer.from(await file.arrayBuffer()).toString("base64")}`,
      decode: async () => ({ width: 320, height: 200 }),
      encode: async () => {
        throw new Error("small images are not re-encoded");
      },
      isOpaque: async () => true,
      readText: (file) => file.text(),
    };
    const open = (parts: BlobPart[], name: string, type: string) =>
      readProjectFile(new File(parts, name, { type }), { store, images });
    const result = await open([PNG_BYTES], "sunset.png", "image/png");
    const project = result.projects[0].project as {
      w: number;
      h: number;
      nm: string;
      assets: { p: string }[];
      layers: { refId: string }[];
    };
    expect([project.w, project.h, project.nm]).toEqual([320, 200, "sunset"]);
    expect(project.assets[0].p).toBe(`data:image/png;base64,${Buffer.from(PNG_BYTES).toString("base64")}`);
    expect(project.layers.map((l) => l.refId)).toEqual(["image_0"]);
    expect(result.notice).toBe("Imported sunset.png");
    const error = await refusal(() => open([new Uint8Array(MAX_IMAGE_BYTES + 1)], "huge.png", "image/png"));
    expect(error.message).toBe("Image exceeds 15 MB, please compress before importing");
  });

  it("refuses packages that are not archives or hold no animation, with the messages", async () => {
    const cases: [string | Uint8Array, string][] = [
      ["not a zip at all", "Not a valid .lottie archive"],
      [archive({ "animations/a.json": "{" }), "No readable Lottie animation in the archive"],
    ];
    for (const [part, message] of cases) expect((await refusal(() => read([part], "a.lottie"))).message).toBe(message);
  });

  it("refuses files over the size bounds before reading them", async () => {
    const cases: [number, string, string][] = [
      [MAX_PACKAGE_BYTES + 1, "big.lottie", "The file is larger than 100 MB and cannot be opened"],
      [MAX_JSON_BYTES + 1, "big.json", "The file is larger than 100 MB and cannot be opened"],
    ];
    for (const [size, name, message] of cases) {
      const error = await refusal(() => read([new Uint8Array(size)], name));
      expect(error).toBeInstanceOf(FileReadError);
      expect(error.message).toBe(message);
    }
  });

  it("refuses a zip bomb before inflating it", async () => {
    // Thirty entries of 16 MB of zeros each: a few kilobytes that would unpack to 480 MB.
    const size = 16 * 2 ** 20;
    const deflated = deflateSync(new Uint8Array(size), { level: 9 });
    const bomb = rawArchive(Array.from({ length: 30 }, (_, i) => ({ name: `animations/${i}.json`, deflated, size })));
    expect(bomb.length).toBeLessThan(1_000_000);
    expect(30 * size).toBeGreaterThan(MAX_UNPACKED_BYTES);
    const error = await refusal(() => read([bomb], "bomb.lottie"));
    expect(error.message).toBe("The archive unpacks to more than 200 MB and cannot be opened");
    // So is one of too many entries, however small.
    const tiny = deflateSync(new TextEncoder().encode("{}"));
    const crowd = rawArchive(
      Array.from({ length: MAX_PACKAGE_ENTRIES + 1 }, (_, i) => ({ name: `x/${i}.json`, deflated: tiny, size: 2 })),
    );
    expect((await refusal(() => read([crowd], "crowd.lottie"))).message).toBe(
      "The archive holds more than 10000 files and cannot be opened",
    );
    // The same construction under the bound is read: the refusal is about the size alone.
    const text = new TextEncoder().encode(JSON.stringify(animation("Small")));
    const small = rawArchive([{ name: "animations/a.json", deflated: deflateSync(text), size: text.length }]);
    expect((await read([small], "small.lottie")).projects).toHaveLength(1);
  });

  it("an archive that understates its sizes inflates no further than it declares", async () => {
    const text = JSON.stringify(animation("Real", [], []));
    const bytes = archive({ "animations/a.json": text + " ".repeat(100_000) });
    // Every central directory record claims 10 bytes.
    const view = new DataView(bytes.buffer);
    for (let at = 0; at + 4 <= bytes.length; at++) {
      if (view.getUint32(at, true) === 0x02014b50) view.setUint32(at + 24, 10, true);
    }
    const error = await refusal(() => read([bytes], "liar.lottie"));
    expect(error.message).toBe("No readable Lottie animation in the archive");
  });
});
