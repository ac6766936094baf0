// Playback frames per second of corpus animations: the editor's stage playing (the store
// advancing the playhead, the stage drawing each new frame) beside a second dotLottie player
// playing the same animation on its own at the stage canvas's size, in the same page, one
// after the other. "x player" = stage fps / player fps; goal: at least 0.9x.
// Skips with a one-line reason when the corpus is absent (QM_CORPUS_DIR points elsewhere).
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { launchChromium } from '../../editor-app/shell/testing/browser.mjs';
import { CONTENT_SECURITY_POLICY, projectRoot, startPageServer } from '../../editor-app/shell/testing/page-server.mjs';

const seconds = Number(process.env.QM_BENCH_SECONDS ?? 3);
const corpus = process.env.QM_CORPUS_DIR ?? path.join(projectRoot, '../shared/corpus');
const FILES = ['lottie-web/adrock.json', 'lottie-web/bodymovin.json', 'rlottie/tractor.json'];
const player = path.join(projectRoot, 'node_modules/@lottiefiles/dotlottie-web/dist');

const files = FILES.map((f) => path.join(corpus, f)).filter((f) => existsSync(f));
if (files.length === 0) {
  console.log(`canvas-playback: skipped, no corpus animations under ${corpus}`);
  process.exit(0);
}

const server = await startPageServer();
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript(() => {
    window.__QM_TEST_HOOKS__ = true;
    localStorage.setItem(
      'quillmote.session',
      JSON.stringify({ accessToken: 'a', refreshToken: 'r', expiresAt: Date.now() + 3_600_000, user: { id: 'bench' } }),
    );
  });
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
  await page.goto(server.url());
  await page.waitForFunction(() => window.__QM_WORKSPACE__?.stage?.status.value === 'ready');
  console.log(`playback frames per second, ${seconds} s each, Chromium`);
  console.log('animation                         canvas       fr   stage fps  player fps   x player');
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    const result = await page.evaluate(
      async ({ text, seconds }) => {
        const { store, stage } = window.__QM_WORKSPACE__;
        store.act('openDocumentText', { id: `bench-${Math.random()}`, text });
        while (!stage.readPreviewCanvas()) await new Promise((resolve) => setTimeout(resolve, 16));
        const fr = store.query('state').fr;
        // The stage: frames drawn while the store plays, counted as playhead moves.
        let drawn = 0;
        let last = store.query('state').playheadFrame;
        let counting = true;
        const count = () => {
          if (!counting) return;
          const now = store.query('state').playheadFrame;
          if (now !== last) drawn++;
          last = now;
          requestAnimationFrame(count);
        };
        store.act('setPlaying', { playing: true });
        requestAnimationFrame(count);
        await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        counting = false;
        store.act('setPlaying', { playing: false });
        const stageFps = drawn / seconds;
        // The player alone at the stage canvas's size, looping the same animation.
        const { DotLottie } = await import('/bench-player/index.js');
        DotLottie.setWasmUrl('/bench-player/dotlottie-player.wasm');
        const canvas = document.createElement('canvas');
        const { width, height } = stage.canvas;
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
        return { fr, size: `${width}x${height}`, stageFps, playerFps: frames / seconds };
      },
      { text, seconds },
    );
    const name = path.relative(corpus, file);
    console.log(
      `${name.padEnd(32)}  ${result.size.padEnd(11)}  ${String(result.fr).padStart(3)}  ${result.stageFps.toFixed(1).padStart(10)}  ${result.playerFps.toFixed(1).padStart(10)}  ${(result.stageFps / result.playerFps).toFixed(2).padStart(9)}`,
    );
  }
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
