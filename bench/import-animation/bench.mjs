// The desktop program under Xvfb with the official MCP SDK client on the agent endpoint. The
// largest Lottie JSON file of the corpus is imported with import_animation (a full round trip:
// the host, the page's file reader, the engine, the workspace) and, in the same run and page,
// loaded straight into the engine with openDocumentText; each import is closed again before
// the next. Prints p50 of both and the ratio import_animation / direct load.
// Exits 1 when the build or the corpus is missing or the program fails, 2 when another program
// holds the agent port; never for a slow ratio.
//   QM_BENCH_RUNS   imports of each kind (default 8); QM_CORPUS_DIR overrides the corpus
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { signInSkip } from '../../tests/e2e/support/account-service.mjs';
import { ROOT } from '../../tests/e2e/support/desktop.mjs';
import { PORT, startAgentSession, summary, waitForPort } from '../agent-support.mjs';

const RUNS = Number(process.env.QM_BENCH_RUNS || 8);
const CORPUS = process.env.QM_CORPUS_DIR || path.join(ROOT, '..', 'shared', 'corpus');

/** The largest .json file under the corpus folder. */
function largestAnimation(dir) {
  let best = null;
  const walk = (d) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const file = path.join(d, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.endsWith('.json')) {
        const size = statSync(file).size;
        if (!best || size > best.size) best = { file, size };
      }
    }
  };
  walk(dir);
  return best;
}

let session;
let exitCode = 0;
try {
  if (signInSkip) throw new Error(signInSkip);
  let found;
  try {
    found = largestAnimation(CORPUS);
  } catch {
    found = null;
  }
  if (!found) throw new Error(`no corpus animations in ${CORPUS}`);
  const text = readFileSync(found.file, 'utf8');
  if (!(await waitForPort())) {
    exitCode = 2;
    throw new Error(`port ${PORT} stayed taken by another program (another desktop program running?); not measured`);
  }
  session = await startAgentSession('import-animation');
  const { app, client } = session;
  const page = (script, timeout = 60000) =>
    app.eval(`const { store } = window.__QM_WORKSPACE__; ${script}`, { timeout });
  // Closes every document but the first one open, so each import starts from the same workspace.
  const tidy = () =>
    page(`const [keep, ...rest] = store.query('workspace').documents;
      for (const d of rest) store.act('closeProject', { id: d.id });
      store.act('switchProject', { id: keep.id }); return true;`);

  const viaTool = async () => {
    const start = process.hrtime.bigint();
    const result = await client.callTool(
      { name: 'import_animation', arguments: { fileName: path.basename(found.file), json: text } },
      undefined,
      { timeout: 120000 },
    );
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (result.isError) throw new Error(`import_animation failed: ${JSON.stringify(result.content)}`);
    return ms;
  };
  // The direct load: the text handed to the page and opened by the engine, timed in the page.
  const direct = async (i) =>
    page(`const text = ${JSON.stringify(text)};
      const start = performance.now();
      store.act('openDocumentText', { id: 'direct-${i}', text });
      return performance.now() - start;`);

  const tool = [],
    load = [];
  await viaTool();
  await tidy();
  await direct('warm');
  await tidy();
  for (let i = 0; i < RUNS; i++) {
    tool.push(await viaTool());
    await tidy();
    load.push(await direct(i));
    await tidy();
  }
  const a = summary(tool),
    b = summary(load);
  console.log(
    `import of ${path.relative(CORPUS, found.file)} (${(found.size / 1e6).toFixed(2)} MB), ${RUNS} runs each`,
  );
  console.log('                                   p50 ms    p99 ms');
  console.log(`import_animation through MCP   ${a.p50.toFixed(1).padStart(10)}${a.p99.toFixed(1).padStart(10)}`);
  console.log(`openDocumentText in the page   ${b.p50.toFixed(1).padStart(10)}${b.p99.toFixed(1).padStart(10)}`);
  console.log(`p50 import_animation / p50 direct load = ${(a.p50 / b.p50).toFixed(2)}x`);
} catch (error) {
  if (!exitCode) exitCode = error.code === 2 ? 2 : 1;
  console.error(`import-animation: ${error.message}`);
  const output = error.output ?? session?.app?.output().slice(-2000);
  if (output && exitCode !== 2) console.error(output);
} finally {
  await session?.stop();
}
process.exit(exitCode);
