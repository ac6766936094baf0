// A key drag on the timeline of the desktop program under Xvfb, signed in: the pointer moves
// (page pointer events on the dragged key), the drag moves the key in the engine on the next
// animation frame, the timeline re-renders and is laid out. Measured per move, in alternating
// blocks on a 20-layer and a 2,000-layer document with the same selected layer and key:
//   work     from the start of the frame that applies the move to the timeline laid out
//   latency  from the pointer event to the same point (includes waiting for the frame)
// Prints p50 and p99 of each and p50 work (2,000 layers) / p50 work (20 layers); goal: within
// 1.5x. Exits 1 when the build is missing or the program fails; never for a slow ratio.
//   QM_BENCH_MOVES   moves per block (default 60); QM_BENCH_BLOCKS (default 3)
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { signInAsUser, signInEnv, signInSkip, startService } from '../../tests/e2e/support/account-service.mjs';
import { openEditorFromLauncher } from '../../tests/e2e/support/signed-in.mjs';
import { startApp, startDisplay, userDirs, waitFor } from '../../tests/e2e/support/desktop.mjs';

const MOVES = Number(process.env.QM_BENCH_MOVES || 60);
const BLOCKS = Number(process.env.QM_BENCH_BLOCKS || 3);

if (signInSkip) {
  console.error(`timeline-key-drag: ${signInSkip}`);
  process.exit(1);
}

// `count` null layers, each with two position keys, 300 frames.
function documentOf(count) {
  const layers = [];
  for (let i = 1; i <= count; i++) {
    layers.push({
      ddd: 0,
      ind: i,
      ty: 3,
      nm: `Layer ${i}`,
      sr: 1,
      ao: 0,
      bm: 0,
      ip: 0,
      op: 300,
      st: 0,
      ks: {
        o: { a: 0, k: 100 },
        r: { a: 0, k: 0 },
        a: { a: 0, k: [0, 0, 0] },
        s: { a: 0, k: [100, 100, 100] },
        p: {
          a: 1,
          k: [
            { t: 100, s: [i % 512, 10, 0] },
            { t: 200, s: [(i * 7) % 512, 500, 0] },
          ],
        },
      },
    });
  }
  return JSON.stringify({
    v: '5.7.0',
    nm: `${count} layers`,
    fr: 30,
    ip: 0,
    op: 300,
    w: 512,
    h: 512,
    ddd: 0,
    assets: [],
    layers,
  });
}

// In the page: press the selected layer's first key, then move the pointer back and forth
// between two places 3 frames apart, timing each move until the timeline is laid out again.
const DRAG = `
  const [moves] = args;
  const key = document.querySelector('.tl-key');
  const timeline = document.querySelector('.timeline');
  const box = key.getBoundingClientRect();
  const x0 = box.left + box.width / 2, y = box.top + box.height / 2;
  const perFrame = (document.querySelector('.tl-track').getBoundingClientRect().width - 28) / 300;
  const init = (x) => ({ bubbles: true, pointerId: 7, button: 0, buttons: 1, clientX: x, clientY: y, isPrimary: true });
  key.dispatchEvent(new PointerEvent('pointerdown', init(x0)));
  const work = [], latency = [], times = new Set();
  for (let i = 0; i < moves; i++) {
    const x = x0 + (i % 2 === 0 ? 3 * perFrame : 0);
    const t0 = performance.now();
    window.dispatchEvent(new PointerEvent('pointermove', init(x)));
    // This callback runs in the frame after the drag's own (queued first), after its
    // render has run; reading the layout forces style and layout of what changed.
    await new Promise((resolve) => requestAnimationFrame((frameStart) => {
      void timeline.getBoundingClientRect().height;
      void document.querySelector('.tl-key.is-selected')?.offsetLeft;
      const t1 = performance.now();
      work.push(t1 - frameStart);
      latency.push(t1 - t0);
      times.add(store.query('selection').selectedKeys[0]?.time);
      resolve();
    }));
  }
  window.dispatchEvent(new PointerEvent('pointerup', init(x0)));
  return { work, latency, times: [...times] };`;

const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

const base = mkdtempSync(path.join(os.tmpdir(), 'qm-bench-keydrag-'));
let display, service, dirs, app;
let exitCode = 0;
try {
  const browserDir = path.join(base, 'browser');
  mkdirSync(browserDir);
  display = await startDisplay({ width: 1600, height: 1000 });
  service = await startService(path.join(base, 'account'));
  dirs = userDirs();
  app = await startApp(display, { dirs, env: signInEnv(service, browserDir) });
  await signInAsUser(app, browserDir, { name: 'Bench User', email: 'bench@example.com' });
  await openEditorFromLauncher(app);
  const page = (script, args, options) =>
    app.eval(
      `const args = ${JSON.stringify(args ?? null)}; const { store } = window.__QM_WORKSPACE__; ${script}`,
      options,
    );
  const documents = [
    { id: 'small', layers: 20 },
    { id: 'large', layers: 2000 },
  ];
  for (const d of documents)
    await page(
      `store.act('openDocumentText', { id: args.id, text: args.text }); return true;`,
      { id: d.id, text: documentOf(d.layers) },
      { timeout: 60000 },
    );
  const open = async (d) => {
    await page(
      `store.act('switchProject', { id: args }); store.act('selectLayer', { id: 1 }); store.act('setTimelineExpansion', { id: 1, expanded: true }); return true;`,
      d.id,
    );
    await waitFor('the key row', () => page(`return !!document.querySelector('.tl-key')`)).catch(async (error) => {
      throw new Error(
        `${error.message}: ${JSON.stringify(await page('const s = store.query("state"); return [s.activeProjectId, s.timelineExpansion, store.query("selection").selectedIds, document.querySelectorAll(".tl-row").length]'))}`,
      );
    });
  };
  const samples = { small: { work: [], latency: [] }, large: { work: [], latency: [] } };
  for (let block = 0; block <= BLOCKS; block++) {
    for (const d of documents) {
      await open(d);
      const out = await page(DRAG, [block === 0 ? 10 : MOVES], { timeout: 120000 });
      // Every move must have moved the key between its two places.
      if (out.times.length !== 2) throw new Error(`the key did not follow the pointer: ${JSON.stringify(out.times)}`);
      if (block > 0) {
        samples[d.id].work.push(...out.work);
        samples[d.id].latency.push(...out.latency);
      }
    }
  }
  const line = (d) => {
    const s = samples[d.id];
    return `${String(d.layers).padStart(5)} layers: work mean ${mean(s.work).toFixed(2)} ms, p50 ${pct(s.work, 50).toFixed(2)} ms, p99 ${pct(s.work, 99).toFixed(2)} ms; latency p50 ${pct(s.latency, 50).toFixed(2)} ms, p99 ${pct(s.latency, 99).toFixed(2)} ms (${s.work.length} moves)`;
  };
  console.log('timeline-key-drag: pointer move to laid-out timeline');
  for (const d of documents) console.log(`  ${line(d)}`);
  // The page's clock has a coarse grain, so the means carry the ratio beside the medians.
  const ratio = pct(samples.large.work, 50) / pct(samples.small.work, 50);
  const meanRatio = mean(samples.large.work) / mean(samples.small.work);
  console.log(
    `  ratio (2,000 / 20 layers): p50 work ${ratio.toFixed(2)}x, mean work ${meanRatio.toFixed(2)}x (goal: within 1.5x)`,
  );
} catch (error) {
  console.error(`timeline-key-drag: ${error.message}`);
  if (app) console.error(app.output().slice(-2000));
  exitCode = 1;
} finally {
  await app?.stop();
  await service?.stop();
  await display?.stop();
  dirs?.remove();
  rmSync(base, { recursive: true, force: true });
}
process.exit(exitCode);
