// Cross-check with a live JavaScript engine: for every case, the native
// engine's json.roundtrip / json.pretty must give exactly
// JSON.stringify(JSON.parse(text)) (and the two-space form), and must refuse
// exactly what JSON.parse refuses.
//   node crosscheck.mjs RUNNER CORPUS_DIR   (QM_CORPUS_DIR overrides CORPUS_DIR)
// Without the corpus the other cases still run, and the run ends as skipped
// (status 77) when they pass, since the corpus part did not.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { corpusAbsence, corpusDir as resolveCorpusDir, corpusFiles, corpusPresent } from '../../testing/public_corpus.mjs';

const [runner, corpusArg] = process.argv.slice(2);
if (!runner || !corpusArg) {
  console.error('usage: node crosscheck.mjs RUNNER CORPUS_DIR');
  process.exit(2);
}
const corpusDir = resolveCorpusDir(corpusArg);

// Deterministic pseudo-random numbers (xorshift), so failures reproduce.
let seed = 0x2545f4914f6cdd1dn;
function nextBits() {
  seed ^= seed << 13n; seed &= (1n << 64n) - 1n;
  seed ^= seed >> 7n;
  seed ^= seed << 17n; seed &= (1n << 64n) - 1n;
  return seed;
}
const rand = (n) => Number(nextBits() % BigInt(n));

function numberTexts() {
  const out = [];
  const view = new DataView(new ArrayBuffer(8));
  for (let i = 0; i < 3000; i++) {
    view.setBigUint64(0, nextBits());
    const d = view.getFloat64(0);
    if (Number.isFinite(d)) out.push(JSON.stringify(d));
  }
  // Decimal texts in the forms files contain, including non-canonical ones.
  for (let i = 0; i < 3000; i++) {
    const int = String(rand(1e6));
    const frac = rand(3) ? '.' + String(rand(1e9)).padStart(rand(12) + 1, '0') : '';
    const exp = rand(4) === 0 ? (rand(2) ? 'e' : 'E') + ['', '+', '-'][rand(3)] + rand(330) : '';
    out.push((rand(3) === 0 ? '-' : '') + int + frac + exp);
  }
  for (let i = 0; i < 500; i++) out.push(String(rand(2 ** 31)) + '.' + '9'.repeat(rand(25) + 1));
  out.push(
    '0', '-0', '1e21', '1e-7', '123456789012345678901234567890', '9007199254740993',
    '2.2250738585072011e-308', '2.2250738585072012e-308', '4.9406564584124654e-324', '2.4703282292062327e-324',
    '2.4703282292062328e-324', '1.7976931348623157e308', '1.7976931348623159e308', '0.1e-400', '1e400',
    '0.000001', '0.0000001', '100000000000000000000', '1000000000000000000000', '1.5e300', '-1.5e-300',
  );
  return out;
}

function stringTexts() {
  const out = [];
  // Every BMP code unit, lone surrogates included, in small groups.
  for (let start = 0; start < 0x10000; start += 64) {
    let s = '';
    for (let u = start; u < start + 64; u++) s += String.fromCharCode(u);
    out.push(JSON.stringify(s));
  }
  out.push(JSON.stringify('😀 \u{10FFFF} \u{1F600}\u{1F601}'));
  out.push('"\\ud83d\\ude00"', '"\\uD800\\uDC00"', '"\\ud800"', '"\\udc00\\ud800"', '"\\ud800\\u0041"');
  out.push('"\\u00e9\\/\\b\\f\\n\\r\\t\\"\\\\"', '"\\u0000\\u001F\\u007f"');
  return out;
}

function structureTexts() {
  return [
    '{"a":1,"b":2,"a":3}', '{"a":{"x":1},"a":{"y":2}}', '[]', '{}', ' [ 1 , { "a" : [ ] } ] ',
    '[[[[[[[[[[]]]]]]]]]]', '{"":{"":[""]}}', 'true', 'null', '"x"', '\ufeff{"bom":1}'.slice(1),
    JSON.stringify({ big: Object.fromEntries(Array.from({ length: 300 }, (_, i) => ['k' + i, i])) }),
  ];
}

function refusedTexts() {
  return [
    '', ' ', '[1,]', '{"a":1,}', '// c\n1', '/* c */1', 'NaN', 'Infinity', '-Infinity', '01', '-01', '+1', '.5',
    '1.', '1.e5', '1e', '1e+', '"a\tb"', '"\\x"', '"\\u12G4"', '"abc', "{'a':1}", '{a:1}', '{"a" 1}', '[1 2]',
    '[1}', 'tru', 'True', '[1]x', '1 2', '\u00a01', '[\f]', '{"a":1 "b":2}', '["a",]', '[,1]', '{,}', '-',
    '0x10', '1_000', '"\u0007"', '[' .repeat(20000),
  ];
}

function expected(text) {
  try {
    const v = JSON.parse(text);
    return { ok: true, compact: JSON.stringify(v), pretty: JSON.stringify(v, null, 2) };
  } catch {
    return { ok: false };
  }
}

const cases = [];
for (const t of [...numberTexts(), ...stringTexts(), ...structureTexts(), ...refusedTexts()]) cases.push({ label: t.slice(0, 60), text: t });
for (const f of corpusFiles(corpusDir)) cases.push({ label: f, file: f, text: readFileSync(f, 'utf8') });

const work = mkdtempSync(join(tmpdir(), 'qm-json-crosscheck-'));
let failures = 0;
try {
  const batch = [];
  for (const c of cases) {
    const input = c.file ? { file: c.file } : { input: c.text };
    batch.push({ command: 'json.roundtrip', ...input }, { command: 'json.pretty', ...input });
  }
  const batchPath = join(work, 'batch.json');
  writeFileSync(batchPath, JSON.stringify(batch));
  const results = JSON.parse(execFileSync(runner, ['batch', batchPath], { maxBuffer: 1 << 30 }).toString('utf8'));
  cases.forEach((c, i) => {
    const want = expected(c.text);
    const [compact, pretty] = [results[2 * i], results[2 * i + 1]];
    let problem = '';
    if (!want.ok) {
      if (compact.ok || pretty.ok) problem = 'accepted what JSON.parse refuses';
      else if (!/ at line \d+, column \d+$/.test(JSON.parse(compact.error).message)) problem = `error without a position: ${compact.error}`;
    } else if (!compact.ok) problem = `refused: ${compact.error}`;
    else if (compact.output !== want.compact) problem = `compact differs:\n  got  ${compact.output.slice(0, 200)}\n  want ${want.compact.slice(0, 200)}`;
    else if (pretty.output !== want.pretty) problem = 'two-space form differs';
    if (problem) {
      failures++;
      if (failures <= 20) console.error(`FAIL ${JSON.stringify(c.label)}: ${problem}`);
    }
  });
  console.log(`${cases.length - failures}/${cases.length} cases match JSON.parse + JSON.stringify`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
if (failures) process.exit(1);
if (!corpusPresent(corpusDir)) {
  console.error(`skipped the corpus files: ${corpusAbsence(corpusDir)}`);
  process.exit(77);
}
