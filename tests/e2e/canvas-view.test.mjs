// The canvas's view and selection with real input under Xvfb: wheel zoom within its limits
// about the pointer, fit and actual size keys, Space panning (Escape puts it back), the
// marquee, a right-click that keeps a multi-selection and opens the layer menu inside the
// window, the in-place text editor, and a drag cancelled by hiding the window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { signInSkip } from './support/account-service.mjs';
import { canvasInput } from './support/canvas-input.mjs';
import { startSignedIn } from './support/signed-in.mjs';
import { ROOT, sleep, waitFor, x11 } from './support/desktop.mjs';

const W = 400;
const H = 300;
const EMPTY = JSON.stringify({
  v: '5.7.0',
  nm: 'View scene',
  fr: 30,
  ip: 0,
  op: 60,
  w: W,
  h: H,
  ddd: 0,
  assets: [],
  layers: [],
});

describe('the canvas view and selection with the mouse and keyboard', { skip: signInSkip, timeout: 240000 }, () => {
  let display, x, service, dirs, app, base, browserDir, input, shots, session;
  const page = (script, args) =>
    app.eval(
      `const args = ${JSON.stringify(args ?? null)}; const { store, stage } = window.__QM_WORKSPACE__; ${script}`,
    );
  const state = () => page('return store.query("state")');
  const selected = () => page('return store.query("selection").selectedIds');
  const shot = (name) => x.screenshot(path.join(shots, `${name}.png`));

  before(async () => {
    session = await startSignedIn('qm-canvas-view-', { name: 'Barbara Liskov', email: 'barbara@example.com' });
    ({ base, browserDir, display, service, dirs, app } = session);
    shots = path.join(ROOT, 'build/test-output/canvas-view');
    mkdirSync(shots, { recursive: true });
    x = x11(display);
    await page(`store.act('openDocumentText', { id: 'view-scene', text: ${JSON.stringify(EMPTY)} });
      store.act('setStageBg', { value: 'white' });
      store.act('drawShape', { kind: 'rect', start: { x: 40, y: 40 }, end: { x: 120, y: 120 } });
      store.act('drawShape', { kind: 'ellipse', start: { x: 200, y: 60 }, end: { x: 300, y: 160 } });
      store.act('setSelection', { ids: [] });
      return true;`);
    await waitFor('the stage', () => page('return stage.ready.value && stage.readPreviewCanvas() !== null'));
    input = canvasInput(app, x, { width: W, height: H });
    await input.xdo('windowactivate', '--sync', app.window);
  });
  after(async () => {
    await session?.stop();
  });

  test('the wheel zooms about the pointer and stops at 500 % and 10 %; 0 fits, 1 is actual size', async () => {
    const fitted = await state();
    assert.equal(fitted.fitted, true);
    const at = { x: 250, y: 110 };
    const s = await input.screen(at);
    await input.xdo('mousemove', s.x, s.y);
    await input.xdo('click', '--repeat', 3, '--delay', 40, 4); // three notches in
    await sleep(200);
    let v = await state();
    assert.equal(v.fitted, false);
    assert.ok(v.zoom > (await page('return stage.zoom')) - 1e-9 && v.zoom <= 500);
    // The canvas point under the pointer stayed under it (to a pixel).
    const back = await input.canvasOf(s);
    const px = await input.pixel();
    assert.ok(Math.abs(back.x - at.x) <= 1.5 * px && Math.abs(back.y - at.y) <= 1.5 * px, `${back.x}, ${back.y}`);
    await input.xdo('click', '--repeat', 40, '--delay', 10, 4);
    await sleep(200);
    assert.equal((await state()).zoom, 500);
    await input.xdo('click', '--repeat', 80, '--delay', 10, 5);
    await sleep(200);
    assert.equal((await state()).zoom, 10);
    await input.key('1');
    v = await state();
    assert.deepEqual([v.zoom, v.pan.x, v.pan.y, v.fitted], [100, 0, 0, false]);
    await input.key('0');
    assert.equal((await state()).fitted, true);
  });

  test('Space and a drag pan the view; Escape during the pan puts it back', async () => {
    const from = await input.screen({ x: 350, y: 250 });
    const to = await input.screen({ x: 390, y: 280 });
    await input.xdo('keydown', 'space');
    await input.drag({ x: 350, y: 250 }, { x: 390, y: 280 });
    await input.xdo('keyup', 'space');
    let v = await state();
    assert.equal(v.fitted, false);
    assert.deepEqual([Math.round(v.pan.x), Math.round(v.pan.y)], [to.x - from.x, to.y - from.y]);
    const panned = v.pan;
    await input.xdo('keydown', 'space');
    await input.drag({ x: 200, y: 150 }, { x: 100, y: 100 }, { beforeRelease: () => input.xdo('key', 'Escape') });
    await input.xdo('keyup', 'space');
    v = await state();
    assert.deepEqual(v.pan, panned);
    await input.key('0');
  });

  test('a marquee selects what it touches; a right-click keeps the multi-selection and opens the layer menu in the window', async () => {
    await input.drag({ x: 10, y: 10 }, { x: 260, y: 150 });
    assert.deepEqual((await selected()).sort(), [1, 2]);
    await input.click({ x: 80, y: 80 }, { button: 3 });
    assert.deepEqual((await selected()).sort(), [1, 2], 'the right-click kept both');
    const menu = await page(`const m = document.querySelector('.canvas-menu'); if (!m) return null;
      const r = m.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight,
        items: [...m.querySelectorAll('[role=menuitem]')].map((b) => b.textContent) };`);
    assert.ok(menu, 'the layer menu is open');
    assert.ok(menu.left >= 4 && menu.top >= 4 && menu.left <= menu.w - 168, JSON.stringify(menu));
    assert.ok(
      menu.items.some((t) => t.includes('Ctrl+D')),
      'shortcuts name Ctrl',
    );
    await shot('layer-menu');
    await input.key('Escape');
    assert.equal(await page(`return document.querySelector('.canvas-menu') === null`), true);
    // A plain click on empty canvas clears.
    await input.click({ x: 380, y: 280 });
    assert.deepEqual(await selected(), []);
  });

  test('a text layer placed with the text tool is edited in place with a double-click', async () => {
    await input.key('t');
    await input.click({ x: 60, y: 230 });
    const id = await page('return store.query("selection").selected');
    assert.equal((await state()).tool, 'select');
    const steps = (await state()).undoSteps;
    await waitFor('the text on the stage', () => page('return stage.readPreviewCanvas() !== null'));
    await input.click({ x: 70, y: 215 }, { repeat: 2 });
    await waitFor('the text field', () =>
      page(`return document.activeElement?.classList.contains('canvas-text-editor') === true`),
    );
    await input.xdo('key', '--clearmodifiers', 'ctrl+a');
    await input.xdo('type', '--delay', 20, 'Hi there');
    await shot('text-editing');
    await input.click({ x: 20, y: 20 }); // leaving the field commits
    const text = await page('return store.query("textAtFrame", { id: args }).text', id);
    assert.equal(text, 'Hi there');
    assert.equal((await state()).undoSteps, steps + 1);
  });

  test('hiding the window during a drag cancels it without changing the document', async () => {
    await input.click({ x: 80, y: 80 });
    assert.deepEqual(await selected(), [1]);
    const before = await page('return JSON.stringify(store.query("layer", { id: 1 }).layer.ks)');
    const steps = (await state()).undoSteps;
    await input.drag(
      { x: 80, y: 80 },
      { x: 160, y: 120 },
      {
        beforeRelease: async () => {
          assert.equal((await state()).interaction, 'drag');
          await input.xdo('windowminimize', '--sync', app.window);
          await sleep(200);
        },
      },
    );
    await input.xdo('windowactivate', '--sync', app.window);
    await sleep(200);
    assert.equal(await page('return JSON.stringify(store.query("layer", { id: 1 }).layer.ks)'), before);
    assert.equal((await state()).undoSteps, steps);
    assert.equal((await state()).interaction, '');
  });
});
