// The signed-in workspace in the desktop program under Xvfb: corpus documents go through the
// page's engine store and back in the real web view, and an edit made just before the window
// is closed is there after a restart (the page's drafts are flushed before the window goes).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { APP, ROOT, imageStats, processTree, sleep, startApp, startDisplay, userDirs, waitFor, x11 } from './support/desktop.mjs';

const corpus = process.env.QM_CORPUS_DIR || path.resolve(ROOT, '../shared/corpus');
const skip = existsSync(APP) ? false : `build the program first (${APP})`;
const noCorpus = existsSync(corpus) ? false : `no corpus at ${corpus}`;
const CORPUS_FILES = ['lac-tests/rectangleAnimated.json', 'rlottie/image_embedded.json', 'lottie-web/bacon.json'];
const shots = path.join(ROOT, 'build/test-artifacts/e2e');
mkdirSync(shots, { recursive: true });

// One solid layer: enough to edit.
const SOLID = JSON.stringify({ v: '5.7.0', nm: 'Closing', fr: 30, ip: 0, op: 30, w: 64, h: 64, assets: [], layers: [
  { ty: 1, ind: 1, nm: 'solid', ip: 0, op: 30, st: 0, sw: 64, sh: 64, sc: '#3366ff',
    ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [32, 32, 0] }, a: { a: 0, k: [32, 32, 0] }, s: { a: 0, k: [100, 100, 100] } } }] });

const SESSION = { accessToken: 'a', refreshToken: 'r', expiresAt: Date.now() + 3_600_000, user: { id: 'u1', name: 'Ada Lovelace' } };

// The workspace once it has restored its drafts; the test build of the host sets the flag
// that lets the page hand it over.
const workspaceReady = (app) =>
  waitFor('the workspace', () => app.eval(`return !window.__qmBeforeReload && document.documentElement.dataset.workspace === 'ready'
    && !!window.__QM_WORKSPACE__`), { timeout: 30000 });

// Signs in from a stored session (nothing is asked of the service) and reloads into it.
async function signIn(app) {
  await app.eval(`localStorage.setItem('quillmote.session', ${JSON.stringify(JSON.stringify(SESSION))});
    window.__qmBeforeReload = true;
    setTimeout(() => location.reload(), 0);
    return true;`);
  await workspaceReady(app);
}

describe('workspace drafts in the desktop program', { skip, timeout: 240000 }, () => {
  let display, x;
  before(async () => {
    display = await startDisplay();
    x = x11(display);
  });
  after(async () => {
    await display?.stop();
  });

  test('corpus documents: an edit undone reads back as loaded', { skip: noCorpus }, async () => {
    const app = await startApp(display);
    try {
      await signIn(app);
      // The workspace keeps who is signed in on screen, in the bar above the stage.
      assert.equal(await app.eval(`return document.querySelector('.desktop-signed-in-user')?.textContent`), 'Signed in as Ada Lovelace');
      // The reloaded page takes a moment to reach the window; the bar under the title bar
      // (symbol and name) has far more colours than the empty frame that comes before it.
      const shot = path.join(shots, 'workspace-signed-in.png');
      const bar = path.join(shots, 'workspace-signed-in-bar.png');
      await waitFor('the signed-in view in the window', async () => {
        await x.screenshot(shot, app.window);
        await x.tool('convert', [shot, '-crop', '440x44+0+34', '+repage', bar]);
        return (await imageStats(bar)).colours > 200;
      }, { timeout: 10000, interval: 250 });
      for (const file of CORPUS_FILES) {
        const text = readFileSync(path.join(corpus, file), 'utf8');
        const result = await app.eval(`const { store } = window.__QM_WORKSPACE__;
          const id = 'corpus-' + ${JSON.stringify(file)};
          store.act('openDocumentText', { id, text: ${JSON.stringify(text)} });
          const loaded = store.text('documentText');
          const layer = store.query('layers')[0].id;
          store.act('changeLayer', { id: layer, edits: [{ path: ['nm'], value: 'edited ✓' }] });
          const edited = store.text('documentText');
          store.act('undo', {});
          return { loaded, edited, undone: store.text('documentText'), canRedo: store.query('state').canRedo };`, { timeout: 30000 });
        assert.notEqual(result.edited, result.loaded, file);
        assert.ok(result.edited.includes('"edited ✓"'), file);
        assert.equal(result.undone, result.loaded, file);
        assert.equal(result.canRedo, true, file);
      }
    } finally {
      await app.stop();
      app.dirs.remove();
    }
  });

  test('an edit made 100 ms before the window is closed is there after a restart', async () => {
    const dirs = userDirs();
    try {
      const first = await startApp(display, { dirs });
      await signIn(first);
      // The document is on disk; then one more edit that only the close can save.
      const saved = await first.eval(`const { store, drafts } = window.__QM_WORKSPACE__;
        store.act('openDocumentText', { id: 'closing', text: ${JSON.stringify(SOLID)} });
        return drafts.flush();`);
      assert.equal(saved.ok, true);
      const expected = await first.eval(`const { store } = window.__QM_WORKSPACE__;
        store.act('changeLayer', { id: store.query('layers')[0].id, edits: [{ path: ['nm'], value: 'the last edit' }] });
        return store.text('documentText', { id: 'closing' });`);
      assert.ok(expected.includes('"the last edit"'));
      const tree = processTree(first.pid);
      await sleep(100);
      await x.tool('wmctrl', ['-i', '-c', first.window]);
      const { code } = await Promise.race([first.exit, sleep(15000).then(() => ({ code: 'still running' }))]);
      assert.equal(code, 0);
      await waitFor('the old WebKit processes to end', () => tree.every((p) => !existsSync(`/proc/${p}`)));

      const second = await startApp(display, { dirs });
      try {
        await workspaceReady(second);
        const back = await second.eval(`const { store, restored } = window.__QM_WORKSPACE__;
          return { restored, activeId: store.query('workspace').activeId, text: store.text('documentText', { id: 'closing' }) };`);
        assert.equal(back.restored.ok, true);
        assert.equal(back.activeId, 'closing');
        assert.equal(back.text, expected);
      } finally {
        await second.stop();
      }
    } finally {
      dirs.remove();
    }
  });
});
