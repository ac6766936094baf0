// What the page meets of the native host: the command surface, channels, the asset scheme
// with its security policy, downloads, a crashed web process, and remote inspection.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { APP, ROOT, processTree, sleep, startApp, startDisplay, userDirs, waitFor } from './support/desktop.mjs';

const skip = existsSync(APP) ? false : `build the program first (${APP})`;

const invoke = (app, cmd, args) =>
  app.eval(`try { return { ok: true, value: await window.__QUILLMOTE__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}) }; }
            catch (e) { return { ok: false, type: typeof e, error: e }; }`);

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

describe('page and host', { skip, timeout: 180000 }, () => {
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

  test('unknown commands get the not-found error as the rejection reason', async () => {
    for (const name of ['launch_rocket', 'MCP_STATUS', '']) {
      const answer = await invoke(app, name, {});
      assert.equal(answer.ok, false);
      assert.equal(answer.type, 'string');
      assert.equal(answer.error, `Command ${name} not found.`);
    }
  });

  test('malformed invocations are refused with a reason', async () => {
    const answer = await app.eval(`try { await window.__QUILLMOTE__.invoke('window:is_maximized', 5); return 'resolved'; }
                                   catch (e) { return e; }`);
    assert.match(answer, /must be an object/);
    const cyclic = await app.eval(`const a = {}; a.a = a;
      try { await window.__QUILLMOTE__.invoke('x', a); return 'resolved'; } catch (e) { return typeof e; }`);
    assert.equal(cyclic, 'string');
  });

  test('a channel receives every message in order, sent from another thread', async () => {
    const result = await app.eval(`
      const seen = [];
      const channel = new window.__QUILLMOTE__.Channel((m) => seen.push(m.seq));
      const sent = await window.__QUILLMOTE__.invoke('qm_test_channel_burst', { channel, count: 500 });
      const deadline = Date.now() + 5000;
      while (seen.length < sent && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      return { sent, seen };`);
    assert.equal(result.sent, 500);
    assert.deepEqual(result.seen, Array.from({ length: 500 }, (_, i) => i));
  });

  test('messages wait for a handler assigned later', async () => {
    const result = await app.eval(`
      const channel = new window.__QUILLMOTE__.Channel();
      await window.__QUILLMOTE__.invoke('qm_test_channel_burst', { channel, count: 3 });
      await new Promise((r) => setTimeout(r, 200));
      const seen = [];
      channel.onmessage = (m) => seen.push(m.seq);
      return seen;`);
    assert.deepEqual(result, [0, 1, 2]);
  });

  test('channel arguments must be channels of this page', async () => {
    const answer = await invoke(app, 'qm_test_channel_burst', { channel: 7, count: 1 });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /`channel`/);
    assert.match(answer.error, /`qm_test_channel_burst`/);
  });

  test('pages come with the security policy and their content types', async () => {
    const headers = await app.eval(`
      const out = {};
      for (const p of ['/desktop.html', '/brand/quillmote-symbol.svg', '/examples/blue-dot.json']) {
        const r = await fetch(p);
        out[p] = { status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'),
                   length: (await r.arrayBuffer()).byteLength };
      }
      const missing = await fetch('/no/such/file.js');
      out.missing = missing.status;
      return out;`);
    const csp = headers['/desktop.html'].csp;
    assert.ok(csp.startsWith("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "));
    assert.match(csp, /; connect-src 'self' ipc: http:\/\/ipc\.localhost https:\/\/ipc\.localhost \S+ http:\/\/127\.0\.0\.1:8787$/);
    assert.equal(headers['/desktop.html'].type, 'text/html; charset=utf-8');
    assert.equal(headers['/brand/quillmote-symbol.svg'].type, 'image/svg+xml');
    assert.equal(headers['/examples/blue-dot.json'].type, 'application/json');
    for (const p of ['/desktop.html', '/brand/quillmote-symbol.svg', '/examples/blue-dot.json']) {
      assert.equal(headers[p].status, 200);
      assert.ok(headers[p].length > 0);
    }
    assert.equal(headers.missing, 404);
  });

  const wasmFiles = existsSync(path.join(ROOT, 'build/web/assets'))
    ? readdirSync(path.join(ROOT, 'build/web/assets')).filter((f) => f.endsWith('.wasm'))
    : [];
  test('compiled web modules stream-compile from the asset table', { skip: wasmFiles.length ? false : 'no .wasm in build/web' }, async () => {
    for (const file of wasmFiles) {
      const result = await app.eval(`
        const r = await fetch('/assets/${file}');
        const type = r.headers.get('content-type');
        const module = await WebAssembly.compileStreaming(r).then(() => 'compiled', (e) => e.name + ': ' + e.message);
        return { type, module };`);
      assert.deepEqual(result, { type: 'application/wasm', module: 'compiled' }, file);
    }
  });

  test('the policy is enforced: eval refused, WebAssembly allowed, connections limited', async () => {
    const result = await app.eval(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
      for (const url of ['http://127.0.0.1:9/not-allowed', 'http://127.0.0.1:8787/health']) {
        await fetch(url).catch(() => {});
      }
      await new Promise((r) => setTimeout(r, 100));
      let evalResult;
      try { evalResult = eval('1 + 1'); } catch (e) { evalResult = e.name; }
      const wasm = await WebAssembly.instantiate(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(() => 'ok', (e) => e.name);
      return { evalResult, wasm, violations };`);
    assert.equal(result.evalResult, 'EvalError');
    assert.equal(result.violations.filter((v) => v.startsWith('connect-src')).length, 1, result.violations.join('; '));
    assert.match(result.violations.find((v) => v.startsWith('connect-src')), /127\.0\.0\.1:9/);
    assert.equal(result.wasm, 'ok');
  });

  test('a download lands in the download folder without replacing a file', async () => {
    mkdirSync(app.dirs.downloads, { recursive: true });
    writeFileSync(path.join(app.dirs.downloads, 'anim.json'), 'keep');
    await app.eval(`
      for (const body of ['{"v":1}', '{"v":2}']) {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([body], { type: 'application/json' }));
        a.download = 'exports/../anim.json';
        document.body.append(a);
        a.click();
        a.remove();
        await new Promise((r) => setTimeout(r, 300));
      }
      return true;`);
    const files = await waitFor('both downloads', () => {
      const names = readdirSync(app.dirs.downloads).sort();
      const done = names.includes('anim (3).json') && readFileSync(path.join(app.dirs.downloads, 'anim (3).json'), 'utf8').length > 0;
      return done ? names : null;
    });
    assert.deepEqual(files, ['anim (2).json', 'anim (3).json', 'anim.json']);
    assert.equal(readFileSync(path.join(app.dirs.downloads, 'anim.json'), 'utf8'), 'keep');
    const bodies = ['anim (2).json', 'anim (3).json'].map((n) => readFileSync(path.join(app.dirs.downloads, n), 'utf8')).sort();
    assert.deepEqual(bodies, ['{"v":1}', '{"v":2}']);
  });

  test('links to the web do not replace the editor page', async () => {
    await app.eval(`location.href = 'http://127.0.0.1:9/nowhere'; return true;`).catch(() => {});
    await sleep(500);
    assert.equal(await app.eval('return location.href'), 'app://localhost/desktop.html');
  });

  test('a crashed web process gets the page reloaded', async () => {
    await app.eval('window.__marker = 1; return true;');
    const web = processTree(app.pid).filter((p) => {
      try { return readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces'); } catch { return false; }
    });
    assert.ok(web.length >= 1, 'a web process');
    for (const pid of web) process.kill(pid, 'SIGKILL');
    await waitFor('the reloaded page', async () =>
      (await app.eval(`return document.readyState === 'complete' && window.__marker === undefined && location.href`)) ===
      'app://localhost/desktop.html', { timeout: 20000, interval: 250 });
    assert.equal(await app.eval('return typeof window.__QUILLMOTE__.invoke'), 'function');
  });
});

// TCP ports that a process tree listens on (socket inodes of its descriptors matched against
// the kernel's listening sockets).
function listeningTcpPorts(pid) {
  const inodes = new Set();
  for (const p of processTree(pid)) {
    let fds = [];
    try { fds = readdirSync(`/proc/${p}/fd`); } catch {}
    for (const fd of fds) {
      try {
        const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${p}/fd/${fd}`));
        if (m) inodes.add(m[1]);
      } catch {}
    }
  }
  const ports = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && f[3] === '0A' && inodes.has(f[9])) ports.push(parseInt(f[1].split(':').pop(), 16));
    }
  }
  return ports;
}

describe('remote inspection', { skip, timeout: 60000 }, () => {
  let display;
  before(async () => { display = await startDisplay(); });
  after(async () => { await display?.stop(); });

  test('QUILLMOTE_DESKTOP_DEBUG_PORT opens the inspector on the loopback address', async () => {
    const port = await freePort();
    const dirs = userDirs();
    const app = await startApp(display, { dirs, env: { QUILLMOTE_DESKTOP_DEBUG_PORT: String(port) } });
    try {
      const page = await waitFor('the inspector', async () => {
        const r = await fetch(`http://127.0.0.1:${port}/`);
        return r.ok ? r.text() : null;
      });
      assert.match(page, /inspector/i);
      assert.ok(listeningTcpPorts(app.pid).includes(port));
    } finally {
      await app.stop();
      dirs.remove();
    }
  });

  test('a port that is not a number does not stop the program', async () => {
    const dirs = userDirs();
    const app = await startApp(display, { dirs, env: { QUILLMOTE_DESKTOP_DEBUG_PORT: 'abc' } });
    try {
      assert.equal(await app.eval('return location.href'), 'app://localhost/desktop.html');
      assert.deepEqual(listeningTcpPorts(app.pid).filter((p) => p !== 17845), []);
    } finally {
      await app.stop();
      dirs.remove();
    }
  });

  test('set but empty, nothing listens for an inspector', async () => {
    const dirs = userDirs();
    const app = await startApp(display, { dirs, env: { QUILLMOTE_DESKTOP_DEBUG_PORT: '' } });
    try {
      // The agent server's port aside, the program listens on nothing.
      assert.deepEqual(listeningTcpPorts(app.pid).filter((p) => p !== 17845), []);
      assert.equal(await app.eval('return window.__QUILLMOTE__.window.label'), 'main');
    } finally {
      await app.stop();
      dirs.remove();
    }
  });
});
