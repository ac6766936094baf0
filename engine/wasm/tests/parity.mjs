// The same command list through the native runner and the WebAssembly
// module: every result (output text or error message) must be identical.
//   node parity.mjs RUNNER WASM_BIN_DIR CORPUS_DIR   (QM_CORPUS_DIR overrides CORPUS_DIR)
// Without the corpus the other operations still run, and the run ends as
// skipped (status 77) when they agree, since the corpus part did not.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { corpusAbsence, corpusDir as resolveCorpusDir, corpusFiles, corpusPresent } from '../../testing/public_corpus.mjs';
import { loadWasmEngine } from './wasm-engine.mjs';

const [runner, wasmDir, corpusArg] = process.argv.slice(2);
if (!runner || !wasmDir || !corpusArg) {
  console.error('usage: node parity.mjs RUNNER WASM_BIN_DIR CORPUS_DIR');
  process.exit(2);
}
if (!existsSync(join(wasmDir, 'engine.wasm'))) {
  console.error(`skipped: no WebAssembly build in ${wasmDir} (./dev build makes it)`);
  process.exit(77);
}
const corpusDir = resolveCorpusDir(corpusArg);

// Operations: the engine's commands over inputs that exercise them. Later
// modules add their commands' cases here.
const ops = [
  { command: 'version', input: '' },
  { command: 'commands', input: '' },
  { command: 'no.such.command', input: '{}' },
];
const texts = [
  '{"a":[1,2.5,1e21,1e-7,-0,0.1,5e-324,1.7976931348623157e308,123456789012345678901234567890]}',
  '["\\u0000\\u001f\\ud800\\udc00\\ud83d\\ude00 é \u2028","\\/"]',
  '{"a":1,"b":2,"a":3}',
  '{"x": [1,,2]}', '[1,2,]', '01', 'NaN', '"\\x"', '{"a" 1}', '[' .repeat(10001), '[' .repeat(5000) + ']'.repeat(5000),
];
for (const t of texts) ops.push({ command: 'json.roundtrip', input: t }, { command: 'json.pretty', input: t });
for (let i = 0; i < 2000; i++) {
  const d = (Math.sin(i) * 10 ** ((i % 40) - 20));
  ops.push({ command: 'json.roundtrip', input: `[${d},${d.toPrecision(1 + (i % 17))},${Math.round(d * 1000) / 1000}]` });
}
for (const f of corpusFiles(corpusDir)) ops.push({ command: 'json.roundtrip', file: f }, { command: 'json.pretty', file: f });
// Other modules keep their cases beside their tests: engine/<module>/tests/*.parity.mjs
// default-exports (corpusDir) => [{ command, input | file }, ...], with no
// corpus cases when the corpus is not there.
const engineDir = new URL('../../', import.meta.url);
for (const module of readdirSync(engineDir).sort()) {
  const tests = new URL(`${module}/tests/`, engineDir);
  if (!existsSync(tests)) continue;
  for (const name of readdirSync(tests).filter((n) => n.endsWith('.parity.mjs')).sort()) {
    ops.push(...(await import(new URL(name, tests))).default(corpusDir));
  }
}

const work = mkdtempSync(join(tmpdir(), 'qm-engine-parity-'));
let failures = 0;
try {
  const batchPath = join(work, 'batch.json');
  writeFileSync(batchPath, JSON.stringify(ops));
  const native = JSON.parse(execFileSync(runner, ['batch', batchPath], { maxBuffer: 1 << 30 }).toString('utf8'));
  const wasm = await loadWasmEngine(wasmDir);
  ops.forEach((op, i) => {
    const input = op.file ? readFileSync(op.file, 'utf8') : op.input;
    const w = wasm.call(op.command, input);
    const n = native[i];
    const nText = n.ok ? n.output : n.error;
    if (w.ok !== n.ok || w.text !== nText) {
      failures++;
      if (failures <= 20) {
        console.error(`FAIL ${op.command} ${op.file ?? JSON.stringify(op.input.slice(0, 60))}`);
        console.error(`  native ${n.ok ? 'ok' : 'error'}: ${nText.slice(0, 200)}`);
        console.error(`  wasm   ${w.ok ? 'ok' : 'error'}: ${w.text.slice(0, 200)}`);
      }
    }
  });
  console.log(`${ops.length - failures}/${ops.length} operations give the same result natively and in WebAssembly`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
if (failures) process.exit(1);
if (!corpusPresent(corpusDir)) {
  console.error(`skipped the corpus files: ${corpusAbsence(corpusDir)}`);
  process.exit(77);
}
