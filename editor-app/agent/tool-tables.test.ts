// The tool tables of engine/agent/tests/tables run through the WebAssembly
// engine, the way the page calls it. The native test runs the same tables
// with the full report; this pass shows the page's build answers alike.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { createEngine, type Engine } from "../engine/engine";
import { engineWasmPath } from "../engine/node";

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type Step = { tool?: string; command?: string; input?: Json; sameMoment?: boolean };
type Case = Step & {
  name: string;
  fixture?: string;
  before?: Step[];
  error?: string;
  data?: Json;
  document?: Record<string, Json>;
  undoSteps?: number;
};
type Table = { fixtures: Record<string, Json>; cases: Case[] };

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const tablesDir = path.join(root, "engine/agent/tests/tables");
const tables = readdirSync(tablesDir)
  .filter((f) => f.endsWith(".json"))
  .sort()
  .map((f) => ({ file: f, table: JSON.parse(readFileSync(path.join(tablesDir, f), "utf8")) as Table }));

/** Where `actual` departs from `expected` (the tables' subset rules), or "". */
function mismatch(expected: Json, actual: Json | undefined, at: string): string {
  if (expected === "$absent")
    return actual === undefined ? "" : `${at}: expected absent, got ${JSON.stringify(actual)}`;
  if (actual === undefined) return `${at}: missing, expected ${JSON.stringify(expected)}`;
  if (expected === "$any") return "";
  const differ = `${at}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`;
  if (Array.isArray(expected)) {
    if (!Array.isArray(actual) || actual.length !== expected.length) return differ;
    for (let i = 0; i < expected.length; i += 1) {
      const inner = mismatch(expected[i], actual[i], `${at}/${i}`);
      if (inner) return inner;
    }
    return "";
  }
  if (expected !== null && typeof expected === "object") {
    if (actual === null || typeof actual !== "object" || Array.isArray(actual)) return differ;
    for (const [key, value] of Object.entries(expected)) {
      const inner = mismatch(value, Object.hasOwn(actual, key) ? actual[key] : undefined, `${at}/${key}`);
      if (inner) return inner;
    }
    return "";
  }
  if (typeof expected === "number" && typeof actual === "number") {
    return Math.abs(actual - expected) <= 1e-9 * Math.max(1, Math.abs(expected)) ? "" : differ;
  }
  return expected === actual ? "" : differ;
}

/** The value an RFC 6901 pointer names. */
function pointed(value: Json, pointer: string): Json | undefined {
  let at: Json | undefined = value;
  for (const raw of pointer.split("/").slice(1)) {
    const token = raw.replaceAll("~1", "/").replaceAll("~0", "~");
    if (Array.isArray(at)) at = /^\d+$/.test(token) ? at[Number(token)] : undefined;
    else if (at !== null && typeof at === "object") at = Object.hasOwn(at, token) ? at[token] : undefined;
    else return undefined;
  }
  return at;
}

function scoped(input: Json | undefined): Json {
  const out = { ...((input ?? {}) as Record<string, Json>) };
  if (!("projectId" in out)) out.projectId = "doc";
  else if (out.projectId === null) delete out.projectId;
  if (!("compPath" in out)) out.compPath = [];
  // A tool without scope fields.
  else if (out.compPath === null) delete out.compPath;
  return out;
}

describe("the tool tables through the WebAssembly engine", () => {
  let wasm: WebAssembly.Module;
  beforeAll(async () => {
    wasm = await WebAssembly.compile(readFileSync(engineWasmPath));
  });

  for (const { file, table } of tables) {
    it(file, async () => {
      for (const c of table.cases) {
        // A fresh engine per case: clipboards and history must not leak between rows.
        const engine: Engine = await createEngine({ wasmModule: wasm });
        let clock = 1000;
        const call = (command: string, input: Json = {}) =>
          JSON.parse(engine.call(command, JSON.stringify(input))) as Record<string, Json>;
        const tick = (step: Step) => {
          if (!step.sameMoment) clock += 10000;
          call("setClock", { now: clock });
        };
        const run = (step: Step) =>
          step.tool
            ? call("callTool", { name: step.tool, input: scoped(step.input) })
            : call(step.command ?? "", step.input ?? {});
        const undoSteps = () => call("state").undoSteps as number;
        const documentText = () => engine.call("documentText", "{}");
        const label = `${file}: ${c.name}`;

        call("setClock", { now: clock });
        call("createWorkspace", {
          activeId: "doc",
          documents: [{ id: "doc", project: table.fixtures[c.fixture ?? "default"] }],
        });
        for (const step of c.before ?? []) {
          tick(step);
          const answer = run(step);
          expect(answer.refused, `${label}: step ${JSON.stringify(step)}`).toBeUndefined();
          if (step.tool)
            expect(answer.ok, `${label}: step ${JSON.stringify(step)} -> ${JSON.stringify(answer)}`).toBe(true);
        }
        const before = documentText();
        const stepsBefore = undoSteps();
        tick(c);
        const answer = run(c) as { ok: boolean; data?: Json; error?: { code: string; message: string } };
        if (c.error !== undefined) {
          expect(answer.ok, `${label}: expected ${c.error}`).toBe(false);
          expect(`${answer.error?.code}: ${answer.error?.message}`, label).toBe(c.error);
          expect(documentText(), `${label}: a failed call changed the document`).toBe(before);
          expect(undoSteps(), `${label}: a failed call added an undo step`).toBe(stepsBefore);
          continue;
        }
        expect(answer.ok, `${label}: ${JSON.stringify(answer)}`).toBe(true);
        if (c.data !== undefined) expect(mismatch(c.data, answer.data, "data"), label).toBe("");
        if (c.document) {
          const doc = JSON.parse(documentText()) as Json;
          for (const [pointer, expected] of Object.entries(c.document))
            expect(mismatch(expected, pointed(doc, pointer), pointer), label).toBe("");
        }
        if (c.undoSteps !== undefined) expect(undoSteps() - stepsBefore, label).toBe(c.undoSteps);
      }
    });
  }
});
