// Playback frames per second of corpus animations: the editor's stage playing (the store
// advancing the playhead, the stage drawing each new frame) beside a second dotLottie player
// playing the same animation on its own at the stage canvas's size, in the same page, one
// after the other. "x player" = stage fps / player fps; goal: at least 0.9x.
// A second table plays them on a heavy canvas (the editor open, zoomed to 1200 pixels on the
// long side at twice the pixels a side: well over 1.5 million backing pixels): the stage draws through its draft renderer (a worker, at a
// reduced size), then, once that is turned off, through the main renderer at a reduced size,
// each beside the player alone at the full canvas size.
// Skips with a one-line reason when the corpus is absent (QM_CORPUS_DIR points elsewhere).
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { launchChromium } from '../../editor-app/shell/testing/browser.mjs';
import { CONTENT_SECURITY_POLICY, projectRoot, startPageServer } from '../../editor-app/shell/testing/page-server.mjs';
import { signedInContext } from '../../editor-app/workspace/testing-editor-page.mjs';
import { answerNoCloudProjects, openEditorFromLauncher } from '../../editor-app/workspace/testing-launcher.mjs';

const seconds = Number(process.env.QM_BENCH_SECONDS ?? 3);
const corpus = process.env.QM_CORPUS_DIR ?? path.join(projectRoot, '../shared/corpus');
const FILES = ['lottie-web/adrock.json', 'lottie-web/bodymovin.json', 'rlottie/tractor.json'];
const player = path.join(projectRoot, 'node_modules/@lottiefiles/dotlottie-web/dist');

const files = FILES.map((f) => path.join(corpus, f)).filter((f) => existsSync(f));
if (files.length === 0) {
  console.log(`canvas-playback: skipped, no corpus animations under ${corpus}`);
  process.exit(0);
}

// The stage playing `text` for `seconds`: frames drawn (counted as playhead moves), the canvas
// size before and while playing, and how many frames the draft renderer drew.
// With `longSide`, the view is zoomed to show the composition that many pixels on its long side.
async function stagePlays(page, text, seconds, longSide = 0) {
  return page.evaluate(
    async ({ text, seconds, longSide }) => {
      const { store, stage } = window.__QM_WORKSPACE__;
      store.act('openDocumentText', { id: `bench-${Math.random()}`, text });
      if (longSide > 0) {
        const { width, height } = store.query('state');
        const zoom = Math.floor((longSide / Math.max(width, height)) * 100);
        store.act('setView', { zoom, panX: 0, panY: 0, fitted: false });
      }
      while (!stage.readPreviewCanvas()) await new Promise((resolve) => setTimeout(resolve, 16));
      const fr = store.query('state').fr;
      const full = `${stage.canvas.width}x${stage.canvas.height}`;
      const drafted = stage.draftStats.drawn;
      let drawn = 0;
      let last = store.query('state').playheadFrame;
      let counting = true;
      let playing = '';
      const count = () => {
        if (!counting) return;
        const now = store.query('state').playheadFrame;
        if (now !== last) drawn++;
        last = now;
        playing = `${stage.canvas.width}x${stage.canvas.height}`;
        requestAnimationFrame(count);
      };
      store.act('setPlaying', { playing: true });
      requestAnimationFrame(count);
      await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
      counting = false;
      store.act('setPlaying', { playing: false });
      return { fr, full, playing, fps: drawn / seconds, drafted: stage.draftStats.drawn - drafted };
    },
    { text, seconds, longSide },
  );
}

// The player alone at `width` x `height` (backing pixels), looping the same animation.
async function playerPlays(page, text, seconds, width, height) {
  return page.evaluate(
    async ({ text, seconds, width, height }) => {
      const { DotLottie } = await import('/bench-player/index.js');
      DotLottie.setWasmUrl('/bench-player/dotlottie-player.wasm');
      const canvas = document.createElement('canvas');
      canvas.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px;opacity:0`;
      document.body.append(canvas);
      const renderer = new DotLottie({
        canvas,
        autoplay: false,
        loop: true,
        renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: 1 },
      });
      await new Promise((resolve, reject) => {
        renderer.addEventListener('loadError', reject);
        renderer.addEventListener('ready', resolve);
      });
      let frames = 0;
      let lastFrame = -1;
      renderer.addEventListener('frame', (e) => {
        const f = Math.floor(e.currentFrame);
        if (f !== lastFrame) frames++;
        lastFrame = f;
      });
      renderer.load({ data: text, autoplay: true, loop: true, useFrameInterpolation: false });
      await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
      renderer.destroy();
      canvas.remove();
      return frames / seconds;
    },
    { text, seconds, width, height },
  );
}

async function newPage(browser, options, openEditor) {
  const context = await signedInContext(browser, { userId: 'bench', viewport: { width: 1440, height: 900 }, ...options });
  await context.route('**/bench-player/*', (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop();
    const type = name.endsWith('.wasm') ? 'application/wasm' : 'text/javascript';
    route.fulfill({
      status: 200,
      body: readFileSync(path.join(player, name)),
      headers: { 'Content-Type': type, 'Content-Security-Policy': CONTENT_SECURITY_POLICY },
    });
  });
  const page = await context.newPage();
  await answerNoCloudProjects(page);
  await page.goto(server.url());
  await page.waitForFunction(() => window.__QM_WORKSPACE__?.stage?.status.value === 'ready');
  if (openEditor) await openEditorFromLauncher(page);
  return { context, page };
}

/** The heavy table's compositions are shown this many CSS pixels on the long side. */
const HEAVY_LONG_SIDE = 1200;
const size = (text) => text.split('x').map(Number);
const ratio = (a, b) => (a / b).toFixed(2).padStart(9);
const fps = (v) => v.toFixed(1).padStart(10);

const server = await startPageServer();
const browser = await launchChromium();
try {
  const { context, page } = await newPage(browser, {}, false);
  console.log(`playback frames per second, ${seconds} s each, Chromium`);
  console.log('animation                         canvas       fr   stage fps  player fps   x player');
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const stage = await stagePlays(page, text, seconds);
    const alone = await playerPlays(page, text, seconds, ...size(stage.full));
    const name = path.relative(corpus, file);
    console.log(
      `${name.padEnd(32)}  ${stage.full.padEnd(11)}  ${String(stage.fr).padStart(3)}  ${fps(stage.fps)}  ${fps(alone)}  ${ratio(stage.fps, alone)}`,
    );
  }
  await context.close();

  const heavy = await newPage(browser, { deviceScaleFactor: 2 }, true);
  const rows = [];
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const stage = await stagePlays(heavy.page, text, seconds, HEAVY_LONG_SIDE);
    const alone = await playerPlays(heavy.page, text, seconds, ...size(stage.full));
    rows.push({ file, text, worker: stage, alone });
  }
  // The draft renderer turned off (a change against a base it lacks makes it fail): the main
  // renderer plays at its reduced size.
  const off = await heavy.page.evaluate(async () => {
    const { stage } = window.__QM_WORKSPACE__;
    const draft = stage.draftRenderer;
    if (!draft) return stage.draftStatus;
    draft.release();
    draft.render({ document: '', frame: 0, width: 1, height: 1, layers: [{ index: 0, layer: {} }] }, () => {});
    while (stage.draftStatus !== 'failed') await new Promise((resolve) => setTimeout(resolve, 10));
    return stage.draftStatus;
  });
  for (const row of rows) row.main = await stagePlays(heavy.page, row.text, seconds, HEAVY_LONG_SIDE);
  console.log();
  console.log(
    `heavy canvas (${HEAVY_LONG_SIDE} px long side, device pixel ratio 2), ${seconds} s each; draft renderer then ${off}`,
  );
  console.log(
    'animation                         canvas     played at  worker frames  worker fps  main fps  player fps  worker x player  main x player',
  );
  for (const { file, worker, main, alone } of rows) {
    const name = path.relative(corpus, file);
    console.log(
      `${name.padEnd(32)}  ${worker.full.padEnd(9)}  ${worker.playing.padEnd(9)}  ${String(worker.drafted).padStart(13)}  ${fps(worker.fps)}  ${main.fps.toFixed(1).padStart(8)}  ${fps(alone)}  ${ratio(worker.fps, alone).padStart(15)}  ${ratio(main.fps, alone).padStart(13)}`,
    );
  }
  await heavy.context.close();
} finally {
  await browser.close();
  await server.close();
}
