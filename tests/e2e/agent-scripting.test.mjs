// An agent builds two small animations through the running editor with the official MCP SDK
// client: a bouncing ball and a titled lower third. Every edit is checked the way an agent
// would check it (get_layer_detail shows the change) and the way the user would (exactly one
// new step in the editor's undo history); the preview at frame 30 shows the ball where its
// keys put it, and the saved document passes the Lottie checker without a notice.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { signInSkip } from './support/account-service.mjs';
import { connectAgent, startSignedIn } from './support/signed-in.mjs';
import { IMAGE_DATA, ROOT } from './support/desktop.mjs';

const CHECKER = path.join(ROOT, 'build/bin/quillmote-lottie');

// 512 x 512 at 30 fps, frames 0 to 90, nothing in it yet.
const W = 512;
const H = 512;
const EMPTY = JSON.stringify({
  v: '5.7.0',
  nm: 'Agent scene',
  fr: 30,
  ip: 0,
  op: 90,
  w: W,
  h: H,
  ddd: 0,
  assets: [],
  layers: [],
});
const BALL = { x: 400, top: 100, bottom: H - 60, colour: '#e8412c' };

// The centroid, in composition pixels, of the pixels close to the colour in a captured image.
const CENTROID = `
  const [image, rgb, width, height] = args;
  ${IMAGE_DATA}
  const pixels = await imageData('data:' + image.mimeType + ';base64,' + image.data);
  const { data } = pixels;
  let sx = 0, sy = 0, n = 0;
  for (let y = 0; y < pixels.height; y++) for (let x = 0; x < pixels.width; x++) {
    const i = 4 * (y * pixels.width + x);
    if (Math.abs(data[i] - rgb[0]) + Math.abs(data[i + 1] - rgb[1]) + Math.abs(data[i + 2] - rgb[2]) < 40) { sx += x + 0.5; sy += y + 0.5; n++; }
  }
  return { n, x: sx / n * width / pixels.width, y: sy / n * height / pixels.height, size: [pixels.width, pixels.height] };`;

describe('an agent scripts animations in the desktop program', { skip: signInSkip, timeout: 300000 }, () => {
  let display, service, dirs, app, base, browserDir, client, status, scope, session;

  const page = (script, args) =>
    app.eval(`const args = ${JSON.stringify(args ?? null)}; const { store } = window.__QM_WORKSPACE__; ${script}`);
  const undoSteps = () => page('return store.query("state").undoSteps');

  // One tool call in the current scope; fails the test on an error result.
  async function call(name, args = {}) {
    const result = await client.callTool({ name, arguments: { ...scope, ...args } });
    assert.equal(result.isError, false, `${name}: ${JSON.stringify(result.content)}`);
    return result;
  }
  const detail = async (layerId, frame) =>
    (await call('get_layer_detail', { layerId, ...(frame === undefined ? {} : { frame }) })).structuredContent;

  // An edit: exactly one new undo step, and what get_layer_detail shows of it.
  async function edit(name, args, layerId, check) {
    const before = await undoSteps();
    const { structuredContent } = await call(name, args);
    assert.equal(await undoSteps(), before + 1, `${name} adds one undo step`);
    const id = layerId ?? structuredContent.layerId;
    check(await detail(id), structuredContent);
    return structuredContent;
  }

  before(async () => {
    session = await startSignedIn('qm-scripting-', { name: 'Ada Lovelace', email: 'ada@example.com' });
    ({ base, browserDir, display, service, dirs, app, status } = session);
    if (!status.running) return;
    await page(`store.act('openDocumentText', { id: 'agent-scene', text: ${JSON.stringify(EMPTY)} });
      store.act('setStageBg', { value: 'white' }); return true;`);
    client = await connectAgent(session, 'e2e-scripting-agent');
    const state = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
    scope = { projectId: state.projectId, compPath: state.compPath };
  });
  after(async () => {
    await session?.stop();
  });

  test('a bouncing ball: shapes, eased position keys set and moved, and the preview at frame 30', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    assert.equal(scope.projectId, 'agent-scene');

    const floor = await edit(
      'add_shape_layer',
      { shape: 'rect', name: 'Floor', x: W / 2, y: H - 10, width: W, height: 20, color: '#333333' },
      undefined,
      (d) => {
        assert.equal(d.name, 'Floor');
        assert.deepEqual(d.properties.size.value, [W, 20]);
      },
    );
    const { layerId: ball } = await edit(
      'add_shape_layer',
      { shape: 'ellipse', name: 'Ball', x: BALL.x, y: BALL.top, width: 80, height: 80, color: BALL.colour },
      undefined,
      (d) => {
        assert.equal(d.kind, 'shape');
        assert.equal(d.color, BALL.colour);
        assert.deepEqual(d.properties.position.value.slice(0, 2), [BALL.x, BALL.top]);
      },
    );
    assert.notEqual(ball, floor.layerId);

    // Keys given out of order come back in time order.
    await edit(
      'add_keyframes',
      {
        layerId: ball,
        property: 'position',
        keys: [
          { frame: 60, value: [BALL.x, BALL.top] },
          { frame: 0, value: [BALL.x, BALL.top], easing: 'easeIn' },
          { frame: 30, value: [BALL.x, BALL.bottom], easing: 'easeOut' },
        ],
      },
      ball,
      (d, result) => {
        assert.deepEqual(
          result.keys.map((k) => k.frame),
          [0, 30, 60],
        );
        assert.equal(d.properties.position.keyframeCount, 3);
        assert.deepEqual(
          d.properties.position.keys.map((k) => k.frame),
          [0, 30, 60],
        );
        assert.deepEqual(d.properties.position.keys[1].value.slice(0, 2), [BALL.x, BALL.bottom]);
      },
    );
    const track = (await detail(ball)).timelineTracks.find((tr) => tr.track === 'p');
    assert.deepEqual(track.frames, [0, 30, 60]);

    await edit(
      'ease_keyframes',
      { keys: [{ layerId: ball, track: 'p', frame: 30 }], direction: 'both' },
      ball,
      (d, result) => {
        assert.equal(result.changed, true);
        // Easing into frame 30 sets the previous key's in handle; easing out of it its own out handle.
        assert.equal(d.properties.position.keys[0].easing.x2, 0.667);
        assert.equal(d.properties.position.keys[1].easing.x1, 0.333);
      },
    );
    // The rise moves later; the bounce at frame 30 stays where it is.
    await edit('move_keyframes', { keys: [{ layerId: ball, track: 'p', frame: 60 }], offset: 4 }, ball, (d, result) => {
      assert.equal(result.appliedOffset, 4);
      assert.deepEqual(result.keys, [{ layerId: ball, track: 'p', frame: 64 }]);
      assert.deepEqual(
        d.properties.position.keys.map((k) => k.frame),
        [0, 30, 64],
      );
    });

    const preview = await call('preview', { action: 'capture', frame: 30 });
    const image = preview.content.find((c) => c.type === 'image');
    assert.ok(image, 'the capture carries an image');
    mkdirSync(path.join(ROOT, 'build/test-artifacts/e2e'), { recursive: true });
    writeFileSync(path.join(ROOT, 'build/test-artifacts/e2e/bouncing-ball-30.png'), Buffer.from(image.data, 'base64'));
    const centroid = await page(CENTROID, [image, [0xe8, 0x41, 0x2c], W, H]);
    assert.ok(centroid.n > 100, `the ball is in the preview: ${JSON.stringify(centroid)}`);
    assert.ok(
      Math.abs(centroid.x - BALL.x) <= 2 && Math.abs(centroid.y - BALL.bottom) <= 2,
      `the ball at frame 30 sits on its key: ${JSON.stringify(centroid)}`,
    );
  });

  test('a lower third: a bar and two text layers grouped, precomposed, entered and edited', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    const { layerId: bar } = await edit(
      'add_shape_layer',
      { shape: 'rect', name: 'Bar', x: 150, y: 390, width: 260, height: 60, color: '#2a5bd7', cornerRadius: 8 },
      undefined,
      (d) => assert.equal(d.geometry.cornerRadius, 8),
    );
    const { layerId: title } = await edit(
      'add_text_layer',
      { text: 'Ada Lovelace', name: 'Title', x: 36, y: 392, fontSize: 28, color: '#ffffff' },
      undefined,
      (d) => {
        assert.equal(d.kind, 'text');
        assert.equal(d.text, 'Ada Lovelace');
        assert.equal(d.fontSize, 28);
      },
    );
    const { layerId: subtitle } = await edit(
      'add_text_layer',
      { text: 'Mathematician', name: 'Subtitle', x: 36, y: 412, fontSize: 14, color: '#dde6ff' },
      undefined,
      (d) => assert.equal(d.text, 'Mathematician'),
    );

    const { layerId: group } = await edit(
      'group_layers',
      { layerIds: [bar, title, subtitle], name: 'Lower third' },
      undefined,
      (d) => assert.equal(d.name, 'Lower third'),
    );
    // The group slides in from the left over the first 15 frames.
    const start = (await detail(group, 0)).properties.position.value;
    await edit(
      'add_keyframes',
      {
        layerId: group,
        property: 'position',
        keys: [
          { frame: 0, value: [start[0] - 320, start[1]], easing: 'easeOut' },
          { frame: 15, value: [start[0], start[1]] },
        ],
      },
      group,
      (d) => assert.equal(d.properties.position.keyframeCount, 2),
    );

    const pre = await edit(
      'precompose_layers',
      { layerIds: [group, bar, title, subtitle], name: 'Lower third' },
      undefined,
      (d) => assert.equal(d.kind, 'precomposition'),
    );
    assert.equal(typeof pre.assetId, 'string');

    // Entering changes the scope, not the document: no undo step.
    const steps = await undoSteps();
    const entered = (await call('enter_precomp', { layerId: pre.layerId })).structuredContent;
    assert.deepEqual(entered.compPath, [pre.assetId]);
    assert.equal(await undoSteps(), steps);
    scope = { projectId: entered.projectId, compPath: entered.compPath };
    const inside = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
    assert.deepEqual(inside.compPath, [pre.assetId]);
    assert.deepEqual(inside.layers.map((l) => l.name).sort(), ['Bar', 'Lower third', 'Subtitle', 'Title']);

    await edit('update_layer', { layerId: title, text: 'Ada Lovelace, 1815' }, title, (d) =>
      assert.equal(d.text, 'Ada Lovelace, 1815'),
    );

    const exited = (await call('exit_precomp')).structuredContent;
    assert.deepEqual(exited.compPath, []);
    scope = { projectId: exited.projectId, compPath: [] };
  });

  test('the finished document passes the Lottie checker without a notice', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);
    const text = await page('return store.text("documentText", { id: "agent-scene" })');
    const file = path.join(base, 'agent-scene.json');
    writeFileSync(file, text);
    // The plain import line, and no content it could only show without editing.
    const out = execFileSync(CHECKER, ['check', file], { encoding: 'utf8' });
    assert.deepEqual(out.trim().split('\n'), [
      'Imported successfully. Complex layers can be previewed; some properties are not editable yet',
    ]);
    const doc = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(
      doc.layers.map((l) => l.nm),
      ['Lower third', 'Ball', 'Floor'],
    );
  });
});
