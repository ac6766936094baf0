// The stage and the preview capture in the desktop program under Xvfb: the renderer loads from
// the asset table, the capture reads back the rendered composition, drawing the text-preview
// overlay on top keeps the canvas readable in this web view, and the window shows the stage.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { APP, IMAGE_DATA, ROOT, imageStats, startApp, startDisplay, waitFor, x11 } from './support/desktop.mjs';
import { openEditorFromLauncher } from './support/signed-in.mjs';

const skip = existsSync(APP) ? false : `build the program first (${APP})`;
const shots = path.join(ROOT, 'build/test-artifacts/e2e');
mkdirSync(shots, { recursive: true });

const SESSION = { accessToken: 'a', refreshToken: 'r', expiresAt: Date.now() + 3_600_000, user: { id: 'u1', name: 'Ada Lovelace' } };

// 400 x 200, a red 120 x 120 box centred at (100, 100).
const SCENE = JSON.stringify({ v: '5.7.0', nm: 'Red', fr: 30, ip: 0, op: 30, w: 400, h: 200, assets: [], layers: [
  { ty: 4, ind: 1, nm: 'red', ip: 0, op: 30, st: 0,
    ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [100, 100, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] } },
    shapes: [{ ty: 'gr', it: [
      { ty: 'rc', p: { a: 0, k: [0, 0] }, s: { a: 0, k: [120, 120] }, r: { a: 0, k: 0 } },
      { ty: 'fl', c: { a: 0, k: [1, 0, 0, 1] }, o: { a: 0, k: 100 } },
      { ty: 'tr', p: { a: 0, k: [0, 0] }, a: { a: 0, k: [0, 0] }, s: { a: 0, k: [100, 100] }, r: { a: 0, k: 0 }, o: { a: 0, k: 100 } }] }] }] });

// Red Chinese text on the right half, 60 units high.
const TEXT_SCENE = JSON.stringify({ v: '5.7.0', nm: 'Text', fr: 30, ip: 0, op: 30, w: 400, h: 200, assets: [], layers: [
  { ty: 5, ind: 1, nm: 'text', ip: 0, op: 30, st: 0,
    ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [220, 130, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] } },
    t: { d: { k: [{ t: 0, s: { t: '你好', s: 60, f: 'Body', fc: [1, 0, 0] } }] }, p: {}, m: { g: 1, a: { a: 0, k: [0, 0] } }, a: [] } }] });

// The share of an image's pixels that are red (the image given by URL).
const RED_SHARE = `${IMAGE_DATA}
const redShare = async (url) => {
  const { data, width, height } = await imageData(url);
  let red = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i] > 180 && data[i + 1] < 90 && data[i + 2] < 90) red++;
  return red / (width * height);
};`;

// Captures through the preview tool and reads the image's pixel at composition point (x, y).
const CAPTURE_AND_READ = `
  const { store, platformTools } = window.__QM_WORKSPACE__;
  const state = store.query('state');
  const envelope = await platformTools.preview({ projectId: state.activeProjectId, compPath: state.compPath, action: 'capture', frame: 0 },
    new AbortController().signal);
  if (!envelope.ok) return { envelope };
  const [image] = envelope.content;
  ${IMAGE_DATA}
  const { data, width, height } = await imageData('data:' + image.mimeType + ';base64,' + image.data);
  const at = (x, y) => {
    const i = 4 * (Math.floor(y / 200 * height) * width + Math.floor(x / 400 * width));
    return Array.from(data.slice(i, i + 3));
  };
  return { mimeType: image.mimeType, data: image.data, width, height, red: at(100, 100), outside: at(300, 100), overlay: at(300, 30) };`;

describe('preview capture in the desktop program', { skip, timeout: 120000 }, () => {
  let display, x;
  before(async () => {
    display = await startDisplay();
    x = x11(display);
  });
  after(async () => {
    await display?.stop();
  });

  test('the capture shows the rendered composition, with and without the text-preview overlay', async () => {
    const app = await startApp(display);
    try {
      await app.eval(`localStorage.setItem('quillmote.session', ${JSON.stringify(JSON.stringify(SESSION))});
        window.__qmBeforeReload = true;
        setTimeout(() => location.reload(), 0);
        return true;`);
      await waitFor('the stage', () => app.eval(`return !window.__qmBeforeReload && !!window.__QM_WORKSPACE__?.stage
        && window.__QM_WORKSPACE__.stage.status.value !== 'starting'`), { timeout: 30000 });
      assert.equal(await app.eval(`return window.__QM_WORKSPACE__.stage.status.value`), 'ready');
      // The app opens on the launcher; the capture is of the editor's stage.
      await openEditorFromLauncher(app);
      await app.eval(`const { store } = window.__QM_WORKSPACE__;
        store.act('openDocumentText', { id: 'red', text: ${JSON.stringify(SCENE)} });
        store.act('setStageBg', { value: 'white' });
        return true;`);

      const plain = await app.eval(CAPTURE_AND_READ, { timeout: 20000 });
      assert.equal(plain.envelope, undefined, JSON.stringify(plain.envelope));
      assert.equal(plain.mimeType, 'image/png');
      assert.deepEqual([plain.width, plain.height], [512, 256]);
      writeFileSync(path.join(shots, 'preview-capture.png'), Buffer.from(plain.data, 'base64'));
      const [r, g, b] = plain.red;
      assert.ok(r > 200 && g < 60 && b < 60, `red at the box centre: ${plain.red}`);
      assert.ok(plain.outside.every((c) => c > 230), `white beside it: ${plain.outside}`);

      // A live text preview in the overlay is drawn on top as an SVG image: the canvas must
      // stay readable (a tainted canvas would refuse to encode).
      await app.eval(`const overlay = document.querySelector('.canvas-overlay');
        const text = document.createElement('div');
        text.className = 'text-preview';
        text.textContent = 'Hello';
        text.style.cssText = 'position:absolute;left:50%;top:0;width:50%;height:30%;background:rgb(0,0,255);color:#fff;font:20px sans-serif';
        overlay.append(text);
        return true;`);
      const withText = await app.eval(CAPTURE_AND_READ, { timeout: 20000 });
      assert.equal(withText.envelope, undefined, JSON.stringify(withText.envelope));
      writeFileSync(path.join(shots, 'preview-capture-text.png'), Buffer.from(withText.data, 'base64'));
      const [tr, tg, tb] = withText.overlay;
      assert.ok(tb > 200 && tr < 80 && tg < 80, `the overlay's box drawn on top: ${withText.overlay}`);
      assert.ok(withText.red[0] > 200, 'the composition still under it');

      await app.eval(`document.querySelector('.text-preview').remove(); return true;`);
      // The window catches up with the reloaded page after a moment; then the stage shows the
      // red box in the middle of its left half.
      const shot = path.join(shots, 'desktop-stage.png');
      const box = await app.eval(`const r = document.querySelector('.stage-canvas').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 4), y: Math.round(r.top + r.height / 2) };`);
      await waitFor('the stage in the window', async () => {
        await x.screenshot(shot, app.window);
        const pixel = await x.tool('convert', [shot, '-crop', `1x1+${box.x}+${box.y}`, '-format', '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]', 'info:']);
        const [r, g, b] = pixel.trim().split(' ').map(Number);
        return r > 200 && g < 60 && b < 60;
      }, { timeout: 10000, interval: 250 });
      assert.ok((await imageStats(shot)).colours > 40, 'the bar and the stage are drawn');

      // Chinese text, which the renderer cannot draw, comes from the overlay: in this web view
      // too the capture and a PNG export show it.
      await app.eval(`const { store } = window.__QM_WORKSPACE__;
        store.act('openDocumentText', { id: 'chinese', text: ${JSON.stringify(TEXT_SCENE)} });
        return true;`);
      await waitFor('the text overlay', () => app.eval(`return document.querySelector('[data-testid="text-overlay"] text') !== null
        && window.__QM_WORKSPACE__.stage.readPreviewCanvas() !== null`), { timeout: 10000 });
      const text = await app.eval(`${RED_SHARE}
        const { store, platformTools, runExport } = window.__QM_WORKSPACE__;
        const state = store.query('state');
        const envelope = await platformTools.preview({ projectId: state.activeProjectId, compPath: [], action: 'capture' },
          new AbortController().signal);
        const [image] = envelope.content;
        const { blob } = await runExport({ format: 'png', width: 400, height: 200, fps: 30, from: 0, to: 0,
          transparent: false, background: '#ffffff', loop: false, scope: 'all' });
        const exported = URL.createObjectURL(blob);
        const scene = JSON.parse(store.text('scene')).layers[0].hd === true;
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let png = '';
        for (const b of bytes) png += String.fromCharCode(b);
        return { scene, capture: await redShare('data:' + image.mimeType + ';base64,' + image.data), exported: await redShare(exported),
          captureData: image.data, exportData: btoa(png) };`, { timeout: 20000 });
      writeFileSync(path.join(shots, 'preview-capture-overlay-text.png'), Buffer.from(text.captureData, 'base64'));
      writeFileSync(path.join(shots, 'export-overlay-text.png'), Buffer.from(text.exportData, 'base64'));
      assert.equal(text.scene, true, 'hidden in the renderer\'s scene');
      assert.ok(text.capture > 0.01, `the capture shows the text: ${text.capture}`);
      assert.ok(Math.abs(text.exported - text.capture) < 0.3 * text.capture, `the export shows it alike: ${text.capture} ${text.exported}`);
    } finally {
      await app.stop();
      app.dirs.remove();
    }
  });
});
