// Parse and write the largest corpus files natively, in WebAssembly (under
// Node, through the same calling convention as the page) and with Node's own
// JSON.parse + JSON.stringify, in one run; then the one-layer edit in a 5- and
// a 5,000-layer document. Prints times and ratios (higher is better for the
// engine: "x Node" is Node's time divided by the engine's). Without the corpus
// (QM_CORPUS_DIR says where it is) only the edit part runs.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { corpusAbsence, corpusDir, corpusFiles, corpusPresent } from '../../engine/testing/public_corpus.mjs';
import { loadWasmEngine } from '../../engine/wasm/tests/wasm-engine.mjs';
import { msPerCall } from '../timing.mjs';
import { steps } from './steps.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const runner = process.env.QM_ENGINE_RUN ?? join(root, 'build/bin/qm-engine-run');
const editBench = process.env.QM_EDIT_BENCH ?? join(root, 'build/bin/qm-engine-json-edit-bench');
const wasmDir = process.env.QM_WASM_BIN_DIR ?? join(root, 'build/wasm/bin');
const corpus = corpusDir();
const seconds = Number(process.env.QM_BENCH_SECONDS ?? 0.6);

for (const [what, path] of [['native runner', runner], ['edit benchmark', editBench], ['WebAssembly build', join(wasmDir, 'engine.wasm')]]) {
  if (!existsSync(path)) {
    console.error(`bench/engine-json: no ${what} at ${path} (run ./dev build)`);
    process.exit(1);
  }
}

// The four largest distinct files.
const seen = new Set();
const largest = corpusFiles(corpus)
  .map((p) => ({ p, size: statSync(p).size }))
  .sort((a, b) => b.size - a.size)
  .filter(({ p, size }) => !seen.has(basename(p) + size) && seen.add(basename(p) + size))
  .slice(0, 4);

const timeJs = (fn) => msPerCall(fn, seconds);

function timeNative(command, file) {
  const out = execFileSync(runner, ['bench', command, file, String(seconds)]).toString();
  return JSON.parse(out).msPerCall;
}

const wasm = await loadWasmEngine(wasmDir);
const fmt = (ms) => ms.toFixed(2).padStart(8);
const ratio = (r) => `${r.toFixed(2)}x`.padStart(7);

// Parse and write of the largest corpus files against Node's own JSON.
function parseAndWrite() {
  console.log(`engine-json: ${seconds}s per measurement; "x Node" = Node's time / the engine's time (goal: native >= 2x, WebAssembly >= 1x)`);
  console.log(`${'step'.padEnd(26)}${'file'.padEnd(30)}${'Node ms'.padStart(8)}${'native'.padStart(9)}${'x Node'.padStart(8)}${'wasm'.padStart(9)}${'x Node'.padStart(8)}`);
  const totals = { node: 0, native: 0, wasm: 0 };
  for (const step of steps) {
    for (const { p } of largest) {
      const text = readFileSync(p, 'utf8');
      const expected = step.reference(text);
      const check = wasm.call(step.command, text);
      if (!check.ok || check.text !== expected) {
        console.error(`bench/engine-json: ${step.command} on ${p} does not match its JavaScript reference`);
        process.exit(1);
      }
      const node = timeJs(() => step.reference(text));
      const native = timeNative(step.command, p);
      const w = timeJs(() => wasm.call(step.command, text));
      totals.node += node;
      totals.native += native;
      totals.wasm += w;
      const label = `${basename(dirname(p))}/${basename(p)} ${(statSync(p).size / 1e6).toFixed(1)}MB`;
      console.log(`${step.name.padEnd(26)}${label.padEnd(30)}${fmt(node)} ${fmt(native)}${ratio(node / native)} ${fmt(w)}${ratio(node / w)}`);
    }
  }
  console.log(`${'all'.padEnd(56)}${fmt(totals.node)} ${fmt(totals.native)}${ratio(totals.node / totals.native)} ${fmt(totals.wasm)}${ratio(totals.node / totals.wasm)}`);
}

if (corpusPresent(corpus)) parseAndWrite();
else console.log(`engine-json: parse and write skipped: ${corpusAbsence(corpus)}`);

const edits = execFileSync(editBench, [String(Math.max(seconds, 0.5))]).toString().trim().split('\n').map((l) => JSON.parse(l));
const small = edits.find((e) => e.layers === 5);
const big = edits.find((e) => e.layers === 5000);
console.log(`one-layer edit (native): 5 layers ${small.nsPerEdit.toFixed(0)} ns, 5,000 layers ${big.nsPerEdit.toFixed(0)} ns, ratio ${(big.nsPerEdit / small.nsPerEdit).toFixed(2)} (goal <= 1.5)`);
