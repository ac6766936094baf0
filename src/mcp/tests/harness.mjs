// Starts the test-only agent endpoint (the real server with the scripted editor stand-in) on a
// free loopback port and talks to its command line.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const testServerPath =
  process.env.QM_MCP_TESTSERVER ?? path.join(root, 'build/bin/quillmote-mcp-testserver');

export async function startServer(args = []) {
  const child = spawn(testServerPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (next) next(JSON.parse(line));
    else queued.push(JSON.parse(line));
  });
  const readLine = () =>
    new Promise((resolve, reject) => {
      if (queued.length) return resolve(queued.shift());
      const timer = setTimeout(() => reject(new Error('the test server did not answer')), 10000);
      waiting.push((v) => {
        clearTimeout(timer);
        resolve(v);
      });
    });
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  const { port, token } = await readLine();
  const url = new URL(`http://127.0.0.1:${port}/mcp`);
  return {
    port,
    token,
    url,
    auth: { Authorization: `Bearer ${token}` },
    command(line) {
      child.stdin.write(line + '\n');
    },
    async stats() {
      child.stdin.write('stats\n');
      return readLine();
    },
    // Waits until the stats satisfy `ok`, for at most `ms`.
    async statsUntil(ok, ms = 5000) {
      const end = Date.now() + ms;
      let s = await this.stats();
      while (!ok(s) && Date.now() < end) {
        await new Promise((r) => setTimeout(r, 50));
        s = await this.stats();
      }
      return s;
    },
    async stop() {
      if (child.exitCode !== null) return { code: child.exitCode };
      child.stdin.end('quit\n');
      const last = await readLine().catch(() => null);
      const code = await exited;
      return { code, last };
    },
    kill() {
      if (child.exitCode === null) child.kill('SIGKILL');
    },
  };
}

// One raw JSON-RPC POST, for what the SDK client will not send.
export async function post(server, body, headers = {}) {
  const res = await fetch(server.url, {
    method: 'POST',
    headers: {
      ...server.auth,
      'Content-Type': 'application/json',
      Accept: 'application/json, text/event-stream',
      ...headers,
    },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {}
  return { status: res.status, headers: res.headers, text, json };
}
