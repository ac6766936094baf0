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

/** The session: every step is followed by reading the document back. */
function session(text: string): Step[] {
  const steps: Step[] = [
    { command: "setClock", input: { now: 1000 } },
    { command: "openDocumentText", input: { id: "replay", text } },
    { command: "selectAll", input: {} },
    { command: "changeLayer", input: { id: 1, edits: [{ path: ["nm"], value: "Renamed" }] } },
    { command: "changeLayer", input: { id: 1, edits: [{ path: ["ks", "o", "k"], value: 40 }], mergeKey: "prop:1:o" } },
    { command: "changeLayer", input: { id: 1, edits: [{ path: ["ks", "o", "k"], value: 30 }], mergeKey: "prop:1:o" } },
    { command: "setClock", input: { now: 5000 } },
    { command: "changeLayer", input: { id: 2, edits: [{ path: ["hd"], value: true }] } },
    { command: "newProject", input: { id: "second", name: "Second" } },
    { command: "switchProject", input: { id: "replay" } },
  ];
  for (let i = 0; i < 4; i += 1) steps.push({ command: "undo", input: {} });
  for (let i = 0; i < 4; i += 1) steps.push({ command: "redo", input: {} });
  return steps.flatMap((step) => [step, { command: "documentText", input: {} }]);
}

describe.skipIf(!existsSync(sample) || !existsSync(runner))("a replayed editing session", () => {
  it("gives the same answers and documents natively and in WebAssembly", async () => {
    const steps = session(readFileSync(sample, "utf8"));
    const work = mkdtempSync(path.join(tmpdir(), "qm-replay-"));
    const batch = path.join(work, "batch.json");
    writeFileSync(batch, JSON.stringify(steps.map((s) => ({ command: s.command, input: JSON.stringify(s.input) }))));
    const native = JSON.parse(execFileSync(runner, ["batch", batch], { maxBuffer: 1 << 30 }).toString("utf8")) as { ok: boolean; output?: string; error?: string }[];

    const engine = await createEngineForNode();
    steps.forEach((step, i) => {
      let wasm: string;
      try {
        wasm = engine.call(step.command, JSON.stringify(step.input));
      } catch (error) {
        wasm = `error: ${(error as Error).message}`;
      }
      const expected = native[i].ok ? native[i].output : `error: ${JSON.parse(native[i].error ?? "{}").message}`;
      expect(wasm, `step ${i}: ${step.command}`).toBe(expected);
    });
    // The session did edit and came back: the last redo restored the edited document.
    const texts = native.filter((_, i) => steps[i].command === "documentText").map((r) => r.output);
    expect(new Set(texts).size).toBeGreaterThan(2);
  });
});
