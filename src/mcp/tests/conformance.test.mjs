// The MCP conformance suite (server scenarios) against the real server. Scenarios that need the
// suite's fixture tools, resources or prompts, which this server does not have (its tools are the
// editor's), are listed in conformance-baseline.yml; every other scenario must pass.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from './harness.mjs';
import { startAuthRelay } from './conformance/proxy.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const cli = path.join(root, 'node_modules/@modelcontextprotocol/conformance/dist/index.js');

test('the conformance suite passes but for the scenarios that cannot apply', { timeout: 240000 }, async () => {
  const server = await startServer();
  const relay = await startAuthRelay(server);
  const out = mkdtempSync(path.join(tmpdir(), 'qm-conformance-'));
  try {
    const args = [
      '--import', path.join(here, 'conformance/node-compat.mjs'),
      cli, 'server', '--url', relay.url,
      '--expected-failures', path.join(here, 'conformance-baseline.yml'),
      '-o', out,
    ];
    if (process.env.QM_CONFORMANCE_SCENARIO) args.push('--scenario', process.env.QM_CONFORMANCE_SCENARIO);
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => (output += d));
    child.stderr.on('data', (d) => (output += d));
    const code = await new Promise((resolve) => child.on('exit', resolve));
    if (code !== 0 || process.env.QM_CONFORMANCE_VERBOSE) console.log(output);
    assert.equal(code, 0, 'conformance run failed (see the output above)');
    const stats = await server.stats();
    assert.equal(stats.pending, 0);
  } finally {
    await relay.close();
    await server.stop();
    rmSync(out, { recursive: true, force: true });
  }
});
