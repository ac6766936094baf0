// The stage's draft renderer in the desktop web view: its module worker loads from the asset
// table under the host's content security policy, starts its own player on an off-screen
// canvas, and answers scene messages with bitmaps (and `failed` for one it cannot draw); in
// the signed-in editor the stage uses it for a layer edit. The signed-in part starts the agent
// server on its fixed port.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { signInSkip } from './support/account-service.mjs';
import { startSignedIn } from './support/signed-in.mjs';
import { boxLayer } from '../../editor-app/workspace/testing-editor-page.mjs';
import { APP, ROOT, startApp, startDisplay } from './support/desktop.mjs';

const assets = path.join(ROOT, 'build/web/assets');
const worker = existsSync(assets) ? readdirSync(assets).find((f) => /^draft-worker-.*\.js$/.test(f)) : undefined;
const skip = !existsSync(APP) ? `build the program first (${APP})` : !worker ? 'build the page first' : false;

/** 100 x 50 with one 40 x 20 box at the centre, in `colour`. */
const scene = (colour) => ({
  v: '5.7.0',
  fr: 30,
  ip: 0,
  op: 10,
  w: 100,
  h: 50,
  layers: [boxLayer(1, 'box', [50, 25], [40, 20], colour, { op: 10 })],
});

describe('draft renderer in the web view', { skip, timeout: 120000 }, () => {
  let display, app;
  before(async () => {
    display = await startDisplay();
    app = await startApp(display);
  });
  after(async () => {
    await app?.stop();
    app?.dirs.remove();
    await display?.stop();
  });

  test('the worker draws a base scene, a changed layer on it, and fails on a change without a base', async () => {
    const red = scene([1, 0, 0]);
    const blueLayer = scene([0, 0, 1]).layers[0];
    const answers = await app.eval(
      `
      const worker = new Worker('/assets/${worker}', { type: 'module' });
      const replies = [];
      const all = new Promise((resolve) => {
        worker.onmessage = (e) => { replies.push(e.data); if (replies.length === 3) resolve(); };
        worker.onerror = (e) => { replies.push({ type: 'error', message: e.message }); resolve(); };
        setTimeout(resolve, 20000);
      });
      const at = { document: 'd', frame: 0, width: 100, height: 50 };
      worker.postMessage({ type: 'prepare', width: 100, height: 50 });
      worker.postMessage({ type: 'scene', generation: 1, ...at, base: ${JSON.stringify(JSON.stringify(red))} });
      worker.postMessage({ type: 'scene', generation: 2, ...at, layers: [{ index: 0, layer: ${JSON.stringify(blueLayer)} }] });
      worker.postMessage({ type: 'release' });
      worker.postMessage({ type: 'prepare', width: 100, height: 50 });
      worker.postMessage({ type: 'scene', generation: 3, ...at, layers: [{ index: 0, layer: {} }] });
      await all;
      worker.terminate();
      const canvas = document.createElement('canvas');
      canvas.width = 100;
      canvas.height = 50;
      const context = canvas.getContext('2d');
      return replies.map((r) => {
        if (r.type !== 'bitmap') return r;
        context.clearRect(0, 0, 100, 50);
        context.drawImage(r.bitmap, 0, 0);
        return { type: r.type, generation: r.generation, size: [r.bitmap.width, r.bitmap.height],
                 centre: [...context.getImageData(50, 25, 1, 1).data], corner: [...context.getImageData(2, 2, 1, 1).data] };
      });
    `,
      { timeout: 30000 },
    );
    assert.deepEqual(answers, [
      { type: 'bitmap', generation: 1, size: [100, 50], centre: [255, 0, 0, 255], corner: [0, 0, 0, 0] },
      { type: 'bitmap', generation: 2, size: [100, 50], centre: [0, 0, 255, 255], corner: [0, 0, 0, 0] },
      { type: 'failed', message: 'A layer change came before any base scene.' },
    ]);
  });
});

describe('draft renderer in the signed-in editor', { skip: skip || signInSkip, timeout: 180000 }, () => {
  let session;
  before(async () => {
    session = await startSignedIn('qm-draft-', { name: 'Grace Hopper', email: 'grace@example.com' });
  });
  after(async () => {
    await session?.stop();
  });

  test('a layer edit is drawn by the worker before the reload', async () => {
    const text = JSON.stringify(scene([1, 0, 0]));
    const answer = await session.app.eval(
      `
      const { store, stage } = window.__QM_WORKSPACE__;
      store.act('openDocumentText', { id: 'draft', text: ${JSON.stringify(text)} });
      while (!stage.readPreviewCanvas()) await new Promise((resolve) => setTimeout(resolve, 16));
      const seen = [];
      const drawn = new Promise((resolve) => {
        stage.draftListener = (outcome) => {
          const canvas = stage.canvas;
          const centre = [...canvas.getContext('2d').getImageData(canvas.width / 2, canvas.height / 2, 1, 1).data];
          seen.push({ outcome, centre });
          resolve();
        };
        setTimeout(resolve, 10000);
      });
      store.act('beginInteraction', { kind: 'drag' });
      store.act('changeLayer', { id: 1, edits: [{ path: ['shapes', 0, 'it', 1, 'c', 'k'], value: [0, 0, 1, 1] }] });
      await drawn;
      stage.draftListener = null;
      store.act('endInteraction', {});
      return { status: stage.draftStatus, seen };
    `,
      { timeout: 30000 },
    );
    assert.deepEqual(answer, { status: 'ready', seen: [{ outcome: 'drawn', centre: [0, 0, 255, 255] }] });
  });
});
