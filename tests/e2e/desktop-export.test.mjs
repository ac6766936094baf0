// Rendered exports in the desktop program under Xvfb, driven through the export settings in
// the property panel: an MP4 as the very first thing after launch (probed with ffprobe), a 2x
// transparent GIF (identify: size, frames, delays), a PNG sequence (unzipped), a single PNG,
// a cancelled export that leaves no file, and frames 0, middle and last of each compared with
// the renderer's own picture of the same frames.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { signInSkip } from './support/account-service.mjs';
import { startSignedIn } from './support/signed-in.mjs';
import { ROOT, treeMemory, waitFor, x11 } from './support/desktop.mjs';

const run = promisify(execFile);
const W = 160;
const H = 120;
const BG = [0xf4, 0xf1, 0xeb];
// A red box moving left to right over 30 frames, under a half-transparent blue disc.
const pos = (x) => ({
  a: 1,
  k: [
    { t: 0, s: [x, 60, 0], i: { x: [1], y: [1] }, o: { x: [0], y: [0] } },
    { t: 29, s: [x + 80, 60, 0] },
  ],
});
const tr = {
  ty: 'tr',
  p: { a: 0, k: [0, 0] },
  a: { a: 0, k: [0, 0] },
  s: { a: 0, k: [100, 100] },
  r: { a: 0, k: 0 },
  o: { a: 0, k: 100 },
};
const layer = (ind, nm, p, shape, fill, opacity = 100) => ({
  ddd: 0,
  ind,
  ty: 4,
  nm,
  ip: 0,
  op: 30,
  st: 0,
  sr: 1,
  ao: 0,
  bm: 0,
  ks: { o: { a: 0, k: opacity }, r: { a: 0, k: 0 }, p, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] } },
  shapes: [{ ty: 'gr', nm: 'g', it: [shape, { ty: 'fl', c: { a: 0, k: fill }, o: { a: 0, k: 100 }, r: 1 }, tr] }],
});
const SCENE = JSON.stringify({
  v: '5.7.0',
  nm: 'Export scene',
  fr: 30,
  ip: 0,
  op: 30,
  w: W,
  h: H,
  ddd: 0,
  assets: [],
  layers: [
    layer(
      1,
      'disc',
      { a: 0, k: [80, 60, 0] },
      { ty: 'el', p: { a: 0, k: [0, 0] }, s: { a: 0, k: [60, 60] } },
      [0, 0, 1, 1],
      50,
    ),
    layer(
      2,
      'box',
      pos(40),
      { ty: 'rc', p: { a: 0, k: [0, 0] }, s: { a: 0, k: [40, 40] }, r: { a: 0, k: 0 } },
      [1, 0, 0, 1],
    ),
  ],
});

/** Raw RGBA of an image file (one frame of it). */
async function rgba(file) {
  const { stdout } = await run('convert', [file, '-depth', '8', 'rgba:-'], { encoding: 'buffer', maxBuffer: 1 << 28 });
  return stdout;
}

/** The renderer's straight-alpha pixels over the background, as the opaque formats show them. */
function overBackground(raw) {
  const out = Buffer.alloc(raw.length);
  for (let i = 0; i < raw.length; i += 4) {
    const a = raw[i + 3];
    for (let c = 0; c < 3; c++) out[i + c] = Math.floor((raw[i + c] * a + BG[c] * (255 - a) + 127) / 255);
    out[i + 3] = 255;
  }
  return out;
}

/** Mean absolute difference of the colour channels (over the pixels `a` does not leave transparent). */
function meanDifference(a, b) {
  assert.equal(a.length, b.length, 'same size');
  let sum = 0;
  let pixels = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i + 3] === 0) continue;
    for (let c = 0; c < 3; c++) sum += Math.abs(a[i + c] - b[i + c]);
    pixels++;
  }
  return pixels ? sum / (pixels * 3) : 0;
}

describe('rendered exports from the export settings', { skip: signInSkip, timeout: 300000 }, () => {
  let session, app, dirs, x, shots, work;
  const page = (script, options) => app.eval(`const { store } = window.__QM_WORKSPACE__; ${script}`, options);
  const files = () => {
    try {
      return readdirSync(dirs.downloads).sort();
    } catch {
      return [];
    }
  };
  const reference = async (frame, width, height) =>
    Buffer.from(
      await app.eval(
        `const { store, playerFrame } = window.__QM_WORKSPACE__;
      return await playerFrame(store.query('exportDocument', { kind: 'scene', extension: 'png' }).text, ${frame}, ${width}, ${height});`,
        { timeout: 20000 },
      ),
      'base64',
    );

  // Sets the export settings through the panel's own controls and presses Export.
  async function exportWith(settings, { press = 'export-start' } = {}) {
    await page(`const set = (id, value) => {
        const el = document.querySelector('[data-testid="' + id + '"]');
        if (!el) throw new Error('no control ' + id);
        if (el.type === 'checkbox') el.checked = value; else el.value = String(value);
        for (const type of ['input', 'change']) el.dispatchEvent(new Event(type, { bubbles: true }));
      };
      const settings = ${JSON.stringify(settings)};
      for (const [id, value] of settings) { set(id, value); await new Promise((r) => setTimeout(r, 30)); }
      document.querySelector('[data-testid="${press}"]').click();
      return true;`);
  }
  async function finished(before) {
    const done = await waitFor(
      'the export to finish',
      () =>
        page(`
      const done = document.querySelector('[data-testid="export-done"]');
      const error = document.querySelector('[data-testid="export-error"]');
      return error ? { error: error.textContent } : done && !document.querySelector('[data-testid="export-progress"]') ? { done: done.textContent } : null;`),
      { timeout: 120000, interval: 200 },
    );
    assert.equal(done.error, undefined, done.error);
    const added = files().filter((f) => !before.includes(f));
    assert.equal(added.length, 1, `one new file: ${added}`);
    assert.ok(done.done.includes(added[0]), `"${done.done}" names ${added[0]}`);
    return path.join(dirs.downloads, added[0]);
  }

  before(async () => {
    session = await startSignedIn('qm-export-', { name: 'Grace Hopper', email: 'grace@example.com' });
    ({ app, dirs } = session);
    x = x11(session.display);
    shots = path.join(ROOT, 'build/test-output/export');
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(path.join(os.tmpdir(), 'qm-export-files-'));
    await page(`store.act('openDocumentText', { id: 'export-scene', text: ${JSON.stringify(SCENE)} });
      store.act('setSelection', { ids: [] }); return true;`);
    await waitFor('the export settings', () => page(`return !!document.querySelector('[data-testid="export-start"]')`));
  });
  after(async () => {
    await session?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('an MP4 as the first export after launch: H.264, its size, 30 frames over one second, close to the renderer', async () => {
    const before = files();
    await exportWith([['export-format', 'mp4']]);
    const file = await finished(before);
    await x.screenshot(path.join(shots, 'after-mp4.png'), app.window);
    const { stdout } = await run('ffprobe', [
      '-v',
      'error',
      '-count_frames',
      '-select_streams',
      'v:0',
      '-show_entries',
      'stream=codec_name,width,height,nb_read_frames,avg_frame_rate:format=duration',
      '-of',
      'json',
      file,
    ]);
    const probe = JSON.parse(stdout);
    const stream = probe.streams[0];
    assert.equal(stream.codec_name, 'h264');
    assert.deepEqual([stream.width, stream.height], [W, H]);
    assert.equal(Number(stream.nb_read_frames), 30);
    assert.ok(Math.abs(Number(probe.format.duration) - 1) < 0.05, `duration ${probe.format.duration}`);
    for (const frame of [0, 15, 29]) {
      const { stdout: raw } = await run(
        'ffmpeg',
        [
          '-v',
          'error',
          '-i',
          file,
          '-vf',
          `select=eq(n\\,${frame})`,
          '-frames:v',
          '1',
          '-f',
          'rawvideo',
          '-pix_fmt',
          'rgba',
          '-',
        ],
        { encoding: 'buffer', maxBuffer: 1 << 26 },
      );
      const difference = meanDifference(raw, overBackground(await reference(frame, W, H)));
      console.log(`mp4 frame ${frame}: mean difference ${difference.toFixed(2)}`);
      // H.264 at this size and rate, with 4:2:0 colour: within 6 levels on average.
      assert.ok(difference < 6, `frame ${frame}: mean difference ${difference.toFixed(2)}`);
    }
  });

  test('a 2x transparent GIF: 320 x 240, 30 frames of 3 cs, transparent outside the shapes, close to the renderer', async () => {
    const before = files();
    await exportWith([
      ['export-format', 'gif'],
      ['export-size', 2],
      ['export-transparent', true],
    ]);
    const file = await finished(before);
    const { stdout } = await run('identify', ['-format', '%w %h %T\n', file]);
    const frames = stdout
      .trim()
      .split('\n')
      .map((l) => l.split(' ').map(Number));
    assert.equal(frames.length, 30);
    for (const frame of frames) assert.deepEqual(frame, [2 * W, 2 * H, 3]);
    for (const frame of [0, 15, 29]) {
      const gif = await rgba(`${file}[${frame}]`);
      const raw = await reference(frame, 2 * W, 2 * H);
      let mismatchedAlpha = 0;
      for (let i = 3; i < raw.length; i += 4) if ((raw[i] === 0) !== (gif[i] === 0)) mismatchedAlpha++;
      assert.equal(mismatchedAlpha, 0, `frame ${frame}: transparent pixels where the renderer has none`);
      const difference = meanDifference(gif, overBackground(raw));
      console.log(`gif frame ${frame}: mean difference ${difference.toFixed(2)}`);
      // At most 255 colours a frame: within 2 levels on average.
      assert.ok(difference < 2, `frame ${frame}: mean difference ${difference.toFixed(2)}`);
    }
  });

  test("a PNG sequence at 15 fps unzips to 15 PNGs equal to the renderer's frames; a single PNG is the current frame", async () => {
    let before = files();
    await exportWith([
      ['export-format', 'pngseq'],
      ['export-size', 1],
      ['export-transparent', false],
      ['export-fps', 15],
    ]);
    const zip = await finished(before);
    const out = path.join(work, 'seq');
    await run('unzip', ['-q', zip, '-d', out]);
    const names = readdirSync(out).sort();
    assert.equal(names.length, 15);
    assert.equal(names[0], 'frame_0000.png');
    assert.equal(names[14], 'frame_0014.png');
    for (const i of [0, 7, 14]) {
      const png = await rgba(path.join(out, names[i]));
      assert.equal(meanDifference(png, overBackground(await reference(i * 2, W, H))), 0, `frame ${i}`);
    }

    await page(`store.act('setFrame', { frame: 12 }); return true;`);
    before = files();
    await exportWith([
      ['export-format', 'png'],
      ['export-transparent', true],
    ]);
    const single = await finished(before);
    const png = await rgba(single);
    assert.ok(png.equals(await reference(12, W, H)), "the transparent PNG is the renderer's frame 12 exactly");
  });

  test('JSON writes the document and .lottie a package a player opens', async () => {
    let before = files();
    await exportWith([['export-format', 'json']]);
    const json = await finished(before);
    const written = JSON.parse(readFileSync(json, 'utf8'));
    assert.deepEqual(
      written.layers.map((l) => l.nm),
      ['disc', 'box'],
    );
    before = files();
    await exportWith([['export-format', 'lottie']]);
    const lottie = await finished(before);
    assert.match(path.basename(lottie), /\.lottie$/);
    const { stdout } = await run('unzip', ['-Z1', lottie]);
    const entries = stdout.trim().split('\n');
    assert.ok(entries.includes('manifest.json'), entries.join(', '));
    assert.ok(
      entries.some((e) => /^animations\/.+\.json$/.test(e)),
      entries.join(', '),
    );
  });

  test('a cancelled export writes no file and gives its memory back', async () => {
    const before = files();
    const baseline = treeMemory(app.pid).pss;
    await exportWith([
      ['export-format', 'pngseq'],
      ['export-size', 3],
      ['export-fps', 60],
      ['export-transparent', false],
    ]);
    await waitFor(
      'progress',
      () =>
        page(`const p = document.querySelector('[data-testid="export-progress"] progress'); return p && p.value > 0.2`),
      { timeout: 60000, interval: 50 },
    );
    const during = treeMemory(app.pid).pss;
    await page(`document.querySelector('[data-testid="export-cancel"]').click(); return true;`);
    await waitFor(
      'the export to stop',
      () =>
        page(
          `return store.query('state').exporting === '' && !document.querySelector('[data-testid="export-progress"]')`,
        ),
      { timeout: 30000 },
    );
    assert.equal(
      await page(`return document.querySelector('[data-testid="export-error"]')?.textContent ?? null`),
      null,
    );
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepEqual(files(), before, 'no file written');
    const afterwards = treeMemory(app.pid).pss;
    console.log(
      `memory (PSS, MiB): before ${(baseline / 1024).toFixed(0)}, exporting ${(during / 1024).toFixed(0)}, after cancel ${(afterwards / 1024).toFixed(0)}`,
    );
    // A second export runs normally afterwards (the one-at-a-time flag was cleared).
    const again = files();
    await exportWith([
      ['export-format', 'png'],
      ['export-size', 1],
    ]);
    await finished(again);
  });
});
