// The translation tables are hand-written data, so they get the checks a compiler would give
// code: same keys as the English table, no lost placeholder, nothing left untranslated.

import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { formatMessage } from "./catalogue";

const here = path.dirname(fileURLToPath(import.meta.url));
const tablesDir = path.join(here, "tables");
const TRANSLATED = ["fr", "es", "ko", "ja", "de", "pt"] as const;

function readTable(code: string): { text: string; table: Record<string, unknown> } {
  const text = readFileSync(path.join(tablesDir, `${code}.json`), "utf8");
  return { text, table: JSON.parse(text) as Record<string, unknown> };
}

const english = readTable("en").table as Record<string, string>;
const keys = Object.keys(english);

function placeholders(text: string): string[] {
  return [...new Set(text.match(/\{\d+\}/g) ?? [])].sort();
}

/** A text the translator left in English, or copied by mistake: more than a word or two is
 *  never the same in another language (brand names, units and short technical words are). */
function looksUntranslated(value: string, englishText: string): boolean {
  if (value !== englishText) return false;
  const words = englishText.replace(/\{\d+\}/g, " ").trim().split(/\s+/).filter(Boolean);
  return words.length > 2;
}

describe("shipped tables", () => {
  it("ships exactly English plus the six translated languages", () => {
    const shipped = readdirSync(tablesDir)
      .filter((name) => name.endsWith(".json"))
      .map((name) => name.slice(0, -".json".length))
      .sort();
    expect(shipped).toEqual(["en", ...TRANSLATED].sort());
  });

  it("the English table is a flat object of non-empty strings whose placeholders match the keys", () => {
    expect(keys.length).toBeGreaterThan(0);
    for (const key of keys) {
      expect(typeof english[key], key).toBe("string");
      expect(english[key].trim(), key).not.toBe("");
      expect(placeholders(english[key]), key).toEqual(placeholders(key));
    }
  });
});

describe.each(TRANSLATED)("%s table", (code) => {
  const { text, table } = readTable(code);
  const entries = Object.entries(table);

  it("has exactly the English keys, in the same order", () => {
    expect(Object.keys(table)).toEqual(keys);
  });

  it("is written like the English table (two-space JSON, final newline)", () => {
    expect(text).toBe(`${JSON.stringify(table, null, 2)}\n`);
  });

  it("maps every key to a non-empty string", () => {
    const bad = entries.filter(([, value]) => typeof value !== "string" || value.trim() === "");
    expect(bad).toEqual([]);
  });

  it("uses exactly the placeholders of the English text", () => {
    const mismatched = entries
      .filter(([key, value]) => {
        const got = placeholders(String(value));
        const want = placeholders(english[key] ?? "");
        return got.join() !== want.join();
      })
      .map(([key, value]) => ({ key, english: english[key], value }));
    expect(mismatched).toEqual([]);
  });

  it("has no stray braces outside placeholders", () => {
    const stray = entries.filter(([, value]) => /[{}]/.test(String(value).replace(/\{\d+\}/g, "")));
    expect(stray).toEqual([]);
  });

  it("is translated rather than copied from English", () => {
    const copied = entries.filter(([key, value]) => looksUntranslated(String(value), english[key]));
    expect(copied).toEqual([]);
    const identical = entries.filter(([key, value]) => value === english[key]).length;
    expect(identical / keys.length).toBeLessThan(0.08);
  });
});

describe("scripts", () => {
  // A table filled with another language's texts would pass every check above.
  const scripts: Record<string, RegExp> = {
    ko: /[\uac00-\ud7af]/,
    ja: /[\u3040-\u30ff\u4e00-\u9fff]/,
  };
  it.each(Object.entries(scripts))("%s texts are written in their own script", (code, script) => {
    const { table } = readTable(code);
    const values = Object.values(table).map(String);
    const inScript = values.filter((value) => script.test(value)).length;
    expect(inScript / values.length).toBeGreaterThan(0.9);
  });

  it("no two tables are largely the same text", () => {
    const loaded = ["en", ...TRANSLATED].map((code) => [code, readTable(code).table] as const);
    for (const [i, [a, tableA]] of loaded.entries()) {
      for (const [b, tableB] of loaded.slice(i + 1)) {
        const same = keys.filter((key) => tableA[key] === tableB[key]).length;
        expect(same / keys.length, `${a} and ${b}`).toBeLessThan(0.2);
      }
    }
  });
});

// The engine fills the same texts into documents; it runs these very cases, so a change to
// either side's filling shows up as a failure on that side.
describe("placeholder filling shared with the engine", () => {
  const casesFile = path.join(here, "../../engine/i18n/tests/format_cases.json");
  const cases = JSON.parse(readFileSync(casesFile, "utf8")) as {
    text: string;
    values: unknown[];
    expected: string;
  }[];
  it("has cases to run", () => expect(cases.length).toBeGreaterThan(10));
  it.each(cases.map((c) => [c.text, c.values, c.expected] as const))(
    "%j with %j",
    (text, values, expected) => {
      expect(formatMessage(text, values)).toBe(expected);
    },
  );
});
