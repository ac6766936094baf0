// A person edits on the canvas of the desktop program with real input (xdotool under Xvfb):
// draws a rectangle and an ellipse, moves the rectangle until it snaps to the ellipse's
// edge, scales it with Shift and Alt, rotates it with Shift, draws a closed pen path, drags
// one of its nodes and undoes that with Ctrl+Z. After every step the official MCP SDK client
// reads the document (get_layer_detail, get_path_nodes), the undo history has grown by one
// step, and a screenshot shows the shapes where the document says they are.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { signInSkip } from './support/account-service.mjs';
import { canvasInput } from './support/canvas-input.mjs';
import { connectAgent, startSignedIn } from './support/signed-in.mjs';
import { ROOT, sleep, waitFor, x11 } from './support/desktop.mjs';

const W = 512;
const H = 512;
const EMPTY = JSON.stringify({
  v: '5.7.0',
  nm: 'Canvas scene',
  fr: 30,
  ip: 0,
  op: 90,
  w: W,
  h: H,
  ddd: 0,
  assets: [],
  layers: [],
});
const RED = '#E8412C';
const GREEN = '#22AA44';
const BLUE = '#2255DD';

describe('editing on the canvas with the mouse and keyboard', { skip: signInSkip, timeout: 300000 }, () => {
  let display, x, service, dirs, app, base, browserDir, client, status, scope, shots, input, session;
  let shot = 0;

  const page = (script, args) =>
    app.eval(
      `const args = ${JSON.stringify(args ?? null)}; const { store, stage } = window.__QM_WORKSPACE__; ${script}`,
    );
  const undoSteps = () => page('return store.query("state").undoSteps');

  async function call(name, args = {}) {
    const result = await client.callTool({ name, arguments: { ...scope, ...args } });
    assert.equal(result.isError, false, `${name}: ${JSON.stringify(result.content)}`);
    return result.structuredContent;
  }
  const detail = (layerId) => call('get_layer_detail', { layerId });
  const xy = (d) => d.properties.position.value.slice(0, 2);

  // The renderer shows the current document: then a screenshot of the canvas region.
  async function screenshot(name, { during = false } = {}) {
    // During a drag the preview is the renderer's slots, not a reloaded scene.
    if (!during)
      await waitFor('the stage to show the document', () => page('return stage.readPreviewCanvas() !== null'));
    await sleep(250);
    const file = path.join(shots, `${String(++shot).padStart(2, '0')}-${name}.png`);
    await x.screenshot(file);
    return file;
  }
  // The centroid (canvas units) of the pixels of a colour inside the canvas in a screenshot.
  async function centroid(file, hex) {
    const b = await input.box();
    const [left, top, w, h] = [Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height)];
    const raw = execFileSync(
      'convert',
      [file, '-crop', `${w}x${h}+${left}+${top}`, '+repage', '-depth', '8', 'rgb:-'],
      { maxBuffer: 64 << 20 },
    );
    const rgb = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    let sx = 0,
      sy = 0,
      n = 0,
      distinct = new Set();
    for (let i = 0; i < w * h; i++) {
      const [r, g, bl] = [raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]];
      if (distinct.size < 64) distinct.add((r << 16) | (g << 8) | bl);
      if (Math.abs(r - rgb[0]) + Math.abs(g - rgb[1]) + Math.abs(bl - rgb[2]) < 40) {
        sx += (i % w) + 0.5;
        sy += Math.floor(i / w) + 0.5;
        n++;
      }
    }
    assert.ok(distinct.size > 2, `${file} is not blank`);
    return { n, x: ((sx / n) * W) / b.width, y: ((sy / n) * H) / b.height };
  }
  async function assertShownAt(file, hex, at) {
    const c = await centroid(file, hex);
    assert.ok(c.n > 50, `${path.basename(file)}: ${hex} is on screen (${c.n} pixels)`);
    assert.ok(
      Math.abs(c.x - at[0]) <= 2 && Math.abs(c.y - at[1]) <= 2,
      `${path.basename(file)}: ${hex} centred at ${c.x.toFixed(2)}, ${c.y.toFixed(2)}; the document says ${at}`,
    );
  }
  const primary = () => page('return store.query("selection").selected');

  before(async () => {
    session = await startSignedIn('qm-canvas-', { name: 'Edsger Dijkstra', email: 'edsger@example.com' });
    ({ base, browserDir, display, service, dirs, app, status } = session);
    shots = path.join(ROOT, 'build/test-output/canvas-editing');
    mkdirSync(shots, { recursive: true });
    x = x11(display);
    await page(`store.act('openDocumentText', { id: 'canvas-scene', text: ${JSON.stringify(EMPTY)} });
      store.act('setStageBg', { value: 'white' }); return true;`);
    await waitFor('the stage', () => page('return stage.ready.value'));
    input = canvasInput(app, x, { width: W, height: H });
    await input.xdo('windowactivate', '--sync', app.window);
    if (!status.running) return;
    client = await connectAgent(session, 'e2e-canvas');
    const state = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
    scope = { projectId: state.projectId, compPath: state.compPath };
  });
  after(async () => {
    await session?.stop();
  });

  test('draw, snap, scale, rotate, pen, node edit and undo', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    assert.equal(scope.projectId, 'canvas-scene');

    // A rectangle: R, then a drag from (60, 60) to (160, 140).
    let steps = await undoSteps();
    await input.key('r');
    await input.drag({ x: 60, y: 60 }, { x: 160, y: 140 });
    const rect = await primary();
    assert.equal(await undoSteps(), steps + 1, 'drawing the rectangle is one step');
    let d = await detail(rect);
    assert.equal(d.kind, 'shape');
    const box0 = await page('return store.query("selectedGeometry").combined.bounds');
    // The corners are where the pointer was, to within a screen pixel.
    const px = W / (await input.box()).width;
    for (const [got, want] of [
      [box0.left, 60],
      [box0.top, 60],
      [box0.right, 160],
      [box0.bottom, 140],
    ]) {
      assert.ok(Math.abs(got - want) <= 1.5 * px, `rectangle edge ${got} near ${want}`);
    }
    await call('update_layer', { layerId: rect, color: RED });
    await assertShownAt(await screenshot('rectangle'), RED, xy(await detail(rect)));

    // An ellipse: O, then a drag from (300, 300) to (380, 360).
    steps = await undoSteps();
    await input.key('o');
    await input.drag({ x: 300, y: 300 }, { x: 380, y: 360 });
    const ellipse = await primary();
    assert.notEqual(ellipse, rect);
    assert.equal(await undoSteps(), steps + 1, 'drawing the ellipse is one step');
    await call('update_layer', { layerId: ellipse, color: GREEN });
    const ellipseBox = await page('return store.query("selectedGeometry").combined.bounds');
    const ellipseFile = await screenshot('ellipse');
    await assertShownAt(ellipseFile, GREEN, xy(await detail(ellipse)));
    await assertShownAt(ellipseFile, RED, xy(await detail(rect)));

    // Move the rectangle right until its right edge is 3 units short of the ellipse's left
    // edge: it snaps onto it, and the guide is that edge.
    const start = xy(await detail(rect));
    await input.click({ x: start[0], y: start[1] });
    assert.equal(await primary(), rect);
    steps = await undoSteps();
    const rectBox = await page('return store.query("selectedGeometry").combined.bounds');
    const by = ellipseBox.left - 3 - rectBox.right;
    await input.drag(
      { x: start[0], y: start[1] },
      { x: start[0] + by, y: start[1] + 40 },
      {
        // Mid-drag, the preview shows the rectangle where the document has it by now.
        beforeRelease: async () => {
          assert.equal((await page('return store.query("state")')).interaction, 'drag');
          await assertShownAt(await screenshot('moving', { during: true }), RED, xy(await detail(rect)));
        },
      },
    );
    d = await detail(rect);
    const moved = xy(d);
    assert.equal(await undoSteps(), steps + 1, 'the move is one step');
    const snappedBox = await page('return store.query("selectedGeometry").combined.bounds');
    assert.ok(
      Math.abs(snappedBox.right - ellipseBox.left) < 1e-6,
      `snapped right edge ${snappedBox.right} on ${ellipseBox.left}`,
    );
    assert.ok(Math.abs(moved[1] - start[1] - 40) <= 1.5 * px, "the vertical movement is the pointer's");
    await assertShownAt(await screenshot('moved-snapped'), RED, moved);

    // Scale from the south-east corner with Shift (proportions) and Alt (about the centre):
    // the position stays, both scales are equal and grew.
    steps = await undoSteps();
    await input.drag(
      { x: snappedBox.right, y: snappedBox.bottom },
      { x: snappedBox.right + 30, y: snappedBox.bottom + 24 },
      { hold: ['shift'], after: ['alt'] },
    );
    d = await detail(rect);
    assert.equal(await undoSteps(), steps + 1, 'the resize is one step');
    assert.ok(
      xy(d).every((v, k) => Math.abs(v - moved[k]) < 1e-9),
      `about the centre the position stays: ${xy(d)}`,
    );
    const [sx, sy] = d.properties.scale.value;
    assert.ok(Math.abs(sx - sy) < 1e-9, `proportional scale ${sx}, ${sy}`);
    // Corner (50, 40) from the centre dragged by (30, 24) along its diagonal: ratio 1.6.
    assert.ok(Math.abs(sx - 160) < 3, `scale ${sx} near 160`);
    await assertShownAt(await screenshot('scaled'), RED, xy(d));

    // Rotate with Shift from the rotation handle above the box to the right of the centre:
    // a quarter turn, in 15 degree steps.
    const scaledBox = await page('return store.query("selectedGeometry").combined.bounds');
    const centre = { x: (scaledBox.left + scaledBox.right) / 2, y: (scaledBox.top + scaledBox.bottom) / 2 };
    const handle = { x: centre.x, y: scaledBox.top - 24 * px };
    steps = await undoSteps();
    await input.drag(handle, { x: centre.x + 90, y: centre.y + 8 }, { hold: ['shift'] });
    d = await detail(rect);
    assert.equal(await undoSteps(), steps + 1, 'the rotation is one step');
    assert.equal(d.properties.rotation.value, 90, 'snapped to a quarter turn');
    await assertShownAt(await screenshot('rotated'), RED, xy(d));

    // A closed pen path: G, three clicks, and a click on the first node.
    steps = await undoSteps();
    await input.key('g');
    const nodes = [
      { x: 80, y: 300 },
      { x: 200, y: 320 },
      { x: 120, y: 440 },
    ];
    for (const n of nodes) await input.click(n);
    await input.click({ x: nodes[0].x + 3, y: nodes[0].y + 2 });
    const pathLayer = await primary();
    assert.ok(![rect, ellipse].includes(pathLayer));
    assert.equal(await undoSteps(), steps + 1, 'the pen path is one step');
    let pathNodes = await call('get_path_nodes', { layerId: pathLayer, coordinateSpace: 'composition' });
    assert.equal(pathNodes.closed, true);
    assert.equal(pathNodes.vertexCount, 3);
    for (const [k, n] of nodes.entries()) {
      const [vx, vy] = pathNodes.nodes[k].point;
      assert.ok(Math.abs(vx - n.x) <= 1.5 * px && Math.abs(vy - n.y) <= 1.5 * px, `node ${k} at ${vx}, ${vy}`);
    }
    await screenshot('pen-path');

    // Node tool: drag the second node by (30, -20).
    await input.key('n');
    const before = pathNodes.nodes[1].point;
    steps = await undoSteps();
    const { a, b } = await input.drag({ x: before[0], y: before[1] }, { x: before[0] + 30, y: before[1] - 20 });
    const from = await input.canvasOf(a);
    const to = await input.canvasOf(b);
    pathNodes = await call('get_path_nodes', { layerId: pathLayer, coordinateSpace: 'composition' });
    assert.equal(await undoSteps(), steps + 1, 'the node drag is one step');
    const after = pathNodes.nodes[1].point;
    assert.ok(
      Math.abs(after[0] - before[0] - (to.x - from.x)) < 1e-6 &&
        Math.abs(after[1] - before[1] - (to.y - from.y)) < 1e-6,
      `node moved to ${after}`,
    );
    await screenshot('node-edited');

    // Ctrl+Z puts the node back and takes one step off the history.
    await input.key('ctrl+z');
    pathNodes = await call('get_path_nodes', { layerId: pathLayer, coordinateSpace: 'composition' });
    assert.deepEqual(pathNodes.nodes[1].point, before);
    assert.equal(await undoSteps(), steps);
    const last = await screenshot('undone');
    await assertShownAt(last, RED, xy(await detail(rect)));
    await assertShownAt(last, GREEN, xy(await detail(ellipse)));
  });

  // A mask drawn on the canvas after the panel's button, the anchor dragged without moving
  // the layer, a gradient end point and a trim end dragged, and a marquee over nodes in the
  // node tool.
  test('mask drawing, anchor, gradient and trim handles, node marquee', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    // Clicks on page elements outside the canvas: their screen point.
    const screenOf = async (selector) => {
      const r = await page(
        `const el = document.querySelector(args); if (!el) return null; el.scrollIntoView({ block: 'center' });
        const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`,
        selector,
      );
      assert.ok(r, `no element ${selector}`);
      const g = await x.geometry(app.window);
      return { x: Math.round(g.x + r.x), y: Math.round(g.y + r.y) };
    };
    await input.key('Escape');
    await input.key('Escape');
    await input.key('Escape');
    // A rectangle in the free top-right corner, blue.
    await input.key('r');
    await input.drag({ x: 320, y: 40 }, { x: 480, y: 160 });
    const box = await primary();
    await call('update_layer', { layerId: box, color: BLUE });
    await assertShownAt(await screenshot('mask-before'), BLUE, [400, 100]);

    // The panel's "Add rectangle mask", then a drag on the canvas: the layer shows only
    // inside the dragged box, one step, and the mask's nodes are being edited.
    let steps = await undoSteps();
    const button = await screenOf('[data-testid="mask-add-rectangle"]');
    await input.xdo('mousemove', button.x, button.y);
    await input.xdo('click', 1);
    await sleep(200);
    assert.equal((await page('return store.query("state")')).interaction, 'maskDrag');
    await input.drag({ x: 330, y: 50 }, { x: 400, y: 120 });
    let d = await detail(box);
    assert.equal(d.maskCount, 1, JSON.stringify(d.masks));
    assert.equal(d.masks[0].mode, 'add');
    assert.equal(await undoSteps(), steps + 1, 'the mask is one step');
    const state = await page('return store.query("state")');
    assert.equal(state.maskIndex, 0);
    assert.equal(state.pathMode, true);
    assert.equal((await page('return store.query("editedPathOnCanvas")')).nodes.length, 4);
    await assertShownAt(await screenshot('masked'), BLUE, [365, 85]);

    // Leave node editing, select the layer again and Ctrl-drag its anchor: the anchor and the
    // position move by the drag, the picture stays.
    await input.key('Escape');
    await input.click({ x: 365, y: 85 });
    assert.equal(await primary(), box);
    const handles = await page('return store.query("canvasHandles")');
    assert.ok(handles.anchor, 'the anchor handle is shown');
    const p0 = xy(d);
    const a0 = d.properties.anchor.value.slice(0, 2);
    steps = await undoSteps();
    // Ctrl on the anchor drags it (a plain press there moves the layer).
    const { a, b } = await input.drag(
      handles.anchor,
      { x: handles.anchor.x + 30, y: handles.anchor.y + 20 },
      { hold: ['ctrl'] },
    );
    const moved = {
      x: (await input.canvasOf(b)).x - (await input.canvasOf(a)).x,
      y: (await input.canvasOf(b)).y - (await input.canvasOf(a)).y,
    };
    d = await detail(box);
    assert.equal(await undoSteps(), steps + 1, 'the anchor drag is one step');
    for (const k of [0, 1]) {
      const m = k === 0 ? moved.x : moved.y;
      assert.ok(Math.abs(xy(d)[k] - p0[k] - m) < 1e-6, `position moved by the drag: ${xy(d)} from ${p0}`);
      assert.ok(Math.abs(d.properties.anchor.value[k] - a0[k] - m) < 1e-6, `anchor moved by the drag`);
    }
    await assertShownAt(await screenshot('anchor-moved'), BLUE, [365, 85]);

    // A gradient from blue to yellow across the rectangle; dragging its end point on the
    // canvas moves it by the drag in the shape's space (the layer is at 100 %).
    await call('set_layer_gradient', {
      layerId: box,
      target: 'fill',
      kind: 'linear',
      stops: [
        { offset: 0, color: BLUE },
        { offset: 1, color: '#FFDD00' },
      ],
      start: [-60, 0],
      end: [60, 0],
    });
    const gradientOf = () => page('return store.query("propertyPanel").layer.appearance.fill.gradient');
    const before = await gradientOf();
    const end = (await page('return store.query("canvasHandles")')).gradients.find((g) => g.which === 'end');
    assert.ok(end, 'the gradient end point is shown');
    steps = await undoSteps();
    const drag = await input.drag({ x: end.x, y: end.y }, { x: end.x - 40, y: end.y + 30 });
    const from = await input.canvasOf(drag.a);
    const to = await input.canvasOf(drag.b);
    const after = await gradientOf();
    assert.equal(await undoSteps(), steps + 1, 'the gradient drag is one step');
    assert.ok(Math.abs(after.end[0] - before.end[0] - (to.x - from.x)) < 1e-6, `end x ${after.end[0]}`);
    assert.ok(Math.abs(after.end[1] - before.end[1] - (to.y - from.y)) < 1e-6, `end y ${after.end[1]}`);
    assert.deepEqual(after.start, before.start);
    await screenshot('gradient-dragged');

    // Trim paths from 0 % to 50 %: the end handle sits half way round the outline, at the
    // bottom-left corner (the outline starts at the top-right corner and runs clockwise);
    // dragged beside the middle of the right edge it reads half that edge's share of the
    // perimeter.
    await call('add_shape_effect', { layerId: box, kind: 'trimPaths', settings: { start: 0, end: 50 } });
    const trimEnd = (await page('return store.query("canvasHandles")')).trims.find((h) => h.which === 'end');
    assert.ok(trimEnd, 'the trim end handle is shown');
    const outline = await page('return store.query("selectedGeometry").combined.bounds');
    assert.ok(
      Math.hypot(trimEnd.x - outline.left, trimEnd.y - outline.bottom) < 1,
      `trim end at ${JSON.stringify(trimEnd)}`,
    );
    steps = await undoSteps();
    await input.drag({ x: trimEnd.x, y: trimEnd.y }, { x: outline.right + 6, y: (outline.top + outline.bottom) / 2 });
    const trim = (await detail(box)).shapeEffects.find((e) => e.kind === 'trimPaths').settings;
    assert.equal(await undoSteps(), steps + 1, 'the trim drag is one step');
    const [w, h] = [outline.right - outline.left, outline.bottom - outline.top];
    const want = (100 * (h / 2)) / (2 * (w + h));
    assert.ok(Math.abs(trim.end - want) <= 0.5, `trim end ${trim.end} near ${want}`);
    assert.equal(trim.start, 0);
    await screenshot('trim-dragged');

    // The node tool turns the rectangle into a path; a marquee from empty space over its
    // right edge selects the two right corners.
    await input.key('n');
    const nodes = (await page('return store.query("editedPathOnCanvas")')).nodes;
    assert.equal(nodes.length, 4);
    const right = Math.max(...nodes.map((n) => n.x));
    await input.drag({ x: right + 12, y: 20 }, { x: right - 12, y: 180 });
    const picked = (await page('return store.query("selection").selectedPoints')).map((k) => nodes[k].x);
    assert.equal(picked.length, 2, `selected ${picked}`);
    for (const px of picked) assert.ok(Math.abs(px - right) < 1e-6);
    await screenshot('nodes-marquee');
  });

  // The text section under real input: the italic toggle, the weight, a stroke and its
  // width, the fill's alpha and the key toggle, each read back through the agent.
  test('text font, stroke, alpha and key toggle from the panel', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    const screenOf = async (selector) => {
      const r = await page(
        `const el = document.querySelector(args); if (!el) return null; el.scrollIntoView({ block: 'center' });
        const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`,
        selector,
      );
      assert.ok(r, `no element ${selector}`);
      const g = await x.geometry(app.window);
      return { x: Math.round(g.x + r.x), y: Math.round(g.y + r.y) };
    };
    const press = async (selector) => {
      const p = await screenOf(selector);
      await input.xdo('mousemove', p.x, p.y);
      await sleep(60);
      await input.xdo('click', 1);
      await sleep(200);
    };
    const typeInto = async (selector, text) => {
      await press(selector);
      await input.key('ctrl+a');
      await input.xdo('type', '--delay', 30, text);
      await input.key('Return');
    };
    await input.key('Escape');
    await input.key('Escape');
    await input.key('t');
    await input.click({ x: 60, y: 490 });
    const text = await primary();
    let d = await detail(text);
    assert.equal(d.kind, 'text');
    const steps = await undoSteps();

    await press('[data-testid="text-italic"]');
    // The font controls are one merge family: apart by more than its window, two steps.
    await sleep(1100);
    await typeInto('[data-testid="text-weight"]', '700');
    d = await detail(text);
    assert.equal(d.textStyle.italic, true);
    assert.equal(d.textStyle.weight, 700);

    await press('[data-testid="text-stroke-add"]');
    await typeInto('[data-testid="text-stroke-width"]', '3');
    d = await detail(text);
    assert.equal(d.textStyle.strokeWidth, 3);
    assert.ok(d.textStyle.strokeColor, 'a stroke colour');

    await typeInto('[data-testid="text-color-alpha"]', '50');
    const panel = await page('return store.query("propertyPanel").layer.text');
    assert.equal(panel.alpha, 0.502);
    assert.equal(panel.font.italic, true);

    assert.equal(
      await page('return document.querySelector("[data-testid=text-key]").getAttribute("aria-pressed")'),
      'false',
    );
    await press('[data-testid="text-key"]');
    assert.equal(
      await page('return document.querySelector("[data-testid=text-key]").getAttribute("aria-pressed")'),
      'true',
    );
    assert.equal(await undoSteps(), steps + 6, 'italic, weight, stroke, width, alpha and the key: one step each');
    await screenshot('text-panel');
  });

  // Cropping an image on the canvas: the image opened with Ctrl+O, the panel's Crop, a drag of the crop box's south-east
  // handle, Enter; the image shows only the kept part and the crop is one step.
  test('an image is cropped on the canvas', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    const MAGENTA = '#CC22CC';
    const png = execFileSync('convert', ['-size', '80x40', `xc:${MAGENTA}`, 'png:-']);
    await input.key('Escape');
    await input.key('Escape');
    // Ctrl+O: the import chooser; the chosen image lands at the canvas centre.
    const folder = mkdtempSync(path.join(os.tmpdir(), 'qm-crop-'));
    const file = path.join(folder, 'swatch.png');
    writeFileSync(file, png);
    const layersBefore = await page('return store.query("state").undoSteps');
    await input.key('ctrl+o');
    const chooser = await waitFor('the file chooser', async () => {
      for (const w of await x.visibleWindows()) if (w !== app.window) return w;
      return null;
    });
    await input.xdo('windowactivate', '--sync', chooser);
    await waitFor('the chooser to have focus', async () => (await x.activeWindow()) === chooser);
    await sleep(300);
    await screenshot('import-chooser', { during: true });
    // Ctrl+L opens the chooser's location field for the typed path.
    await input.xdo('key', 'ctrl+l');
    await sleep(200);
    await input.xdo('type', '--delay', 5, file);
    await sleep(300);
    await input.xdo('key', 'Return');
    await waitFor('the image layer', async () => (await page('return store.query("state").undoSteps')) > layersBefore);
    await input.xdo('windowactivate', '--sync', app.window).catch(() => {});
    await sleep(300);
    const image = await primary();
    assert.equal((await detail(image)).kind, 'image');
    await assertShownAt(await screenshot('image'), MAGENTA, [W / 2, H / 2]);

    const button = await page(
      `const el = document.querySelector('[data-testid="image-crop"]'); el.scrollIntoView({ block: 'center' });
      const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`,
    );
    const g = await x.geometry(app.window);
    await input.xdo('mousemove', Math.round(g.x + button.x), Math.round(g.y + button.y));
    await input.xdo('click', 1);
    await sleep(200);
    assert.equal((await page('return store.query("state")')).interaction, 'imageCrop');
    const frame = await page(`return store.query("cropFrame", { id: ${image} })`);
    const se = frame.corners[2];
    const steps = await undoSteps();
    await input.drag(se, { x: se.x - 40, y: se.y - 20 });
    await screenshot('crop-box', { during: true });
    // Delete and the arrows do nothing while cropping; Enter applies the crop.
    await input.key('Delete');
    await input.key('Left');
    assert.equal(await undoSteps(), steps, 'nothing is committed before Enter');
    await input.key('Return');
    assert.equal(await undoSteps(), steps + 1, 'the crop is one step');
    const d = await detail(image);
    const crop = d.image.crop;
    assert.ok(Math.abs(crop.x) < 1e-9 && Math.abs(crop.y) < 1e-9, JSON.stringify(crop));
    const px = await input.pixel();
    assert.ok(Math.abs(crop.width - 0.5) <= (2 * px) / 80, `width ${crop.width}`);
    assert.ok(Math.abs(crop.height - 0.5) <= (2 * px) / 40, `height ${crop.height}`);
    // What stays is the north-west quarter of the image.
    await assertShownAt(await screenshot('cropped'), MAGENTA, [
      frame.corners[0].x + 40 * crop.width,
      frame.corners[0].y + 20 * crop.height,
    ]);
  });
});
