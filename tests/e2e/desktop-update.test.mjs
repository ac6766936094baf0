// The update from start to finish: this build, packaged as version 0.1.6 and signed with
// Debian's minisign, is published on the local account service; the program installed as
// 0.1.5 offers it in the title bar, downloads it with progress, checks the signature, installs
// it beside itself and restarts into it. The signed-in session, the open project and the agent
// server are all there again afterwards.
//
// The agent server's port is fixed: run one such desktop test at a time.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  symlinkSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { SERVICE, signInAsUser, signInEnv, signInSkip, startService } from './support/account-service.mjs';
import { AGENT_ENDPOINT } from './support/signed-in.mjs';
import { APP, ROOT, startApp, startDisplay, userDirs, waitFor, x11 } from './support/desktop.mjs';

const hasMinisign = (() => {
  try {
    execFileSync('minisign', ['-v'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();
const skip = signInSkip || (hasMinisign ? false : 'minisign is not installed');

const SCENE = JSON.stringify({
  v: '5.7.0',
  nm: 'Update scene',
  fr: 30,
  ip: 0,
  op: 60,
  w: 256,
  h: 256,
  ddd: 0,
  assets: [],
  layers: [],
});

describe('updating the desktop program', { skip, timeout: 300000 }, () => {
  let base, display, service, dirs, app, installRoot, shots, publicKey;

  const page = (script) => app.eval(script);
  const workspace = (script) => app.eval(`const { store } = window.__QM_WORKSPACE__; ${script}`);

  async function clickOn(selector) {
    const box = await page(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
    const x = x11(display);
    const g = await x.geometry(app.window);
    await x.tool('xdotool', [
      'mousemove',
      String(Math.round(g.x + box.x)),
      String(Math.round(g.y + box.y)),
      'click',
      '1',
    ]);
  }

  async function agent() {
    const status = await page('return await window.__QUILLMOTE__.invoke("mcp_status")');
    assert.equal(status.running, true, `the agent server runs: ${status.error}`);
    const client = new Client({ name: 'e2e-update-agent', version: '1.0.0' });
    await client.connect(
      new StreamableHTTPClientTransport(AGENT_ENDPOINT, {
        requestInit: { headers: { Authorization: `Bearer ${status.token}` } },
      }),
    );
    return client;
  }

  before(async () => {
    base = mkdtempSync(path.join(os.tmpdir(), 'qm-update-'));
    shots = path.join(ROOT, 'build/test-output/desktop-update');
    mkdirSync(shots, { recursive: true });
    // The program installed as its updater lays it out: versions/<version>/bin and `current`.
    installRoot = path.join(base, 'install');
    mkdirSync(path.join(installRoot, 'versions/0.1.5/bin'), { recursive: true });
    copyFileSync(APP, path.join(installRoot, 'versions/0.1.5/bin/quillmote-desktop'));
    execFileSync('chmod', ['755', path.join(installRoot, 'versions/0.1.5/bin/quillmote-desktop')]);
    symlinkSync('versions/0.1.5', path.join(installRoot, 'current'));

    // The release key, and this build packaged and published as 0.1.6.
    execFileSync('minisign', ['-G', '-W', '-p', path.join(base, 'release.pub'), '-s', path.join(base, 'release.key')], {
      stdio: 'ignore',
    });
    publicKey = Buffer.from(readFileSync(path.join(base, 'release.pub'))).toString('base64');
    const stage = path.join(base, 'stage');
    mkdirSync(path.join(stage, 'bin'), { recursive: true });
    copyFileSync(APP, path.join(stage, 'bin/quillmote-desktop'));
    execFileSync('chmod', ['755', path.join(stage, 'bin/quillmote-desktop')]);
    execFileSync('tar', ['--format=ustar', '-cf', path.join(base, 'package.tar'), '-C', stage, 'bin']);

    display = await startDisplay();
    service = await startService(path.join(base, 'account'));
    execFileSync(
      SERVICE,
      [
        'publish-update',
        '--data-dir',
        path.join(base, 'account'),
        '--package',
        path.join(base, 'package.tar'),
        '--release',
        '0.1.6',
        '--secret-key',
        path.join(base, 'release.key'),
        '--notes',
        'Faster previews and a calmer timeline.',
      ],
      { stdio: 'ignore' },
    );

    dirs = userDirs();
    const browserDir = path.join(base, 'browser');
    mkdirSync(browserDir);
    app = await startApp(display, {
      dirs,
      program: path.join(installRoot, 'current/bin/quillmote-desktop'),
      env: { ...signInEnv(service, browserDir), QUILLMOTE_DESKTOP_TEST_UPDATER_PUBKEY: publicKey },
    });
    await signInAsUser(app, browserDir, { name: 'Update Tester', email: 'update@example.com' });
  });

  after(async () => {
    await app?.stop();
    await service?.stop();
    await display?.stop();
    dirs?.remove();
    if (base) rmSync(base, { recursive: true, force: true });
  });

  test('0.1.6 is offered, downloaded with progress, verified, installed and restarted into', async () => {
    // Something of the user's to find again: a project with a layer an agent made.
    await workspace(
      `store.act('openDocumentText', { id: 'update-scene', text: ${JSON.stringify(SCENE)} }); return true;`,
    );
    let client = await agent();
    const state = await waitFor('the project in the editor', async () => {
      const now = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
      return now?.projectId === 'update-scene' && Array.isArray(now.compPath) ? now : null;
    });
    const made = await client.callTool({
      name: 'add_shape_layer',
      arguments: {
        projectId: state.projectId,
        compPath: state.compPath,
        shape: 'rect',
        name: 'Kept',
        x: 128,
        y: 128,
        width: 60,
        height: 40,
        color: '#2266dd',
      },
    });
    assert.equal(made.isError, false, JSON.stringify(made.content));
    const layerId = made.structuredContent.layerId;
    await client.close();

    await waitFor(
      'the offered update',
      () => page(`return document.querySelector('.desktop-updates-button')?.dataset.available === 'true'`),
      {
        timeout: 20000,
      },
    );
    const label = await page(`return document.querySelector('.desktop-updates-button').getAttribute('aria-label')`);
    assert.match(label, /0\.1\.6/);

    // Watch the progress bar from inside the page (a loopback download is quick), keeping what
    // it showed where the next page can read it too.
    await page(`const seen = [];
      new MutationObserver(() => {
        const bar = document.querySelector('.desktop-updates-dialog progress');
        if (!bar) return;
        const value = bar.hasAttribute('value') ? Number(bar.value) : 'indeterminate';
        if (seen.at(-1) === value) return;
        seen.push(value);
        localStorage.setItem('qm-test-update-progress', JSON.stringify(seen));
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
      return true;`);
    await clickOn('.desktop-updates-button');
    await waitFor('the dialog with the notes', () =>
      page(`return document.querySelector('.desktop-updates-dialog')?.open === true
      && document.querySelector('.desktop-update-notes')?.textContent === 'Faster previews and a calmer timeline.'`),
    );
    await x11(display).screenshot(path.join(shots, 'offered.png'));

    const pid = app.pid;
    const oldTree = app.startTree;
    await clickOn('.desktop-updates-dialog .desktop-dialog-primary');
    // The same process carries on as the installed program: exec keeps the PID.
    await waitFor(
      'the restart into 0.1.6',
      () => {
        try {
          return (
            realpathSync(`/proc/${pid}/exe`) ===
            realpathSync(path.join(installRoot, 'versions/0.1.6/bin/quillmote-desktop'))
          );
        } catch {
          return false;
        }
      },
      { timeout: 120000, interval: 100 },
    );
    assert.equal(readlinkSync(path.join(installRoot, 'current')), 'versions/0.1.6');
    assert.deepEqual(readFileSync(path.join(installRoot, 'versions/0.1.6/bin/quillmote-desktop')), readFileSync(APP));
    // The version that ran before is left whole.
    assert.deepEqual(readFileSync(path.join(installRoot, 'versions/0.1.5/bin/quillmote-desktop')), readFileSync(APP));

    // The session and the workspace come back without signing in again.
    await waitFor(
      'the page after the restart',
      async () => {
        try {
          return await page(`return document.documentElement.dataset.workspace === 'ready' && !!window.__QM_WORKSPACE__
          && !document.querySelector('.desktop-gate')`);
        } catch {
          return false;
        }
      },
      { timeout: 60000, interval: 250 },
    );
    const x = x11(display);
    app.window = await waitFor('the main window', async () => (await x.visibleWindows())[0]);
    app.startTree = [...new Set([...(oldTree ?? [])])];
    await x.screenshot(path.join(shots, 'restarted.png'));

    client = await agent();
    const after = await waitFor('the project in the editor again', async () => {
      const now = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
      return now?.projectId === 'update-scene' && Array.isArray(now.compPath) ? now : null;
    });
    const detail = await client.callTool({
      name: 'get_layer_detail',
      arguments: { projectId: after.projectId, compPath: after.compPath, layerId },
    });
    assert.equal(detail.isError, false, JSON.stringify(detail.content));
    assert.equal(detail.structuredContent.name, 'Kept');
    await client.close();
    const progress = await page(`return JSON.parse(localStorage.getItem('qm-test-update-progress') ?? 'null')`);
    assert.ok(Array.isArray(progress) && progress.length > 0, `the progress bar showed: ${JSON.stringify(progress)}`);
    const numbers = progress.filter((v) => typeof v === 'number');
    assert.ok(numbers.length > 0, `the bar had a value: ${JSON.stringify(progress)}`);
    assert.ok(
      numbers.every((v, i) => v >= 0 && v <= 100 && (i === 0 || v >= numbers[i - 1])),
      JSON.stringify(progress),
    );
  });
});
