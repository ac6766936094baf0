// Shared by the benchmarks that drive the desktop program's agent endpoint: the port check,
// timing of awaited calls, percentiles, and a signed-in program with a connected MCP client.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { signInAsUser, signInEnv, startService } from '../tests/e2e/support/account-service.mjs';
import { sleep, startApp, startDisplay, userDirs } from '../tests/e2e/support/desktop.mjs';

export const PORT = 17845;
export const ENDPOINT = new URL(`http://127.0.0.1:${PORT}/mcp`);
const PORT_TRIES = 6;
const PORT_WAIT_MS = 5000;

/** Whether the agent port can be bound on loopback right now. */
function portFree() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(PORT, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

/** Waits a little for another developer's desktop program to let go of the port. */
export async function waitForPort() {
  for (let attempt = 1; attempt <= PORT_TRIES; attempt++) {
    if (await portFree()) return true;
    if (attempt < PORT_TRIES) {
      console.error(
        `port ${PORT} is taken by another program; retrying in ${PORT_WAIT_MS / 1000} s (${attempt}/${PORT_TRIES})`,
      );
      await sleep(PORT_WAIT_MS);
    }
  }
  return false;
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
export function summary(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { p50: percentile(sorted, 50), p99: percentile(sorted, 99), n: sorted.length };
}

/** Milliseconds of each of `count` awaited calls of `fn` (called with the call's index). */
export async function timeEach(count, fn) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const start = process.hrtime.bigint();
    await fn(i);
    out.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return out;
}

/**
 * The desktop program under Xvfb, signed in through the local account service, and an MCP
 * client on its agent endpoint. Throws with `code` 2 when the agent server is not running
 * (another program took the port), after stopping what it started; `output` holds the
 * program's last output.
 */
export async function startAgentSession(name) {
  const base = mkdtempSync(path.join(os.tmpdir(), `qm-bench-${name}-`));
  const session = { base };
  session.stop = async () => {
    await session.client?.close().catch(() => {});
    await session.app?.stop();
    await session.service?.stop();
    await session.display?.stop();
    session.dirs?.remove();
    rmSync(base, { recursive: true, force: true });
  };
  try {
    await start(session, name);
    return session;
  } catch (error) {
    error.output = session.app?.output().slice(-2000);
    await session.stop();
    throw error;
  }
}

async function start(session, name) {
  const browserDir = path.join(session.base, 'browser');
  mkdirSync(browserDir);
  session.display = await startDisplay();
  session.service = await startService(path.join(session.base, 'account'));
  session.dirs = userDirs();
  session.app = await startApp(session.display, { dirs: session.dirs, env: signInEnv(session.service, browserDir) });
  await signInAsUser(session.app, browserDir, { name: 'Bench Agent', email: 'bench@example.com' });
  const status = await session.app.eval('return await window.__QUILLMOTE__.invoke("mcp_status")');
  if (!status.running) {
    throw Object.assign(new Error(`the agent server is not running (port ${PORT} taken?): ${status.error}`), {
      code: 2,
    });
  }
  session.client = new Client({ name: `bench-${name}`, version: '1.0.0' });
  await session.client.connect(
    new StreamableHTTPClientTransport(ENDPOINT, {
      requestInit: { headers: { Authorization: `Bearer ${status.token}` } },
    }),
  );
}
