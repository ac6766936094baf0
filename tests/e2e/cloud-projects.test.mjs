// Cloud projects between two devices: two desktop programs with their own data directories,
// signed in to the same account through the local account service. One saves a project to the
// cloud, the other opens it; the first saves a change, then the second edits and saves and
// meets the conflict dialog naming the newer cloud version. It saves a copy instead, so
// neither device's work is lost.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { signInAsUser, signInEnv, signInSkip, startService } from './support/account-service.mjs';
import { openEditorFromLauncher } from './support/signed-in.mjs';
import { ROOT, startApp, startDisplay, userDirs, waitFor, x11 } from './support/desktop.mjs';

const ACCOUNT = { name: 'Ada Lovelace', email: 'ada@example.com' };
const POSTER = JSON.stringify({
  v: '5.7.0',
  nm: 'Poster',
  fr: 30,
  ip: 0,
  op: 30,
  w: 200,
  h: 200,
  ddd: 0,
  assets: [],
  layers: [],
});

describe('cloud projects on two devices', { skip: signInSkip, timeout: 240000 }, () => {
  let display, service, base;
  const devices = [];
  const shots = path.join(ROOT, 'build/test-artifacts/e2e');

  async function device(name) {
    const browserDir = path.join(base, `browser-${name}`);
    mkdirSync(browserDir);
    const dirs = userDirs();
    // Only the first program gets the agent port; these two need none.
    const app = await startApp(display, { dirs, env: signInEnv(service, browserDir) });
    devices.push({ app, dirs });
    await signInAsUser(app, browserDir, ACCOUNT);
    await openEditorFromLauncher(app);
    return app;
  }
  const page = (app, script) =>
    app.eval(`const { store, cloud } = window.__QM_WORKSPACE__; ${script}`, { timeout: 20000 });
  const clickSave = (app) => page(app, `document.querySelector('.cloud-save-button').click(); return true;`);
  const saved = (app) =>
    waitFor('the save to end', () =>
      page(app, `return !document.querySelector('.cloud-save-button[aria-busy="true"]')`),
    );
  const link = (app) =>
    page(app, `return store.query('documentRecord', { id: store.query('workspace', {}).activeId }).cloud`);

  before(async () => {
    base = mkdtempSync(path.join(os.tmpdir(), 'qm-cloud-'));
    mkdirSync(shots, { recursive: true });
    display = await startDisplay();
    service = await startService(path.join(base, 'account'));
  });
  after(async () => {
    for (const { app, dirs } of devices) {
      await app.stop();
      dirs.remove();
    }
    await service?.stop();
    await display?.stop();
    if (base) rmSync(base, { recursive: true, force: true });
  });

  test('a save from each device, a conflict offered as a copy, and nothing lost', async () => {
    const first = await device('first');
    await page(first, `store.act('openDocumentText', { id: 'poster', text: ${JSON.stringify(POSTER)} }); return true;`);
    await clickSave(first);
    await saved(first);
    const firstLink = await link(first);
    assert.deepEqual({ id: firstLink.id, version: firstLink.version }, { id: 'poster', version: 1 });

    const second = await device('second');
    const opened = await page(second, `const opened = await cloud.open('poster'); return opened && opened.source;`);
    assert.equal(opened, 'cloud');
    assert.equal((await link(second)).version, 1);

    // The first device changes the project and saves again: the cloud holds version 2.
    await page(first, `store.act('renameProject', { id: 'poster', name: 'Poster, first' }); return true;`);
    await clickSave(first);
    await saved(first);
    assert.equal((await link(first)).version, 2);

    // The second device still holds version 1; its own change meets the newer cloud version.
    await page(
      second,
      `store.act('renameProject', { id: store.query('workspace', {}).activeId, name: 'Poster, second' }); return true;`,
    );
    await clickSave(second);
    const dialog = await waitFor('the conflict dialog', () =>
      page(second, `const d = document.querySelector('.cloud-dialog[role="alertdialog"]'); return d && d.textContent;`),
    );
    assert.match(dialog, /A newer version exists in the cloud/);
    assert.match(dialog, /"Poster, second" was saved elsewhere \(cloud version 2, /);
    // Both windows share the display: bring the second one forward for the picture.
    const x = x11(display);
    const [window] = (await x.tool('xdotool', ['search', '--onlyvisible', '--pid', String(second.pid)]))
      .split('\n')
      .filter(Boolean);
    await x.tool('xdotool', ['windowactivate', '--sync', window]);
    await x.screenshot(path.join(shots, 'cloud-conflict.png'), window);

    await page(
      second,
      `[...document.querySelectorAll('.cloud-dialog button')].find((b) => b.textContent === 'Save as cloud copy').click(); return true;`,
    );
    await saved(second);
    const copy = await link(second);
    assert.notEqual(copy.id, 'poster');
    assert.equal(copy.version, 1);

    // Both versions are in the cloud: the first device's save under its id, the second's copy.
    const projects = await page(
      first,
      `return (await cloud.client.list(true)).map((p) => [p.id === 'poster' ? 'poster' : 'copy', p.name, p.version]);`,
    );
    assert.deepEqual(projects.sort(), [
      ['copy', 'Poster, second', 1],
      ['poster', 'Poster, first', 2],
    ]);
    assert.match(await page(second, `return store.query('state').notice.key`), /已另存为云端副本/);
  });
});
