// The timeline and the property panel under real input: the desktop program under Xvfb,
// signed in, driven with xdotool (pointer drags, clicks and key presses on the window),
// and the document read back through the official MCP SDK client after each step, with
// the editor's undo step count beside it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { signInSkip } from './support/account-service.mjs';
import { connectAgent, startSignedIn } from './support/signed-in.mjs';
import { ROOT, sleep, waitFor, x11 } from './support/desktop.mjs';

// A 120-frame composition: "Mover" with position keys at 10 and 40, and "Still".
const shape = (ind, nm, ks) => ({
  ddd: 0,
  ind,
  ty: 4,
  nm,
  sr: 1,
  ao: 0,
  ip: 0,
  op: 120,
  st: 0,
  bm: 0,
  ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] }, ...ks },
  shapes: [
    {
      ty: 'gr',
      nm: 'Box',
      it: [
        { ty: 'rc', d: 1, s: { a: 0, k: [80, 80] }, p: { a: 0, k: [0, 0] }, r: { a: 0, k: 0 } },
        { ty: 'fl', c: { a: 0, k: [0.2, 0.4, 0.9, 1] }, o: { a: 0, k: 100 }, r: 1 },
        {
          ty: 'tr',
          p: { a: 0, k: [0, 0] },
          a: { a: 0, k: [0, 0] },
          s: { a: 0, k: [100, 100] },
          r: { a: 0, k: 0 },
          o: { a: 0, k: 100 },
        },
      ],
    },
  ],
});
const DOC = JSON.stringify({
  v: '5.7.0',
  nm: 'Timeline scene',
  fr: 30,
  ip: 0,
  op: 120,
  w: 512,
  h: 512,
  ddd: 0,
  assets: [],
  layers: [
    shape(1, 'Mover', {
      p: {
        a: 1,
        k: [
          { t: 10, s: [100, 256, 0], i: { x: [1], y: [1] }, o: { x: [0], y: [0] } },
          { t: 40, s: [400, 256, 0] },
        ],
      },
    }),
    shape(2, 'Still', { p: { a: 0, k: [256, 256, 0] } }),
  ],
});

describe('the timeline and the property panel under real input', { skip: signInSkip, timeout: 300000 }, () => {
  let display, service, dirs, app, base, browserDir, client, status, scope, x, win, shots, session;

  const page = (script, args) =>
    app.eval(`const args = ${JSON.stringify(args ?? null)}; const { store } = window.__QM_WORKSPACE__; ${script}`);
  const undoSteps = () => page('return store.query("state").undoSteps');
  const playhead = () => page('return store.query("state").playheadFrame');

  async function call(name, args = {}) {
    const result = await client.callTool({ name, arguments: { ...scope, ...args } });
    assert.equal(result.isError, false, `${name}: ${JSON.stringify(result.content)}`);
    return result.structuredContent;
  }
  const detail = (layerId, frame) => call('get_layer_detail', { layerId, ...(frame === undefined ? {} : { frame }) });
  // The key times of a layer's track as get_layer_detail reports them.
  const keyTimes = async (layerId, track) => {
    const d = await detail(layerId);
    const t = d.timelineTracks.find((row) => row.track === track);
    assert.ok(t, `track ${track} in ${JSON.stringify(d.timelineTracks)}`);
    return t.frames;
  };

  // Screen position of an element's point (fractions of its box), the page's CSS pixels
  // being the window's.
  async function at(selector, fx = 0.5, fy = 0.5) {
    // Rows inside the timeline's scroll box are scrolled to its middle first.
    await page(
      `const el = document.querySelector(args); const box = el?.closest('.tl-scroller');
      if (box) { const b = el.getBoundingClientRect(), s = box.getBoundingClientRect();
        box.scrollTop += b.top + b.height / 2 - (s.top + s.height / 2); } return true;`,
      selector,
    );
    await sleep(100);
    const r = await page(
      `const el = document.querySelector(args); if (!el) return null;
      const b = el.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height };`,
      selector,
    );
    assert.ok(r, `no element ${selector}`);
    return { x: Math.round(win.x + r.x + r.w * fx), y: Math.round(win.y + r.y + r.h * fy) };
  }
  const xdo = (...args) => x.tool('xdotool', args.map(String));
  async function drag(from, dx, dy = 0) {
    await page(`window.__events = []; if (!window.__traced) { window.__traced = true; for (const type of ['pointerdown', 'pointermove', 'pointerup'])
      window.addEventListener(type, (e) => window.__events.push(type + ' ' + e.clientX + ',' + e.clientY + ' ' + (e.target.className?.baseVal ?? e.target.className ?? e.target.tagName)), true); } return true`);
    await xdo('mousemove', from.x, from.y);
    await sleep(80);
    await xdo('mousedown', 1);
    const steps = 8;
    for (let i = 1; i <= steps; i++) {
      await xdo('mousemove', Math.round(from.x + (dx * i) / steps), Math.round(from.y + (dy * i) / steps));
      await sleep(40);
    }
    await sleep(80);
    await xdo('mouseup', 1);
    await sleep(200);
    if (process.env.QM_TRACE)
      console.log(
        'TRACE',
        JSON.stringify(from),
        dx,
        await page(
          'return [window.__events.length, window.__events.slice(0, 3), window.__events.at(-1), store.query("state").interaction]',
        ),
      );
  }
  async function click(point) {
    await xdo('mousemove', point.x, point.y);
    await sleep(60);
    await xdo('click', 1);
    await sleep(150);
  }
  const key = async (...keys) => {
    await xdo('key', '--delay', 60, ...keys);
    await sleep(200);
  };
  const shot = (name) => x.screenshot(path.join(shots, `${name}.png`));

  before(async () => {
    session = await startSignedIn(
      'qm-timeline-',
      { name: 'Ada Lovelace', email: 'ada@example.com' },
      { display: { width: 1600, height: 1000 } },
    );
    ({ base, browserDir, display, service, dirs, app, status } = session);
    shots = path.join(ROOT, 'build/test-output/timeline-panels');
    mkdirSync(shots, { recursive: true });
    x = x11(display);
    await page(`store.act('openDocumentText', { id: 'timeline-scene', text: ${JSON.stringify(DOC)} });
      store.act('selectLayer', { id: 1 }); return true;`);
    await waitFor('the timeline rows', () => page('return document.querySelectorAll(".tl-key").length === 2'));
    win = await x.geometry(app.window);
    await xdo('windowactivate', '--sync', app.window).catch(() => {});
    if (!status.running) return;
    client = await connectAgent(session, 'e2e-timeline-agent');
    const state = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
    scope = { projectId: state.projectId, compPath: state.compPath };
  });
  after(async () => {
    await session?.stop();
  });

  const serving = (t) => {
    if (!status.running) t.skip(`the agent server is not running: ${status.error}`);
    return status.running;
  };
  // Frames per pixel of the key tracks (the engine's inner track width).
  const framesPerPixel = async () => {
    const width = await page(`return document.querySelector('.tl-track').getBoundingClientRect().width - 28`);
    return 120 / width;
  };

  test('the layout shows the ruler, both layers, the expanded track and its keys', async (t) => {
    if (!serving(t)) return;
    await shot('01-layout');
    const rows = await page(
      `return [...document.querySelectorAll('.tl-row')].map((r) => r.textContent.trim().slice(0, 40))`,
    );
    assert.ok(
      rows.some((r) => r.includes('Mover')),
      JSON.stringify(rows),
    );
    assert.ok(
      rows.some((r) => r.includes('Still')),
      JSON.stringify(rows),
    );
    const ticks = await page(`return [...document.querySelectorAll('.tl-tick span')].map((s) => s.textContent)`);
    assert.equal(ticks[0], '00:00');
    assert.ok(ticks.length >= 3, JSON.stringify(ticks));
  });

  test('dragging a layer bar trims and moves the layer (keys along), one undo step per drag', async (t) => {
    if (!serving(t)) return;
    const steps0 = await undoSteps();
    const perPx = await framesPerPixel();
    // Trim "Mover" to end at 60 through its end handle: its keys stay.
    await drag(await at('[data-layer-bar="1"] .tl-bar-end.is-end'), -Math.round(60 / perPx));
    assert.equal(await undoSteps(), steps0 + 1);
    let d = await detail(1);
    assert.ok(Math.abs(d.outFrame - 60) <= 1, `trimmed to ${d.outFrame}`);
    assert.equal(d.inFrame, 0);
    assert.deepEqual(await keyTimes(1, 'p'), [10, 40]);
    const length = d.outFrame;
    // Move it right by about 20 frames: the keys go along, in one step.
    await drag(await at('[data-layer-bar="1"]', 0.5), Math.round(20 / perPx));
    assert.equal(await undoSteps(), steps0 + 2);
    d = await detail(1);
    const shift = d.inFrame;
    assert.ok(shift >= 19 && shift <= 21, `moved by ${shift}`);
    assert.equal(d.outFrame, length + shift);
    assert.deepEqual(await keyTimes(1, 'p'), [10 + shift, 40 + shift]);
    await shot('02-bar-moved');
    // Dragging far past the end stops with the bar's end at the composition's end.
    await drag(await at('[data-layer-bar="1"]', 0.5), 3000);
    d = await detail(1);
    assert.equal(d.outFrame, 120);
    assert.equal(d.outFrame - d.inFrame, length);
    assert.equal(await undoSteps(), steps0 + 3);
    // Three agent undos put the layer back as it was.
    for (let i = 0; i < 3; i++) await call('edit_history', { action: 'undo' });
    d = await detail(1);
    assert.deepEqual([d.inFrame, d.outFrame], [0, 120]);
    assert.deepEqual(await keyTimes(1, 'p'), [10, 40]);
    assert.equal(await undoSteps(), steps0);
  });

  test('dragging a key moves it, one undo step, clamped before the next key', async (t) => {
    if (!serving(t)) return;
    const [first, second] = await keyTimes(1, 'p');
    const steps0 = await undoSteps();
    const perPx = await framesPerPixel();
    await drag(await at(`[data-key="1:p:${first}"]`), Math.round(12 / perPx));
    assert.equal(await undoSteps(), steps0 + 1);
    let times = await keyTimes(1, 'p');
    assert.ok(Math.abs(times[0] - (first + 12)) <= 1, `key at ${times[0]}`);
    assert.equal(times[1], second);
    // The playhead followed the press to the key.
    assert.equal(await playhead(), first);
    // Far right stops one frame before the other key.
    await drag(await at(`[data-key="1:p:${times[0]}"]`), 2000);
    times = await keyTimes(1, 'p');
    assert.equal(times[0], second - 1);
    assert.equal(await undoSteps(), steps0 + 2);
    await shot('03-key-dragged');
    // Each drag is one step of the editor's history, as an agent's undo shows.
    await call('edit_history', { action: 'undo' });
    assert.ok(Math.abs((await keyTimes(1, 'p'))[0] - (first + 12)) <= 1);
    await call('edit_history', { action: 'undo' });
    assert.deepEqual(await keyTimes(1, 'p'), [first, second]);
    assert.equal(await undoSteps(), steps0);
  });

  test('J and K step the playhead between keys; Home and End go to the ends', async (t) => {
    if (!serving(t)) return;
    const times = await keyTimes(1, 'p');
    await click(await at('.tl-frame'));
    await key('Home');
    assert.equal(await playhead(), 0);
    await key('k');
    assert.equal(await playhead(), times[0]);
    await key('k');
    assert.equal(await playhead(), times[1]);
    await key('j');
    assert.equal(await playhead(), times[0]);
    await key('End');
    assert.equal(await playhead(), 119);
    // With keys selected, plain arrows are not the playhead's; Ctrl + arrows are.
    await key('ctrl+shift+Left');
    assert.equal(await playhead(), 109);
    await key('ctrl+Right');
    assert.equal(await playhead(), 110);
    const state = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
    assert.equal(JSON.stringify(state).includes('110'), true, JSON.stringify(state).slice(0, 400));
  });

  test('the easing panel opens for a key with a following key; a preset eases the segment', async (t) => {
    if (!serving(t)) return;
    const [first] = await keyTimes(1, 'p');
    await click(await at(`[data-key="1:p:${first}"]`));
    await waitFor('the easing button', () =>
      page('return !document.querySelector("[data-testid=easing-button]").disabled'),
    );
    const steps0 = await undoSteps();
    await click(await at('[data-testid="easing-button"]'));
    await waitFor('the easing panel', () => page('return !!document.querySelector(".tl-easing")'));
    await shot('04-easing-open');
    await click(await at('.tl-easing [data-preset="easeInOut"]'));
    assert.equal(await undoSteps(), steps0 + 1);
    // The segment now eases: halfway in time is halfway in value, a fifth of the way is
    // well short of a fifth of the value.
    const d = await detail(1);
    const track = d.timelineTracks.find((row) => row.track === 'p');
    assert.equal(track.keyframeCount, 2);
    const [a, b] = track.frames;
    const x = async (frame) => (await detail(1, Math.round(frame))).properties.position.value[0];
    assert.equal(b - a, 30);
    assert.ok(Math.abs((await x(a + 15)) - 250) < 1.5, 'halfway');
    assert.ok((await x(a + 6)) < 100 + 300 / 5 - 10, 'slow start');
    assert.equal(
      await page('return document.querySelector(".tl-key.is-selected").classList.contains("is-eased")'),
      true,
    );
    // Dragging the curve's first handle writes the curve; the whole drag is one step.
    const handle = await at('.tl-curve-handle[data-handle="1"]');
    await drag(handle, 30, -20);
    assert.equal(await undoSteps(), steps0 + 2);
    const curve = await page('return store.query("keyEasing").curve');
    assert.ok(curve.x1 > 0.4 && curve.y1 > 0.05, JSON.stringify(curve));
    // A new key selection closes the panel.
    await page('store.act("setSelectedKeys", { keys: [] }); return true');
    await waitFor('the panel to close', () => page('return !document.querySelector(".tl-easing")'));
  });

  test('scrubbing the ruler moves the playhead to the frame under the pointer', async (t) => {
    if (!serving(t)) return;
    const perPx = await framesPerPixel();
    const ruler = await at('.tl-ruler', 0, 0.5);
    const start = { x: ruler.x + 14 + Math.round(30 / perPx), y: ruler.y };
    await drag(start, Math.round(30 / perPx));
    const frame = await playhead();
    assert.ok(Math.abs(frame - 60) <= 1, `playhead at ${frame}`);
    const state = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
    assert.ok(JSON.stringify(state).includes(String(frame)));
    await shot('04-scrubbed');
  });

  test('typing a value with Enter commits it; with Escape nothing changes and no step is added', async (t) => {
    if (!serving(t)) return;
    await page('store.act("seekTimelineFrame", { frame: 0 }); store.act("selectLayer", { id: 2 }); return true');
    await waitFor('the panel of "Still"', () =>
      page('return document.querySelector(".qm-panel")?.dataset.layer === "2"'),
    );
    const steps0 = await undoSteps();
    await click(await at('[data-testid="prop-p-0"]'));
    await key('ctrl+a');
    await xdo('type', '--delay', 40, '123.4567');
    await key('Return');
    assert.equal(await undoSteps(), steps0 + 1);
    let d = await detail(2);
    assert.equal(d.properties.position.value[0], 123.4567);
    assert.equal(await page('return document.querySelector("[data-testid=prop-p-0]").value'), '123.457');
    // Escape: the field shows the value again and nothing is recorded.
    await click(await at('[data-testid="prop-p-1"]'));
    await key('ctrl+a');
    await xdo('type', '--delay', 40, '999');
    await key('Escape');
    assert.equal(await undoSteps(), steps0 + 1);
    d = await detail(2);
    assert.equal(d.properties.position.value[1], 256);
    assert.equal(await page('return document.querySelector("[data-testid=prop-p-1]").value'), '256');
    await shot('05-typed');
  });

  test("an agent's edit shows in a focused field, but not in one the user is typing in", async (t) => {
    if (!serving(t)) return;
    await page('store.act("seekTimelineFrame", { frame: 0 }); store.act("selectLayer", { id: 2 }); return true');
    const field = '[data-testid="prop-r-0"]';
    const value = () => page('return document.querySelector(args).value', field);
    await click(await at(field));
    assert.equal(await page('return document.activeElement === document.querySelector(args)', field), true);
    await call('update_layer', { layerId: 2, rotation: 33 });
    await waitFor("the agent's rotation in the field", async () => (await value()) === '33');
    // Typing: the field keeps what is typed; Enter commits it over the agent's value.
    await key('ctrl+a');
    await xdo('type', '--delay', 40, '12');
    await call('update_layer', { layerId: 2, rotation: 45 });
    await sleep(300);
    assert.equal(await value(), '12');
    await key('Return');
    assert.equal([].concat((await detail(2)).properties.rotation.value)[0], 12);
  });

  // Dragging a field's label scrubs its value: each drag is one undo step however it
  // pauses, and Escape during a drag puts the value back without a step.
  test('a label drag scrubs the value as one undo step; Escape during it restores', async (t) => {
    if (!serving(t)) return;
    await page('store.act("seekTimelineFrame", { frame: 0 }); store.act("selectLayer", { id: 2 }); return true');
    await waitFor('the panel of "Still"', () =>
      page('return document.querySelector(".qm-panel")?.dataset.layer === "2"'),
    );
    // The position's "X" label (the rotation field has none to drag).
    const label = 'label:has([data-testid="prop-p-0"]) .qm-number-label';
    const rotation = async () => (await detail(2)).properties.position.value[0];
    const r0 = await rotation();
    const steps0 = await undoSteps();
    await drag(await at(label), 30);
    assert.equal(await rotation(), r0 + 30);
    assert.equal(await undoSteps(), steps0 + 1, 'one drag, one step');
    // A second drag at once, pausing half way: a step of its own.
    const from = await at(label);
    await xdo('mousemove', from.x, from.y);
    await sleep(80);
    await xdo('mousedown', 1);
    for (const dx of [5, 10]) {
      await xdo('mousemove', from.x + dx, from.y);
      await sleep(40);
    }
    await sleep(1200); // longer than the merge window
    await xdo('mousemove', from.x + 20, from.y);
    await sleep(80);
    await xdo('mouseup', 1);
    await sleep(200);
    assert.equal(await rotation(), r0 + 50);
    assert.equal(await undoSteps(), steps0 + 2, 'the second drag is one more step');
    // Escape during a third drag: back to where it started, no step.
    const third = await at(label);
    await xdo('mousemove', third.x, third.y);
    await sleep(80);
    await xdo('mousedown', 1);
    for (const dx of [10, 25]) {
      await xdo('mousemove', third.x + dx, third.y);
      await sleep(40);
    }
    await sleep(150);
    assert.equal(await rotation(), r0 + 75);
    await key('Escape');
    await xdo('mouseup', 1);
    await sleep(200);
    assert.equal(await rotation(), r0 + 50);
    assert.equal(await undoSteps(), steps0 + 2);
    // Ctrl+Z outside the fields (a field keeps its own undo) takes the second drag back.
    await page('document.activeElement?.blur(); return true');
    await key('ctrl+z');
    assert.equal(await rotation(), r0 + 30);
    await shot('06-label-drag');
  });

  // Ctrl+S while typing in a field: the typed value is committed first, then the host's
  // save dialog writes the project, the typed value included.
  test('Ctrl+S commits the field being typed in and saves through the dialog', async (t) => {
    if (!serving(t)) return;
    await page('store.act("seekTimelineFrame", { frame: 0 }); store.act("selectLayer", { id: 2 }); return true');
    const steps0 = await undoSteps();
    await click(await at('[data-testid="prop-p-0"]'));
    await key('ctrl+a');
    await xdo('type', '--delay', 40, '77.5');
    await key('ctrl+s');
    assert.equal(await undoSteps(), steps0 + 1, 'the typed value was committed');
    assert.equal((await detail(2)).properties.position.value[0], 77.5);
    const dialog = await waitFor('the save dialog', async () => {
      for (const w of await x.visibleWindows()) if (w !== app.window) return w;
      return null;
    });
    await xdo('windowactivate', '--sync', dialog);
    await waitFor('the dialog to have focus', async () => (await x.activeWindow()) === dialog);
    await shot('07-save-dialog');
    const folder = mkdtempSync(path.join(os.tmpdir(), 'qm-save-'));
    const file = path.join(folder, 'saved.json');
    await xdo('key', '--clearmodifiers', 'ctrl+a');
    await xdo('type', '--delay', 5, file);
    await sleep(200);
    await xdo('key', 'Return');
    await waitFor('the saved file', () => existsSync(file));
    await waitFor(
      'the saved notice',
      async () => (await page('return store.query("state").notice?.key')) === '已保存 {0}',
    );
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    const still = saved.layers.find((l) => l.ind === 2);
    assert.equal(still.ks.p.k[0], 77.5);
    await xdo('windowactivate', '--sync', app.window).catch(() => {});
  });
});
