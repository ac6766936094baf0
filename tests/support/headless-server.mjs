// quillmote-mcp serve on a temporary folder and a free loopback port, and the official MCP SDK
// client on it. What the headless tests and the benchmark start from.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const HEADLESS = process.env.QM_MCP_HEADLESS || path.join(ROOT, 'build/bin/quillmote-mcp');
export const CHECKER = process.env.QM_LOTTIE_CHECK || path.join(ROOT, 'build/bin/quillmote-lottie');

/**
 * Starts the server on `dir` (a new temporary folder when absent). Resolves with `{dir, url,
 * token, pid, child, stop(), kill()}` once it prints its address.
 */
export async function startHeadless({ dir } = {}) {
  const base = mkdtempSync(path.join(os.tmpdir(), 'qm-headless-'));
  const folder = dir ?? path.join(base, 'projects');
  if (!dir) (await import('node:fs')).mkdirSync(folder);
  const tokenFile = path.join(base, 'token');
  const child = spawn(HEADLESS, ['serve', '--dir', folder, '--listen', '127.0.0.1:0', '--token-file', tokenFile], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (d) => (output += d));
  const url = await new Promise((resolve, reject) => {
    let line = '';
    child.stdout.on('data', (d) => {
      line += d;
      const match = /at (http:\/\/\S+\/mcp)/.exec(line);
      if (match) resolve(new URL(match[1]));
    });
    child.once('exit', (code) => reject(new Error(`quillmote-mcp exited (${code}): ${output}`)));
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const server = {
    dir: folder,
    url,
    token: readFileSync(tokenFile, 'utf8').trim(),
    pid: child.pid,
    child,
    exited,
    output: () => output,
    async kill(signal = 'SIGKILL') {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, signal);
      return exited;
    },
    async stop() {
      const result = await server.kill('SIGTERM');
      rmSync(base, { recursive: true, force: true });
      return result;
    },
  };
  return server;
}

/** The SDK client on the server, with the given tool profile (none: the full catalogue). */
export async function connect(server, { name = 'headless-test', profile } = {}) {
  const url = new URL(server.url);
  if (profile) url.searchParams.set('profile', profile);
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${server.token}` } } }),
  );
  return client;
}

/** The resident memory of a process in KiB (VmRSS). */
export function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}
