// One editing session replayed through the WebAssembly module under Node and
// through the native engine: after every step the answers and the document
// text must be the same, byte for byte.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { createEngineForNode } from "./node";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const runner = process.env.QM_ENGINE_RUN ?? path.join(root, "build/bin/qm-engine-run");
const corpus = process.env.QM_CORPUS_DIR ?? path.join(root, "../shared/corpus");
const sample = path.join(corpus, "lac-tests/bm_complex.json");

type Step = { command: string; input: unknown };
type Call = (command: string, input: unknown) => Record<string, unknown>;

/**
 * The session, decided while it runs in WebAssembly (later steps use the ids
 * earlier ones answered); every step is followed by reading the document back.
 */
function session(text: string, call: Call): Step[] {
  const steps: Step[] = [];
  const run = (command: string, input: unknown = {}) => {
    steps.push({ command, input }, { command: "documentText", input: {} });
    return call(command, input);
  };
  run("setClock", { now: 1000 });
  run("openDocumentText", { id: "replay", text });
  const nullId = run("addNullLayer").id as number;
  const copy = run("duplicateLayer", { id: 13 }).id as number;
  const group = run("groupSelection", { ids: [copy], name: "Backdrop group" }).id as number;
  run("setLayerParent", { id: nullId, parent: group });
  run("moveLayerTo", { id: nullId, target: 13, placement: "after" });
  // Keys: two opacity keys on the background, eased, one moved.
  run("selectLayer", { id: 13 });
  run("setFrame", { frame: 10 });
  run("updateProp", { key: "o", component: 0, value: 100 });
  run("toggleKey", { key: "o" });
  run("setFrame", { frame: 40 });
  run("updateProp", { key: "o", component: 0, value: 30 });
  run("applyEasingPreset", { preset: "easeInOut" });
  run("moveKey", { prop: "ks.o", from: 40, to: 52, layerId: 13 });
  run("setClock", { now: 1500 });
  run("updateProp", { key: "r", component: 0, value: 15 });
  run("setClock", { now: 1900 });
  run("updateProp", { key: "r", component: 0, value: 20 }); // merged with the one before
  // A path drawn with the pen, then a vertex inserted.
  run("startDrawing");
  run("setDraftPath", { path: { v: [[100, 100], [400, 120], [260, 380]], i: [[0, 0], [0, 0], [0, 0]], o: [[0, 0], [0, 0], [0, 0]], c: false } });
  const pen = run("finishDrawing", { closed: true }).layerId as number;
  run("selectLayer", { id: pen });
  run("chooseTool", { tool: "node" });
  run("editPathTopology", { op: "insert", index: 0 });
  run("chooseTool", { tool: "select" });
  // Precompose the background, edit inside, come back.
  const { layerId: precomp } = run("precomposeSelection", { ids: [13], name: "Background" }) as { layerId: number };
  run("enterPrecomp", { id: precomp });
  run("selectAll");
  run("changeLayer", { id: 13, edits: [{ path: ["nm"], value: "Inside" }] });
  run("exitComp");
  run("setClock", { now: 9000 });
  for (let i = 0; i < 12; i += 1) run("undo");
  for (let i = 0; i < 12; i += 1) run("redo");
  return steps;
}

describe.skipIf(!existsSync(sample) || !existsSync(runner))("a replayed editing session", () => {
  it("gives the same answers and documents natively and in WebAssembly", async () => {
    const engine = await createEngineForNode();
    const steps = session(readFileSync(sample, "utf8"), (command, input) => {
      const answer = JSON.parse(engine.call(command, JSON.stringify(input))) as Record<string, unknown>;
      expect(answer.refused, `${command} was refused`).toBeUndefined();
      return answer;
    });
    const work = mkdtempSync(path.join(tmpdir(), "qm-replay-"));
    const batch = path.join(work, "batch.json");
    writeFileSync(batch, JSON.stringify(steps.map((s) => ({ command: s.command, input: JSON.stringify(s.input) }))));
    const native = JSON.parse(execFileSync(runner, ["batch", batch], { maxBuffer: 1 << 30 }).toString("utf8")) as { ok: boolean; output?: string; error?: string }[];

    const replayed = await createEngineForNode();
    steps.forEach((step, i) => {
      let wasm: string;
      try {
        wasm = replayed.call(step.command, JSON.stringify(step.input));
      } catch (error) {
        wasm = `error: ${(error as Error).message}`;
      }
      const expected = native[i].ok ? native[i].output : `error: ${JSON.parse(native[i].error ?? "{}").message}`;
      expect(wasm, `step ${i}: ${step.command}`).toBe(expected);
    });
    // Twelve undos went back through twelve different documents, and twelve redos came forward again.
    const texts = native.filter((_, i) => steps[i].command === "documentText").map((r) => r.output);
    const edited = texts[texts.length - 25];
    const undone = texts.slice(-24, -12);
    expect(new Set([edited, ...undone]).size).toBe(13);
    expect(texts.at(-1)).toBe(edited);
  });
});
