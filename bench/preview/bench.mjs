// The preview tool's capture (seek to a frame, wait for the stage to paint it, scale to at most
// 512 pixels, fill the stage background, PNG encode) against the renderer alone in the same
// page: a second player over the same scene, setFrame and a PNG encode of its canvas, at the
// capture's output size. Both walk the same frames. "x player" = capture time / player time.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { launchChromium } from '../../editor-app/shell/testing/browser.mjs';
import { CONTENT_SECURITY_POLICY, projectRoot, startPageServer } from '../../editor-app/shell/testing/page-server.mjs';

const seconds = Number(process.env.QM_BENCH_SECONDS ?? 1.5);
const player = path.join(projectRoot, 'node_modules/@lottiefiles/dotlottie-web/dist');

/** `count` boxes on a 1280 x 720 composition, each sliding and fading over 60 frames. */
function scene(count) {
  const layers = Array.from({ length: count }, (_, i) => {
    const x = 40 + ((i * 97) % 1200), y = 40 + ((i * 53) % 640);
    return {
      ty: 4, ind: i + 1, nm: `box ${i + 1}`, ip: 0, op: 60, st: 0,
      ks: {
        o: { a: 1, k: [{ t: 0, s: [100], o: { x: [0.4], y: [0] }, i: { x: [0.6], y: [1] } }, { t: 60, s: [30] }] },
        p: { a: 1, k: [{ t: 0, s: [x, y, 0], o: { x: [0.4], y: [0] }, i: { x: [0.6], y: [1] } }, { t: 60, s: [1280 - x, 720 - y, 0] }] },
        a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] }, r: { a: 0, k: (i * 7) % 90 },
      },
      shapes: [{ ty: 'gr', it: [
        { ty: 'rc', p: { a: 0, k: [0, 0] }, s: { a: 0, k: [30 + (i % 5) * 10, 30 + (i % 3) * 10] }, r: { a: 0, k: 4 } },
        { ty: 'fl', c: { a: 0, k: [(i % 7) / 7, (i % 11) / 11, (i % 13) / 13, 1] }, o: { a: 0, k: 100 } },
        { ty: 'tr', p: { a: 0, k: [0, 0] }, a: { a: 0, k: [0, 0] }, s: { a: 0, k: [100, 100] }, r: { a: 0, k: 0 }, o: { a: 0, k: 100 } }] }],
    };
  });
  return { v: '5.7.0', nm: 'Bench', fr: 30, ip: 0, op: 60, w: 1280, h: 720, assets: [], layers };
}

const server = await startPageServer();
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript(() => {
    window.__QM_TEST_HOOKS__ = true;
    localStorage.setItem('quillmote.session', JSON.stringify({ accessToken: 'a', refreshToken: 'r', expiresAt: Date.now() + 3_600_000, user: { id: 'bench' } }));
  });
  // The reference player is served from the package itself, beside the page (same origin).
  await context.route('**/bench-player/*', (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop();
    const type = name.endsWith('.wasm') ? 'application/wasm' : 'text/javascript';
    route.fulfill({ status: 200, body: readFileSync(path.join(player, name)), headers: { 'Content-Type': type, 'Content-Security-Policy': CONTENT_SECURITY_POLICY } });
  });
  const page = await context.newPage();
  await page.goto(server.url());
  await page.waitForFunction(() => window.__QM_WORKSPACE__?.stage?.status.value === 'ready');
  console.log('preview capture against the renderer alone (setFrame + PNG encode), Chromium');
  console.log('The player renders at the capture\'s size (512 on the long side) or at the stage canvas\'s size.');
  console.log('boxes  stage canvas   capture ms   player@512 ms  x player@512   player@stage ms  x player@stage');
  for (const count of [20, 200]) {
    const result = await page.evaluate(async ({ text, seconds }) => {
      const { store, stage, platformTools } = window.__QM_WORKSPACE__;
      store.act('openDocumentText', { id: `bench-${text.length}`, text });
      const state = store.query('state');
      const scope = { projectId: state.activeProjectId, compPath: state.compPath };
      const signal = new AbortController().signal;
      // Let the stage load the scene first.
      while (!stage.readPreviewCanvas()) await new Promise((resolve) => setTimeout(resolve, 16));
      const { DotLottie } = await import('/bench-player/index.js');
      DotLottie.setWasmUrl('/bench-player/dotlottie-player.wasm');
      const scale = Math.min(1, 512 / Math.max(stage.canvas.width, stage.canvas.height));
      const player = async (width, height) => {
        const canvas = document.createElement('canvas');
        canvas.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:${height}px;opacity:0`;
        document.body.append(canvas);
        const renderer = new DotLottie({ canvas, autoplay: false, renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: 1 } });
        await new Promise((resolve, reject) => {
          renderer.addEventListener('loadError', reject);
          renderer.addEventListener('ready', resolve);
        });
        renderer.load({ data: text });
        return { canvas, renderer };
      };
      let frame = 0;
      const next = () => (frame = (frame + 7) % 60);
      const time = async (fn) => {
        await fn();
        let calls = 0;
        const start = performance.now();
        while (calls < 3 || performance.now() - start < seconds * 1000) {
          await fn();
          calls++;
        }
        return (performance.now() - start) / calls;
      };
      const capture = await time(async () => {
        const envelope = await platformTools.preview({ ...scope, action: 'capture', frame: next() }, signal);
        if (!envelope.ok) throw new Error(JSON.stringify(envelope.error));
      });
      const alone = {};
      for (const [name, width, height] of [
        ['output', Math.round(stage.canvas.width * scale), Math.round(stage.canvas.height * scale)],
        ['stage', stage.canvas.width, stage.canvas.height],
      ]) {
        const { canvas, renderer } = await player(width, height);
        frame = 0;
        alone[name] = await time(async () => {
          renderer.setFrame(next());
          if (canvas.toDataURL('image/png').length < 100) throw new Error('no image');
        });
        renderer.destroy();
        canvas.remove();
      }
      return { capture, alone, size: `${stage.canvas.width}x${stage.canvas.height}` };
    }, { text: JSON.stringify(scene(count)), seconds });
    const { capture, alone, size } = result;
    console.log(`${String(count).padStart(5)}  ${size.padEnd(13)}  ${capture.toFixed(2).padStart(10)}  ${alone.output.toFixed(2).padStart(13)}  ${(capture / alone.output).toFixed(2).padStart(12)}  ${alone.stage.toFixed(2).padStart(15)}  ${(capture / alone.stage).toFixed(2).padStart(14)}`);
  }
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
