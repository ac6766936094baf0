// An agent builds a masked logo reveal through the running editor with the official MCP SDK
// client: a pen path with a radial gradient fill, Trim Paths keyed from 0 to 100, a mask, a
// track matte and a drop shadow, each call one undo step. The editor's preview at three frames
// is then compared with the dotLottie player rendering the saved document alone in a page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchChromium } from '../../editor-app/shell/testing/browser.mjs';
import { signInSkip } from './support/account-service.mjs';
import { connectAgent, startSignedIn } from './support/signed-in.mjs';
import { IMAGE_DATA, ROOT } from './support/desktop.mjs';

const PLAYER = path.join(ROOT, 'node_modules/@lottiefiles/dotlottie-web/dist');
const EMPTY = JSON.stringify({
  v: '5.7.0',
  nm: 'Logo reveal',
  fr: 30,
  ip: 0,
  op: 60,
  w: 400,
  h: 400,
  ddd: 0,
  assets: [],
  layers: [],
});
const FRAMES = [10, 25, 50];

// A pointed logo: a diamond with curved sides around the centre.
const LOGO = [
  { x: 200, y: 70, inTangent: [-40, 50], outTangent: [40, 50] },
  { x: 330, y: 200, inTangent: [-50, -40], outTangent: [-50, 40] },
  { x: 200, y: 330, inTangent: [40, -50], outTangent: [-40, -50] },
  { x: 70, y: 200, inTangent: [50, 40], outTangent: [50, -40] },
];

// The player alone, in a plain page: the document at one frame over white, as RGBA bytes in base64.
const REFERENCE_PAGE = `<!doctype html><meta charset="utf-8"><body style="margin:0;background:#fff">
<script type="module">
  import { DotLottie } from '/player/index.js';
  DotLottie.setWasmUrl('/player/dotlottie-player.wasm');
  window.render = async (text, frames, width, height) => {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.style.cssText = 'width:' + width + 'px;height:' + height + 'px';
    document.body.append(canvas);
    const player = new DotLottie({ canvas, autoplay: false, renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: 1 } });
    await new Promise((resolve, reject) => { player.addEventListener('ready', resolve); player.addEventListener('loadError', reject); });
    await new Promise((resolve, reject) => { player.addEventListener('load', resolve); player.addEventListener('loadError', reject); player.load({ data: text }); });
    const flat = document.createElement('canvas');
    flat.width = width;
    flat.height = height;
    const context = flat.getContext('2d');
    return frames.map((frame) => {
      player.setFrame(frame);
      context.fillStyle = '#fff';
      context.fillRect(0, 0, width, height);
      context.drawImage(canvas, 0, 0);
      return flat.toDataURL('image/png');
    });
  };
  window.ready = true;
</script>`;

// Mean absolute difference of the RGB channels of two same-sized images, as a fraction of 255.
const DIFFERENCE = `
  ${IMAGE_DATA}
  const [a, b] = await Promise.all(args.map(imageData));
  if (a.width !== b.width || a.height !== b.height) return { size: [a.width, a.height, b.width, b.height] };
  let sum = 0;
  for (let i = 0; i < a.data.length; i += 4) for (let k = 0; k < 3; k++) sum += Math.abs(a.data[i + k] - b.data[i + k]);
  return { difference: sum / (a.width * a.height * 3 * 255) };`;

describe('an agent builds a masked logo reveal', { skip: signInSkip, timeout: 300000 }, () => {
  let display, service, dirs, app, base, browserDir, client, status, scope, browser, session;
  const shots = path.join(ROOT, 'build/test-artifacts/e2e');

  const page = (script, args) =>
    app.eval(`const args = ${JSON.stringify(args ?? null)}; const { store } = window.__QM_WORKSPACE__; ${script}`, {
      timeout: 20000,
    });
  const undoSteps = () => page('return store.query("state").undoSteps');
  async function call(name, args = {}) {
    const result = await client.callTool({ name, arguments: { ...scope, ...args } });
    assert.equal(result.isError, false, `${name}: ${JSON.stringify(result.content)}`);
    return result;
  }
  // One edit: exactly one new undo step.
  async function edit(name, args) {
    const before = await undoSteps();
    const { structuredContent } = await call(name, args);
    assert.equal(await undoSteps(), before + 1, `${name} adds one undo step`);
    return structuredContent;
  }
  const detail = async (layerId) => (await call('get_layer_detail', { layerId })).structuredContent;

  before(async () => {
    session = await startSignedIn('qm-logo-', { name: 'Ada Lovelace', email: 'ada@example.com' });
    ({ base, browserDir, display, service, dirs, app, status } = session);
    mkdirSync(shots, { recursive: true });
    if (!status.running) return;
    await page(
      `store.act('openDocumentText', { id: 'logo', text: ${JSON.stringify(EMPTY)} }); store.act('setStageBg', { value: 'white' }); return true;`,
    );
    client = await connectAgent(session, 'e2e-logo-agent');
    scope = { projectId: 'logo', compPath: [] };
  });
  after(async () => {
    await browser?.close();
    await session?.stop();
  });

  test('the preview matches the player alone at three frames', async (t) => {
    if (!status.running) return t.skip(`the agent server is not running: ${status.error}`);

    const { layerId: logo } = await edit('add_pen_path', {
      name: 'Logo',
      points: LOGO,
      closed: true,
      color: '#ff8800',
    });
    const gradient = await edit('set_layer_gradient', {
      layerId: logo,
      target: 'fill',
      kind: 'radial',
      stops: [
        { offset: 0, color: '#ffd400' },
        { offset: 1, color: '#e83a30' },
      ],
    });
    assert.equal(gradient.gradient.kind, 'radial');
    assert.equal((await detail(logo)).fillGradient.kind, 'radial');

    const trim = await edit('add_shape_effect', { layerId: logo, kind: 'trimPaths', settings: { start: 0, end: 0 } });
    await edit('update_shape_effect', { layerId: logo, effectPath: trim.effectPath, frame: 0, settings: { end: 0 } });
    await edit('update_shape_effect', {
      layerId: logo,
      effectPath: trim.effectPath,
      frame: 40,
      settings: { end: 100 },
    });
    const trimmed = (await detail(logo)).timelineTracks.find((track) => track.frames.length === 2);
    assert.deepEqual(trimmed?.frames, [0, 40]);

    await edit('add_layer_mask', {
      layerId: logo,
      outline: { shape: 'ellipse', x: 200, y: 200, width: 300, height: 300 },
      mode: 'add',
    });
    assert.equal((await detail(logo)).maskCount, 1);

    const { layerId: reveal } = await edit('add_shape_layer', {
      shape: 'rect',
      name: 'Reveal',
      x: 200,
      y: 200,
      width: 360,
      height: 360,
      color: '#000000',
    });
    await edit('set_track_matte', { layerId: logo, sourceLayerId: reveal, mode: 'alpha' });
    assert.deepEqual((await detail(logo)).trackMatte, { mode: 'alpha', sourceLayerId: reveal });

    await edit('add_layer_effect', {
      layerId: logo,
      kind: 'dropShadow',
      settings: { color: '#000000', opacity: 50, angle: 135, distance: 8, softness: 12 },
    });
    assert.equal((await detail(logo)).effects[0].kind, 'dropShadow');

    const captures = [];
    for (const frame of FRAMES) {
      const { content } = await call('preview', { action: 'capture', frame });
      const image = content.find((c) => c.type === 'image');
      assert.ok(image, `a capture at frame ${frame}`);
      writeFileSync(path.join(shots, `logo-reveal-${frame}.png`), Buffer.from(image.data, 'base64'));
      captures.push(`data:${image.mimeType};base64,${image.data}`);
    }
    const size = await page(
      `const img = new Image(); img.src = args; await img.decode(); return [img.naturalWidth, img.naturalHeight];`,
      captures[0],
    );
    const saved = await page(`return store.query('exportText').text`);

    browser = await launchChromium();
    const context = await browser.newContext({ viewport: { width: 800, height: 800 } });
    await context.route('http://reference.test/**', (route) => {
      const name = new URL(route.request().url()).pathname;
      if (name === '/')
        return route.fulfill({ status: 200, body: REFERENCE_PAGE, headers: { 'Content-Type': 'text/html' } });
      const file = path.join(PLAYER, path.basename(name));
      return route.fulfill({
        status: 200,
        body: readFileSync(file),
        headers: { 'Content-Type': file.endsWith('.wasm') ? 'application/wasm' : 'text/javascript' },
      });
    });
    const reference = await context.newPage();
    await reference.goto('http://reference.test/');
    await reference.waitForFunction(() => window.ready === true);
    const rendered = await reference.evaluate(
      ([text, frames, [w, h]]) => window.render(text, frames, w, h),
      [saved, FRAMES, size],
    );

    for (const [i, frame] of FRAMES.entries()) {
      writeFileSync(
        path.join(shots, `logo-reveal-${frame}-player.png`),
        Buffer.from(rendered[i].split(',')[1], 'base64'),
      );
      const { difference, size: sizes } = await page(DIFFERENCE, [captures[i], rendered[i]]);
      assert.equal(sizes, undefined, `same sizes at frame ${frame}`);
      t.diagnostic(`frame ${frame}: mean absolute difference ${(difference * 100).toFixed(3)} %`);
      assert.ok(
        difference < 0.01,
        `frame ${frame}: the preview differs from the player by ${(difference * 100).toFixed(2)} %`,
      );
    }
  });
});
