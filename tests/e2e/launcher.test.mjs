// The project launcher of the signed-in app under Xvfb with real input: it is what the app
// opens on; Ctrl+O opens the host's native open dialog, driven by keyboard as a user would;
// the chosen file opens in the editor; the launcher over the editor lists it with its
// thumbnail; and the agent-connection dialog shows the configurations with the real token and
// a connection test through the real endpoint.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { boxLayer } from '../../editor-app/workspace/testing-editor-page.mjs';
import { signInSkip } from './support/account-service.mjs';
import { startSignedIn } from './support/signed-in.mjs';
import { ROOT, imageStats, sleep, waitFor, x11 } from './support/desktop.mjs';

// A red square moving right: a first frame with content, so the thumbnail shows it.
const CLIP = {
  v: '5.7.0',
  nm: 'Opened by dialog',
  fr: 25,
  ip: 0,
  op: 50,
  w: 640,
  h: 360,
  ddd: 0,
  assets: [],
  layers: [
    boxLayer(1, 'Box', [200, 180], [160, 160], [0.9, 0.1, 0.1], {
      op: 50,
      position: {
        a: 1,
        k: [
          { t: 0, s: [200, 180, 0], o: { x: 0.3, y: 0.3 }, i: { x: 0.7, y: 0.7 } },
          { t: 50, s: [440, 180, 0] },
        ],
      },
    }),
  ],
};

describe('the project launcher', { skip: signInSkip, timeout: 240000 }, () => {
  let session, app, x, shots;
  const shot = async (name) => {
    const file = await x.screenshot(path.join(shots, `${name}.png`));
    return file;
  };
  // Clicks an element of the page with the real pointer.
  const click = async (selector) => {
    const box = await waitFor(`${selector} on screen`, () =>
      app.eval(`const e = document.querySelector(${JSON.stringify(selector)});
      if (!e || e.disabled) return null; const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`),
    );
    const g = await x.geometry(app.window);
    await x.tool('xdotool', [
      'mousemove',
      String(Math.round(g.x + box.x)),
      String(Math.round(g.y + box.y)),
      'click',
      '1',
    ]);
  };

  before(async () => {
    session = await startSignedIn(
      'qm-launcher-',
      { name: 'Margaret Hamilton', email: 'margaret@example.com' },
      { launcher: true },
    );
    app = session.app;
    x = x11(session.display);
    shots = path.join(ROOT, 'build/test-artifacts/launcher');
    mkdirSync(shots, { recursive: true });
  });
  after(async () => {
    await session?.stop();
  });

  test('the app opens on the launcher, and a file chosen in the native dialog opens with its thumbnail', async () => {
    await waitFor('the launcher', () =>
      app.eval(`return !!document.querySelector('[data-view="launcher"]')
      && !document.querySelector('.editor-view')`),
    );
    const before = await app.eval(`return document.querySelectorAll('.launcher-card').length`);
    const file = path.join(session.base, 'clip for the dialog.json');
    writeFileSync(file, JSON.stringify(CLIP));

    // Ctrl+O with the real keyboard, in the app's window.
    await x.tool('xdotool', ['windowactivate', '--sync', app.window]);
    await x.tool('xdotool', ['key', '--clearmodifiers', 'ctrl+o']);
    const chooser = await waitFor('the open dialog', async () => {
      for (const w of await x.visibleWindows()) if (w !== app.window) return w;
      return null;
    });
    await x.tool('xdotool', ['windowactivate', '--sync', chooser]);
    await waitFor('the dialog to have focus', async () => (await x.activeWindow()) === chooser);
    await shot('open-dialog');
    // The location field takes a whole path.
    await x.tool('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await sleep(300);
    await x.tool('xdotool', ['type', '--delay', '5', file]);
    await sleep(400);
    await x.tool('xdotool', ['key', 'Return']);

    // The file opens in the editor.
    await waitFor(
      'the editor on the opened file',
      () =>
        app.eval(`return !!document.querySelector('.editor-view')
      && window.__QM_WORKSPACE__.store.query('workspace').documents.some((d) => d.name === 'Opened by dialog')`),
      { timeout: 30000 },
    );
    const active = await app.eval(`const w = window.__QM_WORKSPACE__.store.query('workspace');
      return w.documents.find((d) => d.id === w.activeId).name`);
    assert.equal(active, 'Opened by dialog');

    // The launcher over the editor lists it first, with size, rate, layers and a thumbnail.
    await click('.editor-open-launcher');
    await waitFor('the launcher over the editor', () =>
      app.eval(`return !!document.querySelector('[data-view="launcher"]')`),
    );
    const card = await waitFor(
      'the new card with its thumbnail',
      () =>
        app.eval(`const c = document.querySelector('.launcher-card');
      const img = c?.querySelector('img.launcher-thumb-image');
      return img && img.complete && img.naturalWidth > 0 ? { text: c.textContent, src: img.src.slice(0, 23), width: img.naturalWidth,
        count: document.querySelectorAll('.launcher-card').length, active: c.classList.contains('launcher-card-active') } : null`),
      { timeout: 30000 },
    );
    assert.equal(card.count, before + 1);
    assert.ok(card.active, 'the opened project is the active one, first');
    assert.match(card.text, /Opened by dialog/);
    assert.match(card.text, /640 × 360/);
    assert.match(card.text, /25 fps/);
    assert.match(card.text, /1 layers/);
    assert.equal(card.width, 420, 'the thumbnail is 420 pixels on its longer side');
    assert.match(card.src, /^data:image\/(jpeg|webp);base64/);
    const stored = await app.eval(`const w = window.__QM_WORKSPACE__;
      const id = w.store.query('workspace').activeId;
      return await new Promise((resolve) => { const tx = w.drafts.database.transaction('workspace');
        const r = tx.objectStore('workspace').get('project-thumbnail:' + id); r.onsuccess = () => resolve(r.result ? r.result.url.length : 0); });`);
    assert.ok(stored > 0 && stored <= 100000 * 1.5, `the thumbnail is stored and small (${stored} characters)`);

    const file1 = await shot('launcher-with-thumbnail');
    copyFileSync(file1, path.join(ROOT, 'build/test-artifacts/launcher-with-thumbnail.png'));
    // The thumbnail's pixels: the red square over the paper background.
    const red = await app.eval(`const img = document.querySelector('.launcher-card img.launcher-thumb-image');
      const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext('2d'); g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data; let red = 0, paper = 0;
      for (let i = 0; i < d.length; i += 4) { if (d[i] > 180 && d[i + 1] < 80 && d[i + 2] < 80) red++; if (Math.abs(d[i] - 244) < 6 && Math.abs(d[i + 2] - 235) < 6) paper++; }
      return { red, paper, total: d.length / 4 };`);
    assert.ok(red.red > red.total * 0.05, `the square shows (${JSON.stringify(red)})`);
    assert.ok(red.paper > red.total * 0.3, `over the paper background (${JSON.stringify(red)})`);

    // Escape closes a launcher opened over the editor.
    await x.tool('xdotool', ['key', 'Escape']);
    await waitFor('the editor again', () => app.eval(`return !!document.querySelector('.editor-view')`));
  });

  test('the agent-connection dialog shows the configurations with the token and tests the connection', async () => {
    await click('.editor-mcp');
    const token = session.status.token;
    const blocks = await waitFor('the configurations', () =>
      app.eval(`const b = [...document.querySelectorAll('.agent-config')];
      return b.length === 3 ? b.map((e) => ({ format: e.dataset.format, text: e.querySelector('pre').textContent })) : null`),
    );
    assert.deepEqual(
      blocks.map((b) => b.format),
      ['json', 'toml', 'command'],
    );
    for (const b of blocks) assert.ok(b.text.includes(token), `${b.format} carries the token`);
    assert.deepEqual(JSON.parse(blocks[0].text), {
      mcpServers: { quillmote: { url: session.status.url, headers: { Authorization: `Bearer ${token}` } } },
    });

    await click('.agent-dialog-test button');
    const result = await waitFor(
      'the connection test',
      () =>
        app.eval(`const p = document.querySelector('.agent-probe, .agent-dialog-test .agent-dialog-alert');
      return p ? { ok: p.classList.contains('agent-probe'), text: p.textContent } : null`),
      { timeout: 20000 },
    );
    assert.ok(result.ok, result.text);
    assert.match(result.text, /get_editor_state/);
    await sleep(200);
    const file = await shot('agent-dialog');
    copyFileSync(file, path.join(ROOT, 'build/test-artifacts/agent-dialog.png'));
    assert.ok((await imageStats(file)).colours > 20, 'the dialog painted');

    // Stopping the server takes the configurations away.
    await click('.agent-dialog-server button');
    await waitFor('the placeholder', () =>
      app.eval(
        `return !!document.querySelector('.agent-dialog-placeholder') && !document.querySelector('.agent-config')`,
      ),
    );
    await click('.agent-dialog-server button');
    await waitFor('the configurations again', () =>
      app.eval(`return document.querySelectorAll('.agent-config').length === 3`),
    );
  });
});
