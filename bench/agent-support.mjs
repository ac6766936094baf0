// Shared by the benchmarks that drive the desktop program's agent endpoint: the port check,
// timing of awaited calls, percentiles, and a signed-in program with a connected MCP client.
import net from 'node:net';
import { sleep } from '../tests/e2e/support/desktop.mjs';
import { connectAgent, startSignedIn } from '../tests/e2e/support/signed-in.mjs';

export const PORT = 17845;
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

/**
 * Prints a small document's latencies beside a large one's and their p50 ratio against `goal`:
 * `rows` is [[name, samples], [name, samples]], small first.
 */
export function printScaleRatio(measure, rows, goal) {
  const [[smallName, small], [largeName, large]] = rows.map(([name, samples]) => [name, summary(samples)]);
  console.log(`${measure.padEnd(38)}  p50 ms    p99 ms      n`);
  for (const [name, s] of [
    [smallName, small],
    [largeName, large],
  ])
    console.log(
      `${name.padEnd(38)}${s.p50.toFixed(3).padStart(8)}${s.p99.toFixed(3).padStart(10)}${String(s.n).padStart(7)}`,
    );
  const label = (name) => name.replace(/-layer document$/, ' layers');
  console.log(
    `p50 ${label(largeName)} / p50 ${label(smallName)} = ${(large.p50 / small.p50).toFixed(2)}x (goal: within ${goal}x)`,
  );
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
  const session = await startSignedIn(`qm-bench-${name}-`, { name: 'Bench Agent', email: 'bench@example.com' });
  if (!session.status.running) {
    await session.stop();
    throw Object.assign(new Error(`the agent server is not running (port ${PORT} taken?): ${session.status.error}`), {
      code: 2,
    });
  }
  await connectAgent(session, `bench-${name}`);
  return session;
}

/** A 512 x 512 composition of `count` small rectangle layers, 300 frames, as JSON text. */
export function boxesDocument(count) {
  const layers = [];
  for (let i = 1; i <= count; i++) {
    const box = { a: 0, k: [24, 24] };
    layers.push({
      ddd: 0,
      ind: i,
      ty: 4,
      nm: `Box ${i}`,
      sr: 1,
      ao: 0,
      bm: 0,
      ip: 0,
      op: 300,
      st: 0,
      ks: {
        o: { a: 0, k: 100 },
        r: { a: 0, k: 0 },
        p: { a: 0, k: [(i * 37) % 512, (i * 91) % 512, 0] },
        a: { a: 0, k: [0, 0, 0] },
        s: { a: 0, k: [100, 100, 100] },
      },
      shapes: [
        {
          ty: 'gr',
          nm: 'Box',
          it: [
            { ty: 'rc', d: 1, s: box, p: { a: 0, k: [0, 0] }, r: { a: 0, k: 0 } },
            { ty: 'fl', c: { a: 0, k: [0.2, 0.4, 0.9, 1] }, o: { a: 0, k: 100 }, r: 1 },
            {
              ty: 'tr',
              p: { a: 0, k: [0, 0] },
              a: { a: 0, k: [0, 0] },
              s: { a: 0, k: [100, 100] },
              r: { a: 0, k: 0 },
              o: { a: 0, k: 100 },
            },
          ],
        },
      ],
    });
  }
  return JSON.stringify({
    v: '5.7.0',
    nm: `${count} layers`,
    fr: 30,
    ip: 0,
    op: 300,
    w: 512,
    h: 512,
    ddd: 0,
    assets: [],
    layers,
  });
}
