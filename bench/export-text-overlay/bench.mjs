// PNG-sequence export of a 60-frame animation with one text layer, twice in the same page: the
// text in Latin letters (the renderer draws it; the export does nothing more per frame) and in
// Chinese (hidden in the renderer's scene and laid over every frame from the overlay's SVG).
// Prints both and overlay / renderer; goal: within 2x. Then the same export without any text
// layer beside the Latin one, which shows that documents without overlay text pay nothing.
//   QM_BENCH_RUNS   measured runs (default 3, after one warm-up)
import { launchChromium } from '../../editor-app/shell/testing/browser.mjs';
import { startPageServer } from '../../editor-app/shell/testing/page-server.mjs';
import { openSignedInEditor } from '../../editor-app/workspace/testing-editor-page.mjs';

const RUNS = Number(process.env.QM_BENCH_RUNS || 3);

// A transform that moves from `from` to `to` over the 60 frames, eased.
const moving = (from, to) => ({
  o: { a: 0, k: 100 },
  p: {
    a: 1,
    k: [
      { t: 0, s: [...from, 0], o: { x: [0.3], y: [0] }, i: { x: [0.7], y: [1] } },
      { t: 59, s: [...to, 0] },
    ],
  },
  a: { a: 0, k: [0, 0, 0] },
  s: { a: 0, k: [100, 100, 100] },
  r: { a: 0, k: 0 },
});

const box = (ind, x) => ({
  ty: 4,
  ind,
  ip: 0,
  op: 60,
  st: 0,
  ks: moving([x, 100], [x + 150, 100]),
  shapes: [
    { ty: 'rc', p: { a: 0, k: [0, 0] }, s: { a: 0, k: [80, 80] }, r: { a: 0, k: 8 } },
    { ty: 'fl', c: { a: 0, k: [0.2, 0.5, 0.9, 1] }, o: { a: 0, k: 100 } },
  ],
});

const text = (content) => ({
  ty: 5,
  ind: 9,
  ip: 0,
  op: 60,
  st: 0,
  ks: moving([20, 60], [120, 160]),
  t: {
    d: { k: [{ t: 0, s: { t: content, s: 36, f: 'Body', fc: [0.9, 0.1, 0.1] } }] },
    p: {},
    m: { g: 1, a: { a: 0, k: [0, 0] } },
    a: [],
  },
});

const scene = (layers) =>
  JSON.stringify({
    v: '5.7.0',
    fr: 30,
    ip: 0,
    op: 60,
    w: 400,
    h: 200,
    assets: [],
    fonts: { list: [{ fName: 'Body', fFamily: 'Microsoft YaHei', fStyle: 'Regular', fWeight: '400', ascent: 75 }] },
    layers,
  });

const CASES = {
  overlay: scene([text('动画文字 Motion'), box(1, 40), box(2, 160)]),
  renderer: scene([text('Motion text'), box(1, 40), box(2, 160)]),
  noText: scene([box(1, 40), box(2, 160)]),
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await startPageServer();
const browser = await launchChromium();
let exitCode = 0;
try {
  const { page } = await openSignedInEditor(browser, server.url(), { viewport: { width: 1440, height: 900 } });
  await page.waitForFunction(() => window.__QM_WORKSPACE__.stage.status.value === 'ready');
  const exportMs = (name) =>
    page.evaluate(
      async ({ name, text }) => {
        const { store, runExport } = window.__QM_WORKSPACE__;
        store.act('openDocumentText', { id: `bench-${name}-${Math.random()}`, text });
        const started = performance.now();
        const { blob } = await runExport({
          format: 'pngseq',
          width: 400,
          height: 200,
          fps: 30,
          from: 0,
          to: 59,
          transparent: false,
          background: '#f4f1eb',
          loop: false,
          scope: 'all',
        });
        if (blob.size === 0) throw new Error('empty export');
        return performance.now() - started;
      },
      { name, text: CASES[name] },
    );
  const times = { overlay: [], renderer: [], noText: [] };
  for (let i = 0; i <= RUNS; i++)
    for (const name of Object.keys(CASES)) {
      const ms = await exportMs(name);
      if (i > 0) times[name].push(ms);
    }
  const [overlay, renderer, noText] = ['overlay', 'renderer', 'noText'].map((n) => median(times[n]));
  console.log('export-text-overlay: PNG sequence, 60 frames at 400x200, Chromium');
  console.log(`  text drawn by the overlay      ${overlay.toFixed(0)} ms`);
  console.log(`  text drawn by the renderer     ${renderer.toFixed(0)} ms`);
  console.log(`  no text layer                  ${noText.toFixed(0)} ms`);
  console.log(`  ratio overlay / renderer: ${(overlay / renderer).toFixed(2)}x (goal <= 2x)`);
  console.log(
    `  ratio no text / renderer: ${(noText / renderer).toFixed(2)}x (no per-frame work without overlay text)`,
  );
} catch (error) {
  console.error(`export-text-overlay: ${error.message}`);
  exitCode = 1;
} finally {
  await browser.close();
  await server.close();
}
process.exit(exitCode);
