// The desktop program under Xvfb, signed in, with two documents open: 20 and 2,000 small
// rectangle layers. In alternating blocks the middle layer of each is dragged with pointer
// events on the stage; each move is timed from its dispatch to the second animation frame
// after it, by when the frame that shows it has been painted. The drag previews through
// renderer slots, so the cost should follow the work of one layer, not the document.
// Prints p50 and p99 per document and p50(2,000) / p50(20); goal: within 1.5x.
// Exits 1 when the build is missing or the program fails, 2 when another program holds the
// agent port (the signed-in editor starts the agent server); never for a slow ratio.
//   QM_BENCH_MOVES   moves per block (default 60); QM_BENCH_BLOCKS (default 3)
import { signInSkip } from '../../tests/e2e/support/account-service.mjs';
import { boxesDocument, PORT, printScaleRatio, startAgentSession, waitForPort } from '../agent-support.mjs';

const MOVES = Number(process.env.QM_BENCH_MOVES || 60);
const BLOCKS = Number(process.env.QM_BENCH_BLOCKS || 3);
const WARMUP = 15;

if (signInSkip) {
  console.error(`canvas-drag: ${signInSkip}`);
  process.exit(1);
}

// One drag of `moves` pointer moves on the layer in the page; answers each move's milliseconds.
const DRAG = `
  const [layerId, moves] = args;
  const { store, stage } = window.__QM_WORKSPACE__;
  store.act('chooseTool', { tool: 'select' });
  store.act('setSelection', { ids: [layerId] });
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await frames();
  const ks = store.query('layer', { id: layerId }).layer.ks;
  const box = stage.overlay.getBoundingClientRect();
  const w = store.query('state').width;
  const at = (x, y) => ({ clientX: box.left + x * box.width / w, clientY: box.top + y * box.width / w });
  const [x0, y0] = ks.p.k;
  const fire = (type, p) => stage.element.dispatchEvent(new PointerEvent(type, { ...p, pointerId: 7, button: 0, buttons: 1, bubbles: true }));
  fire('pointerdown', at(x0, y0));
  const times = [];
  for (let i = 1; i <= moves; i++) {
    const p = at(x0 + 10 + (i % 40), y0 + 10 + ((i * 7) % 30));
    const start = performance.now();
    fire('pointermove', p);
    await frames();
    times.push(performance.now() - start);
  }
  fire('pointerup', at(x0 + 10, y0 + 10));
  await frames();
  if (store.query('state').interaction !== '') throw new Error('the drag did not end');
  store.act('undo', {});
  return times;`;

let session;
let exitCode = 0;
try {
  if (!(await waitForPort())) {
    exitCode = 2;
    throw new Error(`port ${PORT} stayed taken by another program (another desktop program running?); not measured`);
  }
  session = await startAgentSession('canvas-drag');
  const { app } = session;
  const documents = [
    { id: 'small', layers: 20 },
    { id: 'large', layers: 2000 },
  ];
  for (const d of documents) {
    const input = JSON.stringify({ id: d.id, text: boxesDocument(d.layers) });
    await app.eval(`window.__QM_WORKSPACE__.store.act('openDocumentText', ${input}); return true;`, { timeout: 60000 });
  }
  const open = async (d) => {
    await app.eval(`window.__QM_WORKSPACE__.store.act('switchProject', { id: ${JSON.stringify(d.id)} }); return true;`);
    const ready = `const { store, stage } = window.__QM_WORKSPACE__; return stage.readPreviewCanvas() !== null;`;
    for (let i = 0; i < 200 && !(await app.eval(ready)); i++) await new Promise((r) => setTimeout(r, 50));
  };
  const drag = (d, moves) =>
    app.eval(`const args = ${JSON.stringify([Math.ceil(d.layers / 2), moves])}; ${DRAG}`, { timeout: 120000 });

  const samples = { small: [], large: [] };
  for (let block = 0; block <= BLOCKS; block++) {
    for (const d of documents) {
      await open(d);
      const times = await drag(d, block === 0 ? WARMUP : MOVES);
      if (block > 0) samples[d.id].push(...times);
    }
  }
  console.log(
    `canvas drag in the desktop program (Xvfb), ${BLOCKS} blocks of ${MOVES} moves after ${WARMUP} warm-up moves`,
  );
  printScaleRatio(
    'pointer move to painted frame',
    [
      ['20-layer document', samples.small],
      ['2,000-layer document', samples.large],
    ],
    1.5,
  );
} catch (error) {
  if (!exitCode) exitCode = error.code === 2 ? 2 : 1;
  console.error(`canvas-drag: ${error.message}`);
  const output = error.output ?? session?.app?.output().slice(-2000);
  if (output && exitCode !== 2) console.error(output);
} finally {
  await session?.stop();
}
process.exit(exitCode);
