// The desktop program under Xvfb with the official MCP SDK client on the agent endpoint. Two
// documents are open, one of 5 layers and one of 5,000; in alternating blocks the same pair of
// edits (update_layer on a layer's rotation, add_keyframes on its opacity) runs on each, every
// call a full round trip through the host, the page and its engine, one undo step each.
// Prints p50 and p99 per document and p50(5,000 layers) / p50(5 layers); goal: within 1.5x.
// Exits 1 when the build is missing or the program fails, 2 when another program holds the
// agent port; never for a slow ratio.
//   QM_BENCH_CALLS   edit pairs per block (default 40); QM_BENCH_BLOCKS (default 3)
import { signInSkip } from '../../tests/e2e/support/account-service.mjs';
import { boxesDocument, PORT, printScaleRatio, startAgentSession, timeEach, waitForPort } from '../agent-support.mjs';

const CALLS = Number(process.env.QM_BENCH_CALLS || 40);
const BLOCKS = Number(process.env.QM_BENCH_BLOCKS || 3);
const WARMUP = 10;

if (signInSkip) {
  console.error(`agent-edit-scale: ${signInSkip}`);
  process.exit(1);
}

let session;
let exitCode = 0;
try {
  if (!(await waitForPort())) {
    exitCode = 2;
    throw new Error(`port ${PORT} stayed taken by another program (another desktop program running?); not measured`);
  }
  session = await startAgentSession('edit-scale');
  const { app, client } = session;
  const documents = [
    { id: 'small', layers: 5 },
    { id: 'large', layers: 5000 },
  ];
  for (const d of documents) {
    const input = JSON.stringify({ id: d.id, text: boxesDocument(d.layers) });
    await app.eval(`window.__QM_WORKSPACE__.store.act('openDocumentText', ${input}); return true;`, { timeout: 60000 });
  }
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    if (result.isError) throw new Error(`${name} failed: ${JSON.stringify(result.content)}`);
  };
  // The middle layer of each document, edited at a new value every call.
  const editPair = (d) => async (i) => {
    const scope = { projectId: d.id, compPath: [] };
    const layerId = Math.ceil(d.layers / 2);
    await call('update_layer', { ...scope, layerId, rotation: (i % 359) + 1 });
    await call('add_keyframes', {
      ...scope,
      layerId,
      property: 'opacity',
      keys: [{ frame: i % 300, value: 20 + (i % 80) }],
    });
  };
  const open = (d) =>
    app.eval(`window.__QM_WORKSPACE__.store.act('switchProject', { id: ${JSON.stringify(d.id)} }); return true;`);

  const samples = { small: [], large: [] };
  let counter = 0;
  for (let block = 0; block <= BLOCKS; block++) {
    for (const d of documents) {
      await open(d);
      const pair = editPair(d);
      const times = await timeEach(block === 0 ? WARMUP : CALLS, () => pair(counter++));
      if (block > 0) samples[d.id].push(...times);
    }
  }
  console.log(
    `agent edits in the desktop program (Xvfb), ${BLOCKS} blocks of ${CALLS} pairs after ${WARMUP} warm-up pairs`,
  );
  printScaleRatio(
    'update_layer + add_keyframes',
    [
      ['5-layer document', samples.small],
      ['5,000-layer document', samples.large],
    ],
    1.5,
  );
} catch (error) {
  if (!exitCode) exitCode = error.code === 2 ? 2 : 1;
  console.error(`agent-edit-scale: ${error.message}`);
  const output = error.output ?? session?.app?.output().slice(-2000);
  if (output && exitCode !== 2) console.error(output);
} finally {
  await session?.stop();
}
process.exit(exitCode);
