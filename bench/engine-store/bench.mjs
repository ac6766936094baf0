// The engine instance's costs, measured through the WebAssembly module under
// Node (the page's calling convention) and natively (qm-engine-store-bench,
// the same command list timed per step), in one run:
//   1. one-layer actions and queries in a 5- and a 5,000-layer document, and
//      the stateless whole-document boundary they replace;
//   2. a replayed editing session against a plain JavaScript store that
//      copies with spreads and keeps whole documents in its history;
//   3. what 50 undo steps of one-layer edits add to a 5 MB document.
// Prints ratios; exits non-zero only when the bench cannot run.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadWasmEngine } from '../../engine/wasm/tests/wasm-engine.mjs';
import { msPerCall } from '../timing.mjs';
import { document } from './document.mjs';
import { JsStore } from './js-store.mjs';
import { EDITED_LAYERS, PHASES, engineList, sessionActions } from './session.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const runner = process.env.QM_ENGINE_RUN ?? join(root, 'build/bin/qm-engine-run');
const storeBench = process.env.QM_STORE_BENCH ?? join(root, 'build/bin/qm-engine-store-bench');
const unpooledBench = process.env.QM_STORE_BENCH_UNPOOLED ?? join(root, 'build/bin/qm-engine-store-bench-unpooled');
const wasmDir = process.env.QM_WASM_BIN_DIR ?? join(root, 'build/wasm/bin');
const seconds = Number(process.env.QM_BENCH_SECONDS ?? 0.5);
const SMALL = 5;
const LARGE = 5000;
const MEMORY_LAYERS = 9000; // about 5 MB
const HISTORY_EDITS = 50;
const SESSIONS = 4;

for (const [what, path] of [['native runner', runner], ['store benchmark', storeBench], ['unpooled store benchmark', unpooledBench], ['WebAssembly build', join(wasmDir, 'engine.wasm')]]) {
  if (!existsSync(path)) {
    console.error(`bench/engine-store: no ${what} at ${path} (run ./dev build)`);
    process.exit(1);
  }
}

const work = mkdtempSync(join(tmpdir(), 'qm-bench-store-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

function fail(message) {
  console.error(`bench/engine-store: ${message}`);
  process.exit(1);
}

function must(answer, what) {
  if (!answer.ok) fail(`${what} failed: ${answer.text.slice(0, 300)}`);
  return answer.text;
}

// Runs [{command, input, heap?, output?}] natively on one instance.
function runNative(list, program = storeBench, env = process.env) {
  const file = join(work, 'list.json');
  writeFileSync(file, JSON.stringify(list.map(({ command, input, heap, output }) => ({ command, input, heap, output }))));
  const results = JSON.parse(execFileSync(program, [file], { maxBuffer: 1 << 28, env }).toString());
  results.forEach((r, i) => {
    if (!r.ok) fail(`native ${list[i].command} failed: ${r.error.slice(0, 300)}`);
  });
  return results;
}

function nativeMsPerCall(command, input) {
  const file = join(work, 'input.json');
  writeFileSync(file, input);
  return JSON.parse(execFileSync(runner, ['bench', command, file, String(seconds)]).toString()).msPerCall;
}

const now = () => process.hrtime.bigint();
const ms = (ns) => Number(ns) / 1e6;
const openInput = (id, text) => JSON.stringify({ id, text });
const moveInput = (id, k) => `{"id":${id},"edits":[{"path":["ks","p","k"],"value":[${(k % 400) + 1},${(k % 300) + 1},0]}]}`;

// ---------------------------------------------------------------- 1. one layer

// Each round: an edit, the first `layer` query after it (queries are memoised
// per revision), the undo. Then a streak of edits with no undo between them.
const ROUNDS_WARM = 300;

async function oneLayerWasm(layers, text) {
  const id = Math.ceil(layers / 2);
  const engine = await loadWasmEngine(wasmDir);
  must(engine.call('openDocumentText', openInput('doc', text)), 'openDocumentText');
  const layerInput = `{"id":${id}}`;
  const round = (k, t) => {
    const a = now();
    const changed = JSON.parse(must(engine.call('changeLayer', moveInput(id, k)), 'changeLayer')).changed;
    const b = now();
    must(engine.call('layer', layerInput), 'layer');
    const c = now();
    must(engine.call('undo', '{}'), 'undo');
    const d = now();
    if (!changed) fail('changeLayer changed nothing');
    t.change += b - a;
    t.query += c - b;
    t.undo += d - c;
  };
  const warm = { change: 0n, query: 0n, undo: 0n };
  for (let k = 0; k < ROUNDS_WARM; k++) round(k, warm);
  const t = { change: 0n, query: 0n, undo: 0n };
  let rounds = 0;
  const start = now();
  while (rounds < 200 || ms(now() - start) < seconds * 1000) round(ROUNDS_WARM + rounds++, t);
  let k = ROUNDS_WARM + rounds;
  const streak = msPerCall(() => must(engine.call('changeLayer', moveInput(id, k++)), 'changeLayer'), seconds);
  // The stateless boundary: the whole document in, a one-layer answer out.
  const statelessInput = `{"project":${text},"id":${id}}`;
  const stateless = msPerCall(() => must(engine.call('model.layerWithDescendants', statelessInput), 'model.layerWithDescendants'), seconds);
  // The whole layer list once, after an edit (the page's `layers` signal).
  must(engine.call('changeLayer', moveInput(id, k++)), 'changeLayer');
  const a = now();
  const list = JSON.parse(must(engine.call('layers', '{}'), 'layers'));
  const listMs = ms(now() - a);
  if (list.length !== layers) fail(`layers answered ${list.length} layers, not ${layers}`);
  return {
    change: ms(t.change) / rounds,
    query: ms(t.query) / rounds,
    undo: ms(t.undo) / rounds,
    streak,
    stateless,
    list: listMs,
  };
}

function oneLayerNative(layers, text) {
  const id = Math.ceil(layers / 2);
  const rounds = layers === SMALL ? 3000 : 1500;
  const streak = 1000;
  const list = [{ command: 'openDocumentText', input: openInput('doc', text) }];
  for (let k = 0; k < rounds; k++)
    list.push({ command: 'changeLayer', input: moveInput(id, k) }, { command: 'layer', input: `{"id":${id}}` }, { command: 'undo', input: '{}' });
  for (let k = 0; k < streak; k++) list.push({ command: 'changeLayer', input: moveInput(id, rounds + k) });
  list.push({ command: 'changeLayer', input: moveInput(id, rounds + streak) }, { command: 'layers', input: '{}' });
  const r = runNative(list);
  const sum = (from, to, step) => {
    let s = 0;
    let n = 0;
    for (let i = from; i < to; i += step, n++) s += r[i].ms;
    return s / n;
  };
  const first = 1 + 3 * 100; // the first 100 rounds warm up
  const end = 1 + 3 * rounds;
  return {
    change: sum(first, end, 3),
    query: sum(first + 1, end, 3),
    undo: sum(first + 2, end, 3),
    streak: sum(end + 100, end + streak, 1),
    stateless: nativeMsPerCall('model.layerWithDescendants', `{"project":${text},"id":${id}}`),
    list: r[r.length - 1].ms,
  };
}

// ---------------------------------------------------------------- 2. session

function sessionWasm(list) {
  return loadWasmEngine(wasmDir).then((engine) => {
    const sums = [];
    for (const step of list) {
      const a = now();
      // The store facade parses every answer.
      JSON.parse(must(engine.call(step.command, step.input), step.command));
      const t = ms(now() - a);
      if (step.repeat === undefined) continue;
      (sums[step.repeat] ??= {})[step.phase] = (sums[step.repeat][step.phase] ?? 0) + t;
    }
    return sums;
  });
}

function sessionNative(list) {
  const r = runNative(list);
  const sums = [];
  list.forEach((step, i) => {
    if (step.repeat === undefined) return;
    (sums[step.repeat] ??= {})[step.phase] = (sums[step.repeat][step.phase] ?? 0) + r[i].ms;
  });
  return sums;
}

function sessionJs(text, layers, repeats) {
  const store = new JsStore();
  const sums = [];
  for (let r = 0; r < repeats; r++) {
    const id = `session-${r}`;
    const steps = sessionActions(id, text, layers);
    sums[r] = {};
    for (const phase of PHASES) {
      const mine = steps.filter((s) => s.phase === phase);
      const a = now();
      for (const s of mine) store[s.command](s.input);
      sums[r][phase] = ms(now() - a);
    }
    store.closeProject({ id });
  }
  return sums;
}

// The fastest repeat of each phase.
function best(sums) {
  const out = {};
  for (const phase of PHASES) out[phase] = Math.min(...sums.map((s) => s[phase]));
  return out;
}

// One session through the engine and the JavaScript store; both must end
// with the same layers and the same number of undo steps.
async function checkSession(text, layers) {
  const engine = await loadWasmEngine(wasmDir);
  const store = new JsStore();
  must(engine.call('setClock', '{"now":1000}'), 'setClock');
  for (const s of sessionActions('check', text, layers)) {
    must(engine.call(s.command, JSON.stringify(s.input)), s.command);
    store[s.command](s.input);
  }
  const state = JSON.parse(must(engine.call('state', '{}'), 'state'));
  if (state.undoSteps !== store.undoSteps()) fail(`session: the engine has ${state.undoSteps} undo steps, the JavaScript store ${store.undoSteps()}`);
  for (let i = 0; i < EDITED_LAYERS; i++) {
    const id = 1 + ((i * 7919) % layers);
    const mine = JSON.parse(must(engine.call('layer', `{"id":${id}}`), 'layer')).layer;
    const theirs = store.layer(id);
    for (const pick of [(l) => l.nm, (l) => l.ks.p.k, (l) => l.ks.o.k, (l) => l.shapes[0].it[1].c.k]) {
      if (JSON.stringify(pick(mine)) !== JSON.stringify(pick(theirs))) fail(`session: layer ${id} differs between the engine and the JavaScript store`);
    }
  }
}

// ---------------------------------------------------------------- 3. history memory

// Open, warm up (edits undone again, queries), then 50 one-layer edits on
// distinct layers, each its own undo step.
function memoryList(text, layers) {
  const list = [{ command: 'revisions', input: '{}', heap: true, mark: 'empty' }];
  list.push({ command: 'openDocumentText', input: openInput('doc', text), heap: true, mark: 'opened' });
  for (let k = 0; k < 5; k++) {
    const id = 1 + ((k * 104729) % layers);
    list.push({ command: 'changeLayer', input: moveInput(id, k) }, { command: 'layer', input: `{"id":${id}}` }, { command: 'undo', input: '{}' });
  }
  list.push({ command: 'state', input: '{}' }, { command: 'revisions', input: '{}', heap: true, mark: 'before' });
  for (let k = 0; k < HISTORY_EDITS; k++) list.push({ command: 'changeLayer', input: moveInput(1 + ((k * 7919) % layers), 1000 + k) });
  list.push({ command: 'revisions', input: '{}', heap: true, mark: 'after' }, { command: 'state', input: '{}', output: true, mark: 'state' });
  return list;
}

// Counted with the value's node pool off (each node its own allocation) and
// without the allocator's per-thread cache, whose free chunks would count as in use.
function memoryNative(list) {
  const r = runNative(list, unpooledBench, { ...process.env, GLIBC_TUNABLES: 'glibc.malloc.tcache_count=0' });
  const at = (mark) => r[list.findIndex((s) => s.mark === mark)];
  const steps = JSON.parse(at('state').output).undoSteps;
  if (steps !== HISTORY_EDITS) fail(`history: ${steps} undo steps natively, expected ${HISTORY_EDITS}`);
  return { empty: at('empty').heap, opened: at('opened').heap, before: at('before').heap, after: at('after').heap };
}

async function memoryWasm(list) {
  const engine = await loadWasmEngine(wasmDir);
  const marks = {};
  for (const step of list) {
    const text = must(engine.call(step.command, step.input), step.command);
    if (step.mark) marks[step.mark] = step.mark === 'state' ? JSON.parse(text).undoSteps : engine.memoryBytes();
  }
  if (marks.state !== HISTORY_EDITS) fail(`history: ${marks.state} undo steps in WebAssembly, expected ${HISTORY_EDITS}`);
  return marks;
}

// ---------------------------------------------------------------- run and print

const pad = (s, n) => String(s).padStart(n);
const f3 = (v) => v.toFixed(v < 1 ? 4 : v < 100 ? 2 : 0);
const x = (v) => `${v.toFixed(v < 0.1 ? 3 : 2)}x`;
const texts = { [SMALL]: JSON.stringify(document(SMALL)), [LARGE]: JSON.stringify(document(LARGE)) };
const mb = (bytes) => `${(bytes / 1e6).toFixed(2)} MB`;

console.log(`engine-store: ${seconds}s per measurement; documents of ${SMALL} and ${LARGE} shape layers (${mb(texts[LARGE].length)})`);
console.log('');
console.log(`1. One layer, milliseconds per call; "5000/5" = the cost in the 5,000-layer document / in the 5-layer one (goal <= 1.5)`);
const w = { [SMALL]: await oneLayerWasm(SMALL, texts[SMALL]), [LARGE]: await oneLayerWasm(LARGE, texts[LARGE]) };
const n = { [SMALL]: oneLayerNative(SMALL, texts[SMALL]), [LARGE]: oneLayerNative(LARGE, texts[LARGE]) };
console.log(`${'call'.padEnd(44)}${pad('wasm 5', 10)}${pad('wasm 5000', 11)}${pad('5000/5', 9)}${pad('native 5', 10)}${pad('nat. 5000', 11)}${pad('5000/5', 9)}`);
const rows = [
  ['changeLayer, right after an undo', 'change'],
  ['undo', 'undo'],
  ['layer {id}, first after an edit', 'query'],
  ['changeLayer, in a streak (no undo between)', 'streak'],
  ['model.layerWithDescendants (stateless)', 'stateless'],
];
for (const [label, key] of rows) {
  const a = w[SMALL][key], b = w[LARGE][key], c = n[SMALL][key], d = n[LARGE][key];
  console.log(`${label.padEnd(44)}${pad(f3(a), 10)}${pad(f3(b), 11)}${pad(x(b / a), 9)}${pad(f3(c), 10)}${pad(f3(d), 11)}${pad(x(d / c), 9)}`);
}
{
  // A whole-list query grows with the list; per layer it should not.
  const per = (r, layers) => r.list / layers;
  console.log(`${'layers (whole list, once, after an edit)'.padEnd(44)}${pad(f3(w[SMALL].list), 10)}${pad(f3(w[LARGE].list), 11)}${pad(x(per(w[LARGE], LARGE) / per(w[SMALL], SMALL)), 9)}${pad(f3(n[SMALL].list), 10)}${pad(f3(n[LARGE].list), 11)}${pad(x(per(n[LARGE], LARGE) / per(n[SMALL], SMALL)), 9)}  (ratio per layer)`);
}
const pair = (r) => r.change + r.undo;
console.log(`goal: changeLayer + undo 5000/5 = ${x(pair(w[LARGE]) / pair(w[SMALL]))} wasm, ${x(pair(n[LARGE]) / pair(n[SMALL]))} native; layer {id} 5000/5 = ${x(w[LARGE].query / w[SMALL].query)} wasm, ${x(n[LARGE].query / n[SMALL].query)} native (goal <= 1.5x)`);
console.log(`the stateless boundary costs ${x(w[LARGE].stateless / w[LARGE].query)} the instance's layer {id} in the 5,000-layer document (wasm)`);

console.log('');
console.log(`2. Editing session (open, ${EDITED_LAYERS} layers selected and edited, undo x40, redo x40), fastest of ${SESSIONS}, ms; "x JS" = the JavaScript store's time / the engine's`);
console.log(`${'document'.padEnd(16)}${'phase'.padEnd(8)}${pad('JS', 9)}${pad('wasm', 9)}${pad('x JS', 8)}${pad('native', 9)}${pad('x JS', 8)}`);
for (const layers of [SMALL, LARGE]) {
  const text = texts[layers];
  await checkSession(text, layers);
  const list = engineList(text, layers, SESSIONS);
  const js = best(sessionJs(text, layers, SESSIONS));
  const wasm = best(await sessionWasm(list));
  const native = best(sessionNative(list));
  const total = (s, phases) => phases.reduce((a, p) => a + s[p], 0);
  const lines = [...PHASES.map((p) => [p, [p]]), ['edits', ['edit', 'undo', 'redo']], ['all', PHASES]];
  for (const [name, phases] of lines) {
    const j = total(js, phases), a = total(wasm, phases), b = total(native, phases);
    console.log(`${`${layers} layers`.padEnd(16)}${name.padEnd(8)}${pad(f3(j), 9)}${pad(f3(a), 9)}${pad(x(j / a), 8)}${pad(f3(b), 9)}${pad(x(j / b), 8)}`);
  }
}

console.log('');
const memText = JSON.stringify(document(MEMORY_LAYERS));
console.log(`3. History memory: ${HISTORY_EDITS} undo steps of one-layer edits on a ${MEMORY_LAYERS}-layer document (${mb(memText.length)} of JSON) (goal < 5 %)`);
{
  const list = memoryList(memText, MEMORY_LAYERS);
  const native = memoryNative(list);
  const wasm = await memoryWasm(list);
  const grown = native.after - native.before;
  const held = native.opened - native.empty;
  console.log(`native, bytes in use (each node its own allocation): the open document holds ${mb(held)}; ${HISTORY_EDITS} steps add ${(grown / 1e3).toFixed(1)} KB = ${((100 * grown) / memText.length).toFixed(2)} % of the JSON, ${((100 * grown) / held).toFixed(2)} % of the document in memory`);
  const wGrown = wasm.after - wasm.before;
  console.log(`wasm, linear memory: ${mb(wasm.before)} before, ${mb(wasm.after)} after: +${(wGrown / 1e3).toFixed(1)} KB = ${((100 * wGrown) / memText.length).toFixed(2)} % of the JSON (nodes come from 256 KB pool blocks, and what loading freed is reused first: a coarse view)`);
}
