// The desktop program's window under a real X server and window manager: size, frame,
// first paint, second launches, the title bar's window buttons and closing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { APP, ROOT, imageStats, processTree, sleep, startApp, startDisplay, userDirs, waitFor, x11 } from './support/desktop.mjs';

const skip = existsSync(APP) ? false : `build the program first (${APP})`;

// Centre of a title-bar element in screen coordinates.
async function screenPoint(app, x, selector) {
  const box = await app.eval(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
  const g = await x.geometry(app.window);
  return { x: Math.round(g.x + box.x), y: Math.round(g.y + box.y) };
}

async function click(x, point) {
  await x.tool('xdotool', ['mousemove', String(point.x), String(point.y), 'click', '1']);
}

const maximiseLabel = (app) => app.eval(`return document.querySelector('.desktop-titlebar-maximise').getAttribute('aria-label')`);
const RESTORE = ['Restore', '还原'];
const MAXIMISE = ['Maximize', '最大化'];

describe('desktop window', { skip, timeout: 180000 }, () => {
  let display, x, app;
  before(async () => {
    display = await startDisplay();
    x = x11(display);
    app = await startApp(display);
  });
  after(async () => {
    await app?.stop();
    app?.dirs.remove();
    await display?.stop();
  });

  test('opens one undecorated 1440×900 window on the editor page', async () => {
    assert.deepEqual(await x.visibleWindows(), [app.window]);
    const g = await x.geometry(app.window);
    assert.equal(g.width, 1440);
    assert.equal(g.height, 900);
    // Motif hints: flags 0x2 (decorations given) and decorations 0.
    assert.match(await x.prop(app.window, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);
    assert.match(await x.prop(app.window, 'WM_NORMAL_HINTS'), /minimum size: 900 by 580/);
    assert.match(await x.prop(app.window, '_NET_WM_NAME'), /"QuillMote Desktop"/);
    assert.equal(await app.eval('return location.href'), 'app://localhost/desktop.html');
    assert.equal(await app.eval('return window.__QUILLMOTE__.window.label'), 'main');
    assert.equal(await app.eval('return innerWidth + "x" + innerHeight'), '1440x900');
  });

  test('the window shows the painted page, not a blank surface', async () => {
    await waitFor('first paint', () => app.eval('return window.__QM_FIRST_PAINT__ || 0'));
    await waitFor('the title bar', () => app.eval(`return !!document.querySelector('.desktop-titlebar')`));
    await sleep(500);
    const file = path.join(app.dirs.base, 'window.png');
    await x.screenshot(file, app.window);
    // Kept for a person to look at.
    mkdirSync(path.join(ROOT, 'build/test-artifacts'), { recursive: true });
    copyFileSync(file, path.join(ROOT, 'build/test-artifacts/desktop-window.png'));
    const stats = await imageStats(file);
    assert.ok(stats.colours > 50, `only ${stats.colours} colours in ${file}`);
    assert.ok(stats.deviation > 0.005, `flat image ${file}`);
  });

  test('a second launch focuses the minimised window and ends with status 0', async () => {
    await x.tool('xdotool', ['windowminimize', '--sync', app.window]);
    await waitFor('minimised', async () => (await x.state(app.window)).iconic);
    const second = spawn(APP, ['com.quillmote.desktop://auth/callback?code=abc'], {
      env: { ...process.env, ...display.env, ...app.dirs.env },
      stdio: 'ignore',
    });
    const [code] = await new Promise((resolve) => second.once('exit', (...r) => resolve(r)));
    assert.equal(code, 0);
    await waitFor('restored', async () => !(await x.state(app.window)).iconic);
    await waitFor('focused', async () => (await x.activeWindow()) === app.window);
    assert.deepEqual(await x.visibleWindows(), [app.window]);
    assert.equal(app.child.exitCode, null, 'the running instance keeps running');
  });

  test('the minimise button minimises the window', async () => {
    await click(x, await screenPoint(app, x, '.desktop-titlebar-minimise'));
    await waitFor('minimised', async () => (await x.state(app.window)).iconic);
    await x.tool('xdotool', ['windowactivate', '--sync', app.window]);
    await waitFor('restored', async () => !(await x.state(app.window)).iconic);
  });

  test('maximise and restore follow the button and the window manager', async () => {
    assert.ok(MAXIMISE.includes(await maximiseLabel(app)));
    await click(x, await screenPoint(app, x, '.desktop-titlebar-maximise'));
    await waitFor('maximised', async () => (await x.state(app.window)).maximized);
    await waitFor('Restore label', async () => RESTORE.includes(await maximiseLabel(app)));
    const g = await x.geometry(app.window);
    assert.equal(g.width, display.width);
    assert.equal(g.height, display.height);
    assert.equal(await app.eval('return window.__QUILLMOTE__.window.isMaximized()'), true);

    // Restored by the window manager, not by the page: the label still follows.
    await x.tool('wmctrl', ['-i', '-r', app.window, '-b', 'remove,maximized_vert,maximized_horz']);
    await waitFor('restored', async () => !(await x.state(app.window)).maximized);
    await waitFor('Maximize label', async () => MAXIMISE.includes(await maximiseLabel(app)));
    await waitFor('old size', async () => (await x.geometry(app.window)).width === 1440);

    await x.tool('wmctrl', ['-i', '-r', app.window, '-b', 'add,maximized_vert,maximized_horz']);
    await waitFor('Restore label again', async () => RESTORE.includes(await maximiseLabel(app)));
    await click(x, await screenPoint(app, x, '.desktop-titlebar-maximise'));
    await waitFor('restored by the button', async () => !(await x.state(app.window)).maximized);
    await waitFor('Maximize label again', async () => MAXIMISE.includes(await maximiseLabel(app)));
    await waitFor('old size again', async () => (await x.geometry(app.window)).width === 1440);
  });

  test('dragging the title bar moves the window', async () => {
    // Let the window manager finish placing the window before aiming at its title bar.
    let before = await x.geometry(app.window);
    await waitFor('a settled window', async () => {
      await sleep(200);
      const now = await x.geometry(app.window);
      const settled = now.x === before.x && now.y === before.y && now.width === before.width;
      before = now;
      return settled;
    });
    const start = await screenPoint(app, x, '.desktop-titlebar-brand');
    await x.tool('xdotool', ['mousemove', String(start.x + 200), String(start.y), 'mousedown', '1']);
    await sleep(150);
    for (let i = 1; i <= 5; i++) {
      await x.tool('xdotool', ['mousemove', String(start.x + 200 - 20 * i), String(start.y + 16 * i)]);
      await sleep(50);
    }
    await x.tool('xdotool', ['mouseup', '1']);
    const after = await waitFor('moved', async () => {
      const g = await x.geometry(app.window);
      return g.x !== before.x || g.y !== before.y ? g : null;
    }, { timeout: 5000 });
    assert.equal(after.width, before.width);
    assert.ok(after.y > before.y, `window did not move down: ${JSON.stringify({ before, after })}`);
  });

  test('the window edges resize it, down to the minimum size, and the page hears of it', async () => {
    await app.eval(`window.__sizes = [];
      window.__unlisten = await window.__QUILLMOTE__.window.onResized((size) => window.__sizes.push(size));
      return true;`);
    const g = await x.geometry(app.window);
    const corner = { x: g.x + g.width - 2, y: g.y + g.height - 2 };
    await x.tool('xdotool', ['mousemove', String(corner.x), String(corner.y)]);
    await sleep(100);
    await x.tool('xdotool', ['mousedown', '1']);
    await sleep(150);
    for (let i = 1; i <= 5; i++) {
      await x.tool('xdotool', ['mousemove', String(corner.x - 200 * i), String(corner.y - 120 * i)]);
      await sleep(60);
    }
    await x.tool('xdotool', ['mouseup', '1']);
    // Dragged 1000×600 inwards from 1440×900: held at the minimum of 900×580.
    const smaller = await waitFor('the minimum size', async () => {
      const now = await x.geometry(app.window);
      return now.width === 900 && now.height === 580 ? now : null;
    }, { timeout: 5000 });
    assert.equal(smaller.x, g.x);
    const sizes = await waitFor('resize events', async () => {
      const seen = await app.eval('return window.__sizes');
      return seen.some((s) => s.width === 900 && s.height === 580) ? seen : null;
    });
    assert.ok(sizes.every((s) => Number.isInteger(s.width) && Number.isInteger(s.height)));
    assert.equal(await app.eval('return innerWidth + "x" + innerHeight'), '900x580');

    // After unlisten, no more events reach the handler.
    const count = await app.eval('window.__unlisten(); return window.__sizes.length');
    await x.tool('xdotool', ['windowsize', '--sync', app.window, '1000', '700']);
    await waitFor('new size', async () => (await x.geometry(app.window)).width === 1000);
    await sleep(300);
    assert.equal(await app.eval('return window.__sizes.length'), count);
  });

  test('the close button ends the process', async () => {
    await click(x, await screenPoint(app, x, '.desktop-titlebar-close'));
    const { code } = await app.exit;
    assert.equal(code, 0);
    await waitFor('no window', async () => (await x.visibleWindows()).length === 0);
    // The data directory override was given: nothing went to the platform data directory.
    assert.ok(!existsSync(path.join(app.dirs.env.XDG_DATA_HOME, 'com.quillmote.desktop')));
    // The instance socket goes with the instance.
    assert.ok(!existsSync(path.join(app.dirs.runtime, 'com.quillmote.desktop', 'instance.sock')));
  });
});

describe('single instance', { skip, timeout: 90000 }, () => {
  let display;
  before(async () => { display = await startDisplay(); });
  after(async () => { await display?.stop(); });

  test('an instance that was killed does not block the next launch', async () => {
    const dirs = userDirs();
    try {
      const first = await startApp(display, { dirs });
      const tree = processTree(first.pid);
      process.kill(first.pid, 'SIGKILL');
      await first.exit;
      for (const p of tree) try { process.kill(p, 'SIGKILL'); } catch {}
      // The dead instance left its socket behind; the next launch takes over instead of
      // handing its arguments to nobody.
      assert.ok(existsSync(path.join(dirs.runtime, 'com.quillmote.desktop', 'instance.sock')));
      const x = x11(display);
      await waitFor('the old window to go', async () => (await x.visibleWindows()).length === 0);
      const second = await startApp(display, { dirs });
      try {
        assert.equal(second.child.exitCode, null);
        assert.equal((await x.visibleWindows()).length, 1);
      } finally {
        await second.stop();
      }
    } finally {
      dirs.remove();
    }
  });
});

describe('start-up failures', { skip, timeout: 30000 }, () => {
  test('without a display the program ends with the fatal message', async () => {
    const dirs = userDirs();
    try {
      const env = { ...process.env, ...dirs.env };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const child = spawn(APP, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let err = '';
      child.stderr.on('data', (d) => { err += d; });
      const [code] = await new Promise((resolve) => child.once('exit', (...r) => resolve(r)));
      assert.notEqual(code, 0);
      assert.match(err, /^could not start QuillMote Desktop$/m);
    } finally {
      dirs.remove();
    }
  });
});
