import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { EngineError, type Engine } from "./engine";
import { createEngineForNode, loadEngineForNode } from "./node";

const projectRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The public corpus beside the checkout; QM_CORPUS_DIR says where it is instead.
const corpusRoot = process.env.QM_CORPUS_DIR || path.resolve(projectRoot, "../shared/corpus");
const corpusPresent = statSync(corpusRoot, { throwIfNoEntry: false })?.isDirectory() ?? false;

function corpusFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) out.push(...corpusFiles(file));
    else if (name.endsWith(".json")) out.push(file);
  }
  return out.sort();
}

let engine: Engine;
beforeAll(async () => {
  engine = await loadEngineForNode();
});

describe("the WebAssembly engine", () => {
  it("reports the product version", () => {
    const pkg = JSON.parse(readFileSync(path.join(projectRoot, "package.json"), "utf8")) as { version: string };
    expect(engine.version()).toBe(pkg.version);
    expect(engine.commands()).toEqual(expect.arrayContaining(["version", "json.roundtrip", "json.pretty"]));
  });

  it("is loaded once and shared", async () => {
    expect(await loadEngineForNode()).toBe(engine);
    const fresh = await createEngineForNode();
    expect(fresh).not.toBe(engine);
    expect(fresh.roundtripJson("[1.0]")).toBe("[1]");
  });

  it("round-trips every corpus file exactly as JSON.parse + JSON.stringify", (context) => {
    context.skip(!corpusPresent, `no corpus at ${corpusRoot} (set QM_CORPUS_DIR to where it is)`);
    const files = corpusFiles(corpusRoot);
    expect(files.length).toBeGreaterThan(50);
    for (const file of files) {
      const text = readFileSync(file, "utf8");
      const value: unknown = JSON.parse(text);
      expect(engine.roundtripJson(text), file).toBe(JSON.stringify(value));
      expect(engine.roundtripJson(text, { indent: 2 }), file).toBe(JSON.stringify(value, null, 2));
    }
  });

  it("writes numbers and strings the way JavaScript does", () => {
    const values = [0, -0, 0.1 + 0.2, 1e21, 1e-7, 5e-324, 123456789012345680000, -1.5e300, 1 / 3,
      "\u0000\u001f\"\\\b\f\n\r\t", "\ud800 lone", "\udfff", "😀 é \u2028"];
    const text = JSON.stringify(values);
    expect(engine.roundtripJson(text)).toBe(text);
    expect(engine.roundtripJson(text, { indent: 2 })).toBe(JSON.stringify(values, null, 2));
  });

  it("refuses what JSON.parse refuses, saying where", () => {
    const cases: [string, RegExp][] = [
      ["[1,2,]", /^Trailing comma is not allowed in JSON at line 1, column 6$/],
      ['{\n  "a": 01\n}', /^Numbers cannot have leading zeros at line 2, column 8$/],
      ["", /^Unexpected end of JSON input at line 1, column 1$/],
      ["[NaN]", /^NaN is not a JSON value at line 1, column 2$/],
    ];
    for (const [text, message] of cases) {
      expect(() => JSON.parse(text)).toThrow();
      let error: unknown;
      try {
        engine.roundtripJson(text);
      } catch (e) {
        error = e;
      }
      expect(error).toBeInstanceOf(EngineError);
      expect((error as EngineError).message).toMatch(message);
      expect((error as EngineError).command).toBe("json.roundtrip");
    }
    expect(() => engine.call("no.such.command")).toThrow(/Unknown engine command "no.such.command"/);
  });

  it("refuses an input too large to hold, and stays usable", () => {
    const huge = "[" + "0,".repeat(135_000_000) + "0]";
    expect(() => engine.roundtripJson(huge)).toThrow(/too large for the engine/);
    expect(engine.roundtripJson("[1]")).toBe("[1]");
  });

  it("handles documents larger than its initial memory, and non-ASCII input", () => {
    const layers = Array.from({ length: 40000 }, (_, i) => ({ ind: i, nm: `Calque ${i} — é😀`, ks: { p: { a: 0, k: [i / 7, -i, 0] } } }));
    const text = JSON.stringify({ v: "5.12.2", layers });
    expect(text.length).toBeGreaterThan(3_000_000);
    expect(engine.roundtripJson(text)).toBe(text);
    engine.releaseResult();
    expect(engine.roundtripJson('{"after":true}')).toBe('{"after":true}');
  });
});
