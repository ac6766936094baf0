// Start-up benchmark. Each round starts the desktop program and the reference (a bare
// WebKitGTK window loading an empty page, bench/startup/bare_webview.c) on one private X
// server, takes the time from spawning the process to the first frame painted after the
// page's DOMContentLoaded, then, after the page has settled, the RSS and PSS summed over the
// process tree (host, WebKit network and web processes). The first round warms caches and
// is not counted. Prints medians and the program/reference ratios.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { ROOT, APP, sleep, startApp, startDisplay, treeMemory, userDirs, waitFor } from '../../tests/e2e/support/desktop.mjs';

const REFERENCE = path.join(ROOT, 'build/bin/qm-bare-webview');
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS || 5);
const SETTLE_MS = 2000;

for (const program of [APP, REFERENCE]) {
  if (!existsSync(program)) {
    console.error(`missing ${program}: run ./dev build first`);
    process.exit(1);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function measureApp(display, dirs) {
  const app = await startApp(display, { dirs, waitForPage: false });
  try {
    const painted = await waitFor('first paint', async () => {
      if (app.child.exitCode !== null) throw new Error(`the program exited: ${app.output()}`);
      return app.eval('return window.__QM_FIRST_PAINT__ || 0');
    }, { timeout: 30000, interval: 50 });
    await sleep(SETTLE_MS);
    return { paint: painted - app.startedAt, ...treeMemory(app.pid) };
  } finally {
    await app.stop();
  }
}

async function measureReference(display, dirs) {
  const startedAt = Date.now();
  const child = spawn(REFERENCE, [], { env: { ...process.env, ...display.env, ...dirs.env }, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const painted = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error('the reference did not paint')), 30000);
      child.stdout.on('data', (d) => {
        out += d;
        const m = /first-paint (\d+(\.\d+)?)/.exec(out);
        if (m) { clearTimeout(timer); resolve(Number(m[1])); }
      });
      child.once('exit', () => { clearTimeout(timer); reject(new Error('the reference exited')); });
    });
    await sleep(SETTLE_MS);
    return { paint: painted - startedAt, ...treeMemory(child.pid) };
  } finally {
    await new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', resolve);
      process.kill(child.pid, 'SIGTERM');
    });
  }
}

const display = await startDisplay();
const appDirs = userDirs();
const refDirs = userDirs();
const results = { app: [], reference: [] };
try {
  for (let round = 0; round <= ROUNDS; round++) {
    const a = await measureApp(display, appDirs);
    const r = await measureReference(display, refDirs);
    if (round === 0) continue;
    results.app.push(a);
    results.reference.push(r);
  }
} finally {
  appDirs.remove();
  refDirs.remove();
  await display.stop();
}

const summary = (rows) => ({
  paint: median(rows.map((r) => r.paint)),
  rss: median(rows.map((r) => r.rss)) / 1024,
  pss: median(rows.map((r) => r.pss)) / 1024,
  processes: rows[0].processes.join(', '),
});
const a = summary(results.app);
const r = summary(results.reference);
const fmt = (n, unit) => `${n.toFixed(unit === 'ms' ? 0 : 1)} ${unit}`;
console.log(`start-up, median of ${ROUNDS} rounds (desktop program vs bare WebKitGTK window)`);
console.log(`  processes   program: ${a.processes}`);
console.log(`              reference: ${r.processes}`);
console.log(`  first paint ${fmt(a.paint, 'ms').padStart(10)}  vs ${fmt(r.paint, 'ms').padStart(10)}   ratio ${(a.paint / r.paint).toFixed(2)}`);
console.log(`  RSS (tree)  ${fmt(a.rss, 'MiB').padStart(10)}  vs ${fmt(r.rss, 'MiB').padStart(10)}   ratio ${(a.rss / r.rss).toFixed(2)}`);
console.log(`  PSS (tree)  ${fmt(a.pss, 'MiB').padStart(10)}  vs ${fmt(r.pss, 'MiB').padStart(10)}   ratio ${(a.pss / r.pss).toFixed(2)}`);
