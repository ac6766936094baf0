// update_path_nodes moving 100 of the 2,000 vertices of a shape path in
// composition space, one undoable edit per call: through the WebAssembly
// engine under Node (callTool, the page's calling convention) and as the same
// edit written in plain JavaScript on the document (reference.mjs), in one
// run. Both sides take the call's JSON text and answer JSON text; both keep
// every edit in their history. Prints the time per call and JavaScript's time
// over the engine's; exits non-zero only when the bench cannot run.
//   QM_BENCH_SECONDS   seconds per side (default 1)
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadWasmEngine } from '../../engine/wasm/tests/wasm-engine.mjs';
import { msPerCall } from '../timing.mjs';
import { JsPathStore, pathDocument } from './reference.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const wasmDir = process.env.QM_WASM_BIN_DIR ?? join(root, 'build/wasm/bin');
const seconds = Number(process.env.QM_BENCH_SECONDS ?? 1);
if (!existsSync(join(wasmDir, 'engine.wasm'))) {
  console.error(`bench/agent-paths: no WebAssembly build at ${wasmDir} (run ./dev build)`);
  process.exit(1);
}

function fail(message) {
  console.error(`bench/agent-paths: ${message}`);
  process.exit(1);
}

const VERTICES = 2000;
const MOVED = 100;
// Call k moves every 20th vertex to a point that differs from call to call.
const callInput = (k, short) => {
  const nodes = [];
  for (let n = 0; n < MOVED; n++) {
    const a = ((n * 20) / VERTICES) * 2 * Math.PI;
    const r = 150 + ((k + n) % 7);
    const at = (x) => (short ? Math.round(x * 100) / 100 : x);
    nodes.push({ nodeIndex: n * 20, point: [at(256 + r * Math.cos(a)), at(256 + r * Math.sin(a))] });
  }
  return JSON.stringify({ projectId: 'doc', compPath: [], layerId: 1, coordinateSpace: 'composition', nodes });
};

// Both sides answer the same nodes for the same call.
const close = (a, b) => a.every((x, k) => Math.abs(x - b[k]) <= 1e-6);

async function measure(short) {
  const text = JSON.stringify(pathDocument(VERTICES, short));
  const inputs = Array.from({ length: 64 }, (_, k) => callInput(k, short));
  const engine = await loadWasmEngine(wasmDir);
  const opened = engine.call('openDocumentText', JSON.stringify({ id: 'doc', text }));
  if (!opened.ok) fail(`openDocumentText failed: ${opened.text.slice(0, 300)}`);
  const js = new JsPathStore(text);
  const wasmCall = (input) => `{"name":"update_path_nodes","input":${input}}`;
  for (const input of inputs.slice(0, 2)) {
    const w = JSON.parse(engine.call('callTool', wasmCall(input)).text);
    const j = JSON.parse(js.updatePathNodes(input));
    if (!w.ok) fail(`update_path_nodes failed: ${JSON.stringify(w).slice(0, 300)}`);
    w.data.nodes.forEach((n, k) => {
      for (const key of ['point', 'inTangent', 'outTangent'])
        if (!close(n[key], j.nodes[k][key])) fail(`node ${n.nodeIndex} ${key} differs: ${n[key]} / ${j.nodes[k][key]}`);
    });
  }
  let k = 0;
  const wasmMs = msPerCall(() => {
    const answer = engine.call('callTool', wasmCall(inputs[k++ % inputs.length]));
    if (!answer.ok) fail(`update_path_nodes failed: ${answer.text.slice(0, 300)}`);
  }, seconds);
  k = 0;
  const jsMs = msPerCall(() => js.updatePathNodes(inputs[k++ % inputs.length]), seconds);
  return { wasmMs, jsMs };
}

const us = (ms) => `${(ms * 1000).toFixed(1).padStart(8)} us`;
console.log(`update_path_nodes, ${MOVED} of ${VERTICES} vertices in composition space, one undo step each`);
console.log(`${''.padEnd(44)}   engine        JS   JS / engine (goal >= 2x)`);
for (const [name, short] of [
  ['full-precision coordinates (turned layer)', false],
  ['short decimals (upright layer)', true],
]) {
  const { wasmMs, jsMs } = await measure(short);
  console.log(`${name.padEnd(44)}${us(wasmMs)}${us(jsMs)}   ${(jsMs / wasmMs).toFixed(2)}x`);
}
