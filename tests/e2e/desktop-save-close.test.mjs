// The host's file and closing facilities under a real X server: the native save dialog
// driven by keyboard as a user would, and the page's before-close work finishing when the
// window is closed, seen after a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { APP, ROOT, imageStats, processTree, sleep, startApp, startDisplay, userDirs, waitFor, x11 } from './support/desktop.mjs';

const skip = existsSync(APP) ? false : `build the program first (${APP})`;
// GTK keeps the file chooser's settings through dconf, which has no session bus here.
const quietSettings = { GSETTINGS_BACKEND: 'memory' };

const LOTTIE_TEXT = '{"v":"5.7.0","nm":"动画 ✓","layers":[]}';
const BINARY = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0x00, 0x7f, 0x80]);

// Starts a save_file call in the page; its answer lands in window.__saves[key].
async function startSave(app, key, args) {
  await app.eval(`window.__saves = window.__saves || {};
    window.__saves[${JSON.stringify(key)}] = null;
    window.__QUILLMOTE__.invoke('save_file', ${JSON.stringify(args)}).then(
      (value) => { window.__saves[${JSON.stringify(key)}] = { ok: true, value }; },
      (error) => { window.__saves[${JSON.stringify(key)}] = { ok: false, error }; });
    return true;`);
}
const saveAnswer = (app, key) =>
  waitFor(`the answer to ${key}`, () => app.eval(`return window.__saves[${JSON.stringify(key)}]`));

const jsonSave = (extra = {}) => ({
  suggestedName: 'anim.json', filterName: 'Lottie JSON', extensions: ['json'], mimeType: 'application/json',
  text: LOTTIE_TEXT, ...extra,
});

describe('save dialog', { skip, timeout: 180000 }, () => {
  let display, x, app, chosen;
  before(async () => {
    display = await startDisplay();
    x = x11(display);
    app = await startApp(display, { env: quietSettings });
    chosen = path.join(app.dirs.base, 'chosen folder');
    mkdirSync(chosen);
  });
  after(async () => {
    await app?.stop();
    app?.dirs.remove();
    await display?.stop();
  });

  // The dialog's window once it is shown and has the keyboard.
  async function dialog(title = 'Save') {
    const id = await waitFor('the save dialog', async () => {
      for (const w of await x.visibleWindows()) {
        if (w !== app.window && (await x.prop(w, '_NET_WM_NAME')).includes(`"${title}"`)) return w;
      }
      return null;
    });
    await x.tool('xdotool', ['windowactivate', '--sync', id]);
    await waitFor('the dialog to have focus', async () => (await x.activeWindow()) === id);
    return id;
  }
  // Replaces the name field's text and presses Enter.
  async function typeName(text) {
    await x.tool('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    await x.tool('xdotool', ['type', '--delay', '5', text]);
    await sleep(200);  // the chooser's completion settles before Enter
    await x.tool('xdotool', ['key', 'Return']);
  }
  const gone = (id) => waitFor('the dialog to close', async () => !(await x.visibleWindows()).includes(id));

  test('the chosen file gets the text, and the page learns only its name', async () => {
    await startSave(app, 'text', jsonSave({ suggestedName: '../../etc/anim.json', title: 'Save animation' }));
    const id = await dialog('Save animation');
    // The dialog is modal over the editor window.
    assert.match(await x.prop(id, 'WM_TRANSIENT_FOR'), new RegExp(`0x0*${Number(app.window).toString(16)}\\b`));
    await sleep(300);
    const file = path.join(app.dirs.base, 'save-dialog.png');
    await x.screenshot(file);
    mkdirSync(path.join(ROOT, 'build/test-artifacts'), { recursive: true });
    copyFileSync(file, path.join(ROOT, 'build/test-artifacts/save-dialog.png'));  // for a person to look at
    assert.ok((await imageStats(file)).colours > 20, 'the dialog painted');

    await typeName(path.join(chosen, 'picked.json'));
    assert.deepEqual(await saveAnswer(app, 'text'), { ok: true, value: { saved: true, name: 'picked.json' } });
    await gone(id);
    assert.equal(readFileSync(path.join(chosen, 'picked.json'), 'utf8'), LOTTIE_TEXT);
    // Nothing was written under the page's suggested path or name.
    assert.deepEqual(readdirSync(chosen), ['picked.json']);
    assert.ok(!existsSync(path.join(app.dirs.home, 'anim.json')));
  });

  test('base64 contents are written as bytes, in the folder of the last save', async () => {
    await startSave(app, 'binary', {
      suggestedName: 'frame.png', filterName: 'PNG image', extensions: ['png'], mimeType: 'image/png',
      base64: BINARY.toString('base64'),
    });
    await dialog();
    await typeName('frame.png');
    assert.deepEqual(await saveAnswer(app, 'binary'), { ok: true, value: { saved: true, name: 'frame.png' } });
    assert.deepEqual(readFileSync(path.join(chosen, 'frame.png')), BINARY);
  });

  test('cancelling answers saved: false and writes nothing', async () => {
    await startSave(app, 'cancel', jsonSave({ suggestedName: 'cancelled.json' }));
    const id = await dialog();
    await x.tool('xdotool', ['key', 'Escape']);
    assert.deepEqual(await saveAnswer(app, 'cancel'), { ok: true, value: { saved: false } });
    await gone(id);
    assert.ok(!readdirSync(chosen).includes('cancelled.json'));
  });

  test('an existing file is replaced only when the user confirms', async () => {
    const keep = path.join(chosen, 'keep.json');
    writeFileSync(keep, 'old');
    const question = (chooser) => waitFor('the replace question', async () =>
      (await x.visibleWindows()).find((w) => w !== app.window && w !== chooser));

    // Declined: back in the chooser, which the user then cancels.
    await startSave(app, 'declined', jsonSave({ text: 'new' }));
    let chooser = await dialog();
    await typeName(keep);
    await question(chooser);
    await x.tool('xdotool', ['key', 'Escape']);
    await waitFor('the chooser again', async () => (await x.visibleWindows()).length === 2);
    await dialog();
    await x.tool('xdotool', ['key', 'Escape']);
    assert.deepEqual(await saveAnswer(app, 'declined'), { ok: true, value: { saved: false } });
    assert.equal(readFileSync(keep, 'utf8'), 'old');

    // Confirmed: Enter takes the question's default, Replace.
    await startSave(app, 'confirmed', jsonSave({ text: 'new' }));
    chooser = await dialog();
    await typeName(keep);
    await question(chooser);
    await x.tool('xdotool', ['key', 'Return']);
    assert.deepEqual(await saveAnswer(app, 'confirmed'), { ok: true, value: { saved: true, name: 'keep.json' } });
    assert.equal(readFileSync(keep, 'utf8'), 'new');
    assert.equal(readdirSync(chosen).filter((n) => n.startsWith('.')).length, 0, 'no temporary file left');
  });

  test('one dialog at a time; bad arguments open none', async () => {
    await startSave(app, 'first', jsonSave());
    const id = await dialog();
    await startSave(app, 'second', jsonSave());
    assert.deepEqual(await saveAnswer(app, 'second'), { ok: false, error: 'A save dialog is open already.' });
    await x.tool('xdotool', ['key', 'Escape']);
    assert.deepEqual(await saveAnswer(app, 'first'), { ok: true, value: { saved: false } });
    await gone(id);

    await startSave(app, 'bad', jsonSave({ base64: 'AAAA' }));
    assert.deepEqual(await saveAnswer(app, 'bad'), {
      ok: false, error: 'Invalid argument `base64` of command `save_file`: it cannot come with text.',
    });
    await sleep(300);
    assert.deepEqual(await x.visibleWindows(), [app.window]);
  });
});

describe('closing the window', { skip, timeout: 180000 }, () => {
  let display, x;
  before(async () => {
    display = await startDisplay();
    x = x11(display);
  });
  after(async () => { await display?.stop(); });

  // Two slow handlers that write local storage when done, one that throws, one that rejects,
  // and one registered and then removed.
  const REGISTER = `
    const host = window.__QUILLMOTE__;
    const slow = (key) => async () => {
      const start = Date.now();
      await new Promise((r) => setTimeout(r, 300));
      localStorage.setItem(key, JSON.stringify({ start, end: Date.now() }));
    };
    host.window.onBeforeClose(slow('qm-test-a'));
    host.window.onBeforeClose(() => { throw new Error('a handler that throws'); });
    host.window.onBeforeClose(() => Promise.reject(new Error('a handler that rejects')));
    host.window.onBeforeClose(slow('qm-test-b'));
    const removed = host.window.onBeforeClose(() => localStorage.setItem('qm-test-removed', '1'));
    removed();
    return true;`;

  // Closes the app with `close`, restarts it on the same storage and returns what the
  // handlers left in local storage.
  async function closeAndRestart(close) {
    const dirs = userDirs();
    try {
      const first = await startApp(display, { dirs });
      await first.eval(REGISTER);
      const tree = processTree(first.pid);
      await close(first);
      const { code } = await first.exit;
      assert.equal(code, 0);
      await waitFor('the old WebKit processes to end', () => tree.every((p) => !existsSync(`/proc/${p}`)));
      const second = await startApp(display, { dirs });
      try {
        return await second.eval(`return ['qm-test-a', 'qm-test-b', 'qm-test-removed'].map((k) => localStorage.getItem(k));`);
      } finally {
        await second.stop();
      }
    } finally {
      dirs.remove();
    }
  }

  function assertFinished([a, b, removed]) {
    assert.ok(a && b, `both slow handlers finished before the window went: ${a} ${b}`);
    const ta = JSON.parse(a), tb = JSON.parse(b);
    assert.ok(tb.start < ta.end && ta.start < tb.end, `the handlers ran side by side: ${a} ${b}`);
    assert.equal(removed, null, 'a removed handler does not run');
  }

  test('the window manager close waits for the handlers', async () => {
    assertFinished(await closeAndRestart((app) => x.tool('wmctrl', ['-i', '-c', app.window])));
  });

  test('the title bar close button waits for the handlers', async () => {
    assertFinished(await closeAndRestart(async (app) => {
      await waitFor('the title bar', () => app.eval(`return !!document.querySelector('.desktop-titlebar-close')`));
      const box = await app.eval(`const r = document.querySelector('.desktop-titlebar-close').getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
      const g = await x.geometry(app.window);
      await x.tool('xdotool', ['mousemove', String(Math.round(g.x + box.x)), String(Math.round(g.y + box.y)), 'click', '1']);
    }));
  });

  test('a handler that never settles holds the window only for a bounded time', async () => {
    const dirs = userDirs();
    const app = await startApp(display, { dirs });
    try {
      await app.eval(`window.__QUILLMOTE__.window.onBeforeClose(() => new Promise(() => {})); return true;`);
      const started = Date.now();
      await x.tool('wmctrl', ['-i', '-c', app.window]);
      await sleep(1000);
      assert.ok((await x.visibleWindows()).includes(app.window), 'the window waits for the page');
      const { code } = await Promise.race([app.exit, sleep(15000).then(() => ({ code: 'still running' }))]);
      assert.equal(code, 0);
      assert.ok(Date.now() - started >= 2900, 'the window did not close before the wait ran out');
    } finally {
      await app.stop();
      dirs.remove();
    }
  });
});
