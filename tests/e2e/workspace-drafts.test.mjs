// The signed-in workspace in the desktop program under Xvfb, on the web view's own IndexedDB:
// corpus documents go through the page's engine store and back; an edit made just before the
// window is closed is there after a restart (the page's drafts are flushed before the window
// goes); twenty projects and a 2 MB image come back byte for byte; a web view whose storage
// quota is lowered loses nothing when storage fills and says so; and a workspace that could not
// be read is never saved over.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statfsSync } from 'node:fs';
import path from 'node:path';
import { APP, ROOT, imageStats, processTree, sleep, startApp, startDisplay, userDirs, waitFor, x11 } from './support/desktop.mjs';
import { openEditorFromLauncher } from './support/signed-in.mjs';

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

const STORAGE_FULL = '本地空间不足，自动保存失败：请导出 JSON 备份或删除较大的图片';
const CLOSE_REFUSED = '本地空间不足，项目仍保持打开；请检查存储空间';
const LOAD_FAILED = '无法读取本设备上保存的项目：它们保持原样，重新打开编辑器前的修改不会保存';

// An animation with one solid layer, and with `imageChars` > 0 an image layer whose embedded
// data URL has that many characters of seeded pseudo-random base64 (made in the page: the test
// process does not need to send megabytes through the control socket).
const MAKE_PROJECT = `(name, imageChars, seed) => {
  const solid = JSON.parse(${JSON.stringify(SOLID)});
  solid.nm = name;
  if (imageChars > 0) {
    const head = 'data:image/png;base64,';
    const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    let x = seed >>> 0 || 1;
    const body = new Array(imageChars - head.length);
    for (let i = 0; i < body.length; i++) {
      x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
      body[i] = digits[x & 63];
    }
    solid.assets = [{ id: 'img', w: 64, h: 64, u: '', p: head + body.join(''), e: 1 }];
    solid.layers.push({ ty: 2, ind: 2, nm: 'picture', refId: 'img', ip: 0, op: 30, st: 0, ks: solid.layers[0].ks });
  }
  return JSON.stringify(solid);
}`;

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
  // The app opens on the launcher; these tests work in the editor.
  await openEditorFromLauncher(app);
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

  // The programs a test started, stopped at its end whatever happened (a window left open
  // would be taken for the next test's).
  const launched = [];
  async function launch(options) {
    const app = await startApp(display, options);
    launched.push(app);
    return app;
  }

  // Closes the window as the user would and waits for the program and its WebKit processes.
  async function closeWindow(app) {
    const tree = processTree(app.pid);
    await x.tool('wmctrl', ['-i', '-c', app.window]);
    const { code } = await Promise.race([app.exit, sleep(15000).then(() => ({ code: 'still running' }))]);
    assert.equal(code, 0, app.output());
    await waitFor('the old WebKit processes to end', () => tree.every((p) => !existsSync(`/proc/${p}`)));
  }

  // Every open document's [id, text], each once its images are back (the active one's come
  // back at start-up, the others' when they are switched to). A list, not an object: the
  // control socket's answers do not keep the order of an object's keys.
  const ALL_TEXTS = `const { store } = window.__QM_WORKSPACE__;
    const out = [];
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    const original = store.query('workspace').activeId;
    for (const { id } of store.query('workspace').documents) {
      store.act('switchProject', { id });
      for (let i = 0; i < 100 && store.query('documentImages', { id }).stripped.length; i++) await wait(50);
      out.push([id, store.text('documentText', { id })]);
    }
    if (original) store.act('switchProject', { id: original });
    return out;`;

  test('twenty projects and a 2 MB image come back byte for byte after a restart', async () => {
    const dirs = userDirs();
    try {
      const first = await launch({ dirs });
      await signIn(first);
      const saved = await first.eval(`const { store, drafts } = window.__QM_WORKSPACE__;
        const make = ${MAKE_PROJECT};
        for (let i = 0; i < 20; i++)
          store.act('openDocumentText', { id: 'p' + i, text: make('Project ' + i, i === 7 ? 2 * 1024 * 1024 : 0, 1234) });
        store.act('switchProject', { id: 'p3' });
        return drafts.flush();`, { timeout: 60000 });
      assert.equal(saved.ok, true);
      const expected = await first.eval(ALL_TEXTS, { timeout: 60000 });
      assert.equal(expected.length, 21); // the first start's new project and the twenty
      assert.ok(expected.find(([id]) => id === 'p7')[1].length > 2 * 1024 * 1024);
      // The image is kept apart from its record.
      const stored = await first.eval(`const { drafts } = window.__QM_WORKSPACE__;
        const tx = drafts.database.transaction(['workspace', 'images']);
        const record = tx.objectStore('workspace').get('project:p7');
        const image = tx.objectStore('images').get('p7:img');
        await new Promise((r) => (tx.oncomplete = r));
        return { recordImage: record.result.project.assets[0].p, image: image.result.length };`);
      assert.deepEqual(stored, { recordImage: '', image: 2 * 1024 * 1024 });
      await closeWindow(first);

      const second = await launch({ dirs });
      try {
        await workspaceReady(second);
        assert.equal((await second.eval(`return window.__QM_WORKSPACE__.restored`)).restored, 21);
        assert.equal(await second.eval(`return window.__QM_WORKSPACE__.store.query('workspace').activeId`), 'p3');
        const back = await second.eval(ALL_TEXTS, { timeout: 60000 });
        assert.deepEqual(back.map(([id]) => id), expected.map(([id]) => id));
        for (const [i, [id, text]] of expected.entries()) assert.ok(back[i][1] === text, `${id} differs after the restart`);
      } finally {
        await second.stop();
      }
    } finally {
      for (const app of launched.splice(0)) await app.stop();
      dirs.remove();
    }
  });

  test('with the storage quota lowered, a full disk loses nothing and says so', async () => {
    const dirs = userDirs();
    // About 6 MB for the page's origin, on the volume that holds the web view's storage.
    const volume = statfsSync(dirs.base);
    const ratio = (6 * 1024 * 1024) / (volume.blocks * volume.bsize);
    const env = { QUILLMOTE_DESKTOP_TEST_ORIGIN_STORAGE_RATIO: ratio.toPrecision(6) };
    try {
      const first = await launch({ dirs, env });
      await signIn(first);
      const small = await first.eval(`const { store, drafts } = window.__QM_WORKSPACE__;
        store.act('openDocumentText', { id: 'small', text: ${JSON.stringify(SOLID)} });
        return drafts.flush();`);
      assert.equal(small.ok, true);
      // Far more than fits: the save fails as a whole, the notice shows, the flag stays.
      const full = await first.eval(`const { store, drafts } = window.__QM_WORKSPACE__;
        const make = ${MAKE_PROJECT};
        store.act('openDocumentText', { id: 'big', text: make('Big', 12 * 1024 * 1024, 99) });
        const { detail, ...saved } = await drafts.flush();
        return { saved, notice: store.query('state').notice?.key, pending: localStorage.getItem('quillmote-save-pending'), detail };`, { timeout: 60000 });
      const detail = full.detail;
      delete full.detail;
      assert.deepEqual(full, { saved: { ok: false, reason: 'quota' }, notice: STORAGE_FULL, pending: '1' }, detail);
      await waitFor('the notice on screen', () => first.eval(`return document.querySelector('.workspace-storage-notice')?.textContent`));
      assert.equal(await first.eval(`return document.querySelector('.workspace-storage-notice').textContent`),
        'Local storage is full, auto-save failed: export a JSON backup or delete large images');
      // The notice band on screen (the reloaded page takes a moment to reach the window).
      const shot = path.join(shots, 'workspace-storage-full.png');
      const band = path.join(shots, 'workspace-storage-full-notice.png');
      await waitFor('the notice in the window', async () => {
        await x.screenshot(shot, first.window);
        await x.tool('convert', [shot, '-crop', '640x48+400+128', '+repage', band]);
        return (await imageStats(band)).colours > 20;
      }, { timeout: 10000, interval: 250 });
      // Deleting a project is refused while no save succeeds: it stays open and stored.
      const refused = await first.eval(`const { store, drafts } = window.__QM_WORKSPACE__;
        const ok = await drafts.deleteProject('small');
        return { ok, open: store.query('workspace').documents.map((d) => d.id), notice: store.query('state').notice?.key };`, { timeout: 30000 });
      assert.deepEqual(refused, { ok: false, open: [refused.open[0], 'small', 'big'], notice: CLOSE_REFUSED });
      // Without the big project a save fits again.
      const recovered = await first.eval(`const { store, drafts } = window.__QM_WORKSPACE__;
        store.act('closeProject', { id: 'big' });
        store.act('switchProject', { id: 'small' });
        store.act('changeLayer', { id: store.query('layers')[0].id, edits: [{ path: ['nm'], value: 'kept' }] });
        const saved = await drafts.flush();
        return { saved: saved.ok, pending: localStorage.getItem('quillmote-save-pending'), text: store.text('documentText', { id: 'small' }) };`, { timeout: 30000 });
      assert.equal(recovered.saved, true);
      assert.equal(recovered.pending, null);
      await closeWindow(first);

      const second = await launch({ dirs, env });
      try {
        await workspaceReady(second);
        const back = await second.eval(`const { store } = window.__QM_WORKSPACE__;
          return { ids: store.query('workspace').documents.map((d) => d.id), text: store.text('documentText', { id: 'small' }) };`);
        assert.ok(back.ids.includes('small'));
        assert.ok(!back.ids.includes('big'));
        assert.equal(back.text, recovered.text);
      } finally {
        await second.stop();
      }
    } finally {
      for (const app of launched.splice(0)) await app.stop();
      dirs.remove();
    }
  });

  test('a workspace that could not be read is never saved over', async () => {
    const dirs = userDirs();
    try {
      const first = await launch({ dirs });
      await signIn(first);
      await first.eval(`const { store, drafts } = window.__QM_WORKSPACE__;
        const make = ${MAKE_PROJECT};
        store.act('openDocumentText', { id: 'one', text: make('One', 400000, 5) });
        store.act('openDocumentText', { id: 'two', text: make('Two', 0, 0) });
        store.act('switchProject', { id: 'two' });
        return drafts.flush();`);
      const expected = await first.eval(ALL_TEXTS);
      // The test build's switch: the next start's read of the workspace fails.
      await first.eval(`localStorage.setItem('quillmote-test-fail-load', '1'); return true;`);
      await closeWindow(first);

      const second = await launch({ dirs });
      await workspaceReady(second);
      const failed = await second.eval(`const { store, drafts, restored } = window.__QM_WORKSPACE__;
        store.act('openDocumentText', { id: 'not-saved', text: ${JSON.stringify(SOLID)} });
        const saved = await drafts.flush();
        await new Promise((r) => setTimeout(r, 800)); // past the autosave delay
        const tx = drafts.database.transaction(['workspace', 'images']);
        const index = tx.objectStore('workspace').get('workspace-index');
        const images = tx.objectStore('images').getAllKeys();
        await new Promise((r) => (tx.oncomplete = r));
        return { restored, saved, notice: store.query('state').notice?.key, index: index.result.documents, images: images.result,
          shown: document.querySelector('.workspace-storage-notice')?.getAttribute('data-key') };`);
      assert.deepEqual(failed.restored, { ok: false, created: true, reason: 'failed' });
      assert.deepEqual(failed.saved, { ok: false, reason: 'load-failed' });
      assert.equal(failed.notice, LOAD_FAILED);
      assert.equal(failed.shown, LOAD_FAILED);
      assert.deepEqual(failed.index, expected.map(([id]) => id));
      assert.deepEqual(failed.images, ['one:img']);
      await second.eval(`localStorage.removeItem('quillmote-test-fail-load'); return true;`);
      await closeWindow(second);

      const third = await launch({ dirs });
      try {
        await workspaceReady(third);
        assert.deepEqual(await third.eval(ALL_TEXTS), expected);
      } finally {
        await third.stop();
      }
    } finally {
      for (const app of launched.splice(0)) await app.stop();
      dirs.remove();
    }
  });
});
