// valueAtFrame on eased, spatial and path properties and hitTest on a
// 2,000-vertex path, per evaluation: natively (the command table through
// qm-engine-run), in WebAssembly under Node, and in plain JavaScript (the
// reference.mjs evaluation) in the same run. Each call carries many frames or
// points so the JSON in and out is a small part; every side parses its input
// and writes its output. "x JS" = JavaScript's time / the engine's time.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadWasmEngine } from '../../engine/wasm/tests/wasm-engine.mjs';
import { msPerCall } from '../timing.mjs';
import { hitTestPath, pathAtFrame, valueAtFrame } from './reference.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const runner = process.env.QM_ENGINE_RUN ?? join(root, 'build/bin/qm-engine-run');
const wasmDir = process.env.QM_WASM_BIN_DIR ?? join(root, 'build/wasm/bin');
const seconds = Number(process.env.QM_BENCH_SECONDS ?? 0.6);
for (const [what, path] of [['native runner', runner], ['WebAssembly build', join(wasmDir, 'engine.wasm')]]) {
  if (!existsSync(path)) {
    console.error(`bench/engine-anim: no ${what} at ${path} (run ./dev build)`);
    process.exit(1);
  }
}

const frames = Array.from({ length: 2000 }, (_, i) => (i * 120) / 2000 - 5);
const ease = (x1, y1, x2, y2, n) => ({ o: { x: Array(n).fill(x1), y: Array(n).fill(y1) }, i: { x: Array(n).fill(x2), y: Array(n).fill(y2) } });
const eased = { a: 1, k: [
  { t: 0, s: [0, 10, 100], ...ease(0.42, 0, 0.58, 1, 3) }, { t: 20, s: [100, -20, 50], ...ease(0.333, 0, 0.667, 1, 3) },
  { t: 45, s: [30, 40, 0], ...ease(0.2, 0.8, 0.3, 1.2, 3) }, { t: 70, s: [30, 40, 0], h: 1 }, { t: 90, s: [-50, 0, 20], ...ease(0, 0, 0.58, 1, 3) },
  { t: 110, s: [0, 0, 0] }] };
const spatial = { a: 1, k: [
  { t: 0, s: [0, 0, 0], to: [60, 0, 0], ti: [0, -60, 0], ...ease(0.333, 0, 0.667, 1, 1) },
  { t: 40, s: [100, 100, 0], to: [-30, 40, 0], ti: [50, 10, 0], ...ease(0.42, 0, 1, 1, 1) },
  { t: 80, s: [-40, 220, 0], to: [0, 0, 0], ti: [0, 0, 0], ...ease(0, 0, 1, 1, 1) }, { t: 110, s: [0, 0, 0] }] };
const ring = (n, r, wobble) => {
  const v = [], i = [], o = [];
  for (let k = 0; k < n; k++) {
    const a = (k / n) * 2 * Math.PI, rr = r + wobble * Math.sin(5 * a);
    v.push([Math.cos(a) * rr, Math.sin(a) * rr]);
    i.push([Math.sin(a) * 4, -Math.cos(a) * 4]);
    o.push([-Math.sin(a) * 4, Math.cos(a) * 4]);
  }
  return { i, o, v, c: true };
};
const pathProp = { a: 1, k: [
  { t: 0, s: [ring(64, 100, 0)], ...ease(0.42, 0, 0.58, 1, 1) }, { t: 50, s: [ring(64, 80, 20)], ...ease(0.333, 0, 0.667, 1, 1) },
  { t: 100, s: [ring(64, 120, -10)] }] };
const pathFrames = frames.slice(0, 200);
const big = ring(2000, 300, 40);
const geometry = { type: 'path', center: { x: 0, y: 0 }, size: { x: 700, y: 700 }, path: big, strokeRadius: 2,
  transform: { position: { x: 400, y: 400 }, anchor: { x: 0, y: 0 }, scale: { x: 1.25, y: 1.25 }, rotation: 20 } };
const points = Array.from({ length: 200 }, (_, k) => ({ x: 400 + 420 * Math.cos(k * 2.39996) * Math.sqrt((k + 0.5) / 200), y: 400 + 420 * Math.sin(k * 2.39996) * Math.sqrt((k + 0.5) / 200) }));

const cases = [
  { name: 'valueAtFrame, eased (3 dims)', command: 'keyframes.valueAtFrames', input: { property: eased, frames }, per: frames.length,
    js: (text) => { const i = JSON.parse(text); return JSON.stringify(i.frames.map((f) => valueAtFrame(i.property, f))); } },
  { name: 'valueAtFrame, spatial', command: 'keyframes.valueAtFrames', input: { property: spatial, frames }, per: frames.length,
    js: (text) => { const i = JSON.parse(text); return JSON.stringify(i.frames.map((f) => valueAtFrame(i.property, f))); } },
  { name: 'valueAtFrame, path (64 vertices)', command: 'paths.pathAtFrames', input: { property: pathProp, frames: pathFrames }, per: pathFrames.length,
    js: (text) => { const i = JSON.parse(text); return JSON.stringify(i.frames.map((f) => pathAtFrame(i.property, f))); } },
  { name: 'hitTest, 2,000-vertex path', command: 'geometry.hitTestPoints', input: { geometry, points }, per: points.length,
    js: (text) => { const i = JSON.parse(text); return JSON.stringify(i.points.map((p) => hitTestPath(i.geometry, p))); } },
];

const time = (fn) => msPerCall(fn, seconds);

// Same results within rounding (the two sides may order a few operations
// differently); booleans exactly.
function close(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a));
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, k) => close(x, b[k]));
  if (a && b && typeof a === 'object' && typeof b === 'object') return Object.keys(a).length === Object.keys(b).length && Object.keys(a).every((k) => close(a[k], b[k]));
  return a === b;
}

const wasm = await loadWasmEngine(wasmDir);
const work = mkdtempSync(join(tmpdir(), 'qm-bench-anim-'));
const us = (ms, per) => ((ms * 1000) / per).toFixed(3).padStart(9);
const ratio = (r) => `${r.toFixed(2)}x`.padStart(7);
console.log(`engine-anim: ${seconds}s per measurement, microseconds per evaluated frame or point; "x JS" = plain JavaScript's time / the engine's`);
console.log(`${'case'.padEnd(34)}${'JS us'.padStart(9)}${'native'.padStart(10)}${'x JS'.padStart(7)}${'wasm'.padStart(10)}${'x JS'.padStart(7)}${'wasm JSON'.padStart(11)}`);
let failed = false;
try {
  for (const c of cases) {
    const text = JSON.stringify(c.input);
    const w = wasm.call(c.command, text);
    if (!w.ok || !close(JSON.parse(w.text), JSON.parse(c.js(text)))) {
      console.error(`bench/engine-anim: ${c.name}: the engine and the JavaScript reference disagree${w.ok ? '' : `: ${w.text}`}`);
      failed = true;
      continue;
    }
    const file = join(work, 'input.json');
    writeFileSync(file, text);
    const js = time(() => c.js(text));
    const native = JSON.parse(execFileSync(runner, ['bench', c.command, file, String(seconds)]).toString()).msPerCall;
    const wt = time(() => wasm.call(c.command, text));
    // How much of the WebAssembly time is reading and writing the result's
    // JSON alone (the same text through json.roundtrip).
    const wj = time(() => wasm.call('json.roundtrip', w.text));
    console.log(`${c.name.padEnd(34)}${us(js, c.per)} ${us(native, c.per)}${ratio(js / native)} ${us(wt, c.per)}${ratio(js / wt)} ${us(wj, c.per)}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
