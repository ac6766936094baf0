// Starting and driving the desktop program under a private X server for the desktop tests
// and the start-up benchmark. Every process started here is remembered by PID and stopped by
// PID; nothing is looked up by name.
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, chmodSync, readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const APP = process.env.QM_DESKTOP_BIN || path.join(ROOT, 'build/bin/quillmote-desktop');
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, probe, { timeout = 15000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(interval);
  }
}

function stopProcess(child, signal = 'SIGTERM') {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => {
      try { process.kill(child.pid, 'SIGKILL'); } catch {}
    }, 3000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    try { process.kill(child.pid, signal); } catch { clearTimeout(timer); resolve(); }
  });
}

function freeDisplayNumber() {
  for (let n = 90 + (process.pid % 300); n < 1000; n++) {
    if (!existsSync(`/tmp/.X${n}-lock`) && !existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error('no free X display number');
}

// For scripts run in the page: `imageData(src)` reads the image at a URL into its ImageData.
export const IMAGE_DATA = `const imageData = async (src) => {
  const img = new Image();
  img.src = src;
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(img, 0, 0);
  return context.getImageData(0, 0, canvas.width, canvas.height);
};`;

// An X server with a window manager. `stop()` ends both.
export async function startDisplay({ width = 1920, height = 1080 } = {}) {
  let lastError;
  for (let attempt = 0; attempt < 5; attempt++) {
    const number = freeDisplayNumber() + attempt;
    const display = `:${number}`;
    const xvfb = spawn('Xvfb', [display, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp', '-noreset'], {
      stdio: 'ignore',
    });
    const exited = new Promise((resolve) => xvfb.once('exit', resolve));
    try {
      await waitFor('the X server', async () => {
        if (xvfb.exitCode !== null) throw new Error('Xvfb exited');
        await run('xdpyinfo', ['-display', display]);
        return true;
      }, { timeout: 10000 });
    } catch (error) {
      lastError = error;
      await stopProcess(xvfb);
      await exited;
      continue;
    }
    const home = mkdtempSync(path.join(os.tmpdir(), 'qm-wm-'));
    const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: { ...process.env, DISPLAY: display, HOME: home } });
    const env = { ...process.env, DISPLAY: display };
    await waitFor('the window manager', async () => {
      const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
      return /window id/.test(stdout);
    });
    return {
      display,
      env,
      width,
      height,
      async stop() {
        await stopProcess(wm);
        await stopProcess(xvfb);
        rmSync(home, { recursive: true, force: true });
      },
    };
  }
  throw lastError ?? new Error('could not start Xvfb');
}

// X helpers on a display.
export function x11(display) {
  const env = { ...process.env, DISPLAY: display.display ?? display };
  const tool = async (cmd, args) => (await run(cmd, args, { env })).stdout;
  return {
    env,
    tool,
    async visibleWindows(className = 'com.quillmote.desktop') {
      try {
        const out = await tool('xdotool', ['search', '--onlyvisible', '--class', className]);
        return out.split('\n').filter(Boolean);
      } catch {
        return []; // xdotool exits 1 when nothing matches
      }
    },
    async geometry(id) {
      const out = await tool('xwininfo', ['-id', id]);
      const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)[1]);
      return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
    },
    async prop(id, name) {
      return tool('xprop', ['-id', id, name]);
    },
    async state(id) {
      const out = await tool('xprop', ['-id', id, 'WM_STATE', '_NET_WM_STATE']);
      return {
        iconic: /window state: Iconic/.test(out),
        maximized: /_NET_WM_STATE_MAXIMIZED_VERT/.test(out) && /_NET_WM_STATE_MAXIMIZED_HORZ/.test(out),
        hidden: /_NET_WM_STATE_HIDDEN/.test(out),
      };
    },
    async activeWindow() {
      return (await tool('xdotool', ['getactivewindow'])).trim();
    },
    async screenshot(file, id = 'root') {
      await tool('import', ['-window', id, file]);
      return file;
    },
  };
}

// Statistics of an image file: number of distinct colours and the standard deviation.
export async function imageStats(file) {
  const { stdout } = await run('/usr/bin/identify', ['-format', '%k %[fx:standard_deviation]', file]);
  const [colours, deviation] = stdout.trim().split(/\s+/).map(Number);
  return { colours, deviation };
}

// Sends one request to the program's test control socket.
export function control(socketPath, script, { timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socketPath);
    let data = '';
    const timer = setTimeout(() => { socket.destroy(); reject(new Error('control request timed out')); }, timeout);
    socket.on('connect', () => socket.write(JSON.stringify({ script }) + '\n'));
    socket.on('data', (chunk) => { data += chunk; });
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
    socket.on('end', () => {
      clearTimeout(timer);
      try {
        const answer = JSON.parse(data);
        if (answer.ok) resolve(answer.value);
        else reject(new Error(answer.error));
      } catch (error) {
        reject(new Error(`bad control answer ${JSON.stringify(data)}`));
      }
    });
  });
}

// A private set of user folders, so a test never touches the real user's files.
export function userDirs() {
  const base = mkdtempSync(path.join(os.tmpdir(), 'qm-user-'));
  const dirs = {
    base,
    home: path.join(base, 'home'),
    runtime: path.join(base, 'runtime'),
    data: path.join(base, 'mcp-data'),
    downloads: path.join(base, 'downloads'),
    control: path.join(base, 'control.sock'),
  };
  mkdirSync(dirs.home);
  mkdirSync(dirs.runtime);
  chmodSync(dirs.runtime, 0o700);
  dirs.env = {
    HOME: dirs.home,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_CONFIG_HOME: path.join(dirs.home, '.config'),
    XDG_DATA_HOME: path.join(dirs.home, '.local/share'),
    XDG_CACHE_HOME: path.join(dirs.home, '.cache'),
    XDG_DOWNLOAD_DIR: dirs.downloads,
    QUILLMOTE_DESKTOP_DATA_DIR: dirs.data,
  };
  dirs.remove = () => rmSync(base, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  return dirs;
}

// Starts the desktop program; resolves once its page has loaded and its window is visible.
// `program` runs another copy of the program (an installed one, for the update test).
export async function startApp(display, { dirs = userDirs(), env = {}, args = [], waitForPage = true, program = APP } = {}) {
  const childEnv = { ...process.env, ...display.env, ...dirs.env, QUILLMOTE_DESKTOP_TEST_CONTROL: dirs.control, ...env };
  for (const [k, v] of Object.entries(childEnv)) if (v === undefined) delete childEnv[k];
  const startedAt = Date.now();
  const child = spawn(program, args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exit = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const app = {
    child,
    pid: child.pid,
    dirs,
    startedAt,
    exit,
    output: () => output,
    eval: (script, options) => control(dirs.control, script, options),
    // Ends the program and waits for its WebKit processes too, which outlive it briefly. A
    // program that already exited has no children left to find, so the tree seen at start-up
    // counts as well.
    async stop() {
      const tree = [...new Set([...(app.startTree ?? []), ...processTree(child.pid)])];
      await stopProcess(child);
      await waitFor('the WebKit processes to end', () => tree.every((p) => !existsSync(`/proc/${p}`)), {
        timeout: 10000, interval: 50,
      }).catch(() => {});
    },
  };
  if (waitForPage) {
    await waitFor('the editor page', async () => {
      if (child.exitCode !== null) throw new Error(`the program exited: ${output}`);
      return (await app.eval('return document.readyState')) === 'complete';
    }, { timeout: 30000 });
    const x = x11(display);
    app.window = await waitFor('the main window', async () => (await x.visibleWindows())[0]);
    app.startTree = processTree(child.pid);
  }
  return app;
}

// The PIDs of a process and all its descendants.
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSafe('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const out = [];
  const walk = (p) => { out.push(p); for (const c of children.get(p) ?? []) walk(c); };
  walk(pid);
  return out;
}

function readdirSafe(dir) {
  try { return readdirSync(dir); } catch { return []; }
}

// RSS and PSS of a process tree in KiB, from smaps_rollup.
export function treeMemory(pid) {
  let rss = 0, pss = 0;
  const names = [];
  for (const p of processTree(pid)) {
    try {
      const text = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
      names.push(readFileSync(`/proc/${p}/comm`, 'utf8').trim());
    } catch {}
  }
  return { rss, pss, processes: names };
}
