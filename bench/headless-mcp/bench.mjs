// A scripted 200-call agent session (the reference animations built over and over in one
// project, then reads to fill up to 200 calls) against quillmote-mcp serve and against the
// desktop program's agent server, in the same run, alternating so machine drift falls on both.
// Prints each one's total and per-call p50, the ratio desktop / headless, and the headless
// server's resident memory per open project (projects opened from files of the finished
// session's document).
// Exits 1 when a build is missing or a server fails; without the desktop program (not built, or
// its port held by another program) it prints the headless figures and says why the ratio is
// missing, exiting 2.
//   QM_BENCH_ROUNDS   sessions against each server (default 2); QM_BENCH_PROJECTS (default 20)
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { signInSkip } from '../../tests/e2e/support/account-service.mjs';
import { PORT, startAgentSession, summary, waitForPort } from '../agent-support.mjs';
import { connect, residentKiB, startHeadless } from '../../tests/support/headless-server.mjs';
import { REFERENCES, STARTS, makeAgent } from '../../tests/support/reference-animations.mjs';

const CALLS = 200;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS || 2);
const PROJECTS = Number(process.env.QM_BENCH_PROJECTS || 20);
const CYCLE = [REFERENCES.ball, REFERENCES['lower-third'], REFERENCES.logo];
const LONGEST_SCRIPT = 12;

// One session on `client` in project `projectId`: milliseconds of each call.
async function session(client, projectId) {
  const times = [];
  const agent = makeAgent(client, { projectId, compPath: [] });
  // Every call goes through bare(), the scoped ones included.
  const bare = agent.bare.bind(agent);
  agent.bare = async (name, args) => {
    const start = process.hrtime.bigint();
    const result = await bare(name, args);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    return result;
  };
  for (let i = 0; times.length + LONGEST_SCRIPT <= CALLS; i++) await CYCLE[i % CYCLE.length](agent);
  while (times.length < CALLS) await agent.bare('get_editor_state');
  return times;
}

const total = (times) => times.reduce((a, b) => a + b, 0);
const fmt = (ms) => `${ms.toFixed(1)} ms`;

let headless, desktop;
let exitCode = 0;
try {
  headless = await startHeadless();
  const folder = await connect(headless, { name: 'bench-headless' });
  let missing = signInSkip || '';
  if (!missing && !(await waitForPort())) missing = `port ${PORT} is held by another program`;
  if (!missing) desktop = await startAgentSession('headless-mcp');

  const results = { headless: [], desktop: [] };
  for (let round = 0; round < ROUNDS; round++) {
    const file = `session-${round}.json`;
    writeFileSync(path.join(headless.dir, file), JSON.stringify(STARTS.ball));
    await folder.callTool({ name: 'open_project', arguments: { id: file, source: 'local' } });
    results.headless.push(await session(folder, file));
    if (desktop) {
      const id = `session-${round}`;
      await desktop.app.eval(
        `const { store } = window.__QM_WORKSPACE__; store.act('openDocumentText', { id: ${JSON.stringify(id)}, text: ${JSON.stringify(JSON.stringify(STARTS.ball))} }); return true;`,
      );
      results.desktop.push(await session(desktop.client, id));
    }
  }

  const report = (name, runs) => {
    const best = Math.min(...runs.map(total));
    const p = summary(runs.flat());
    console.log(
      `${name}: ${CALLS} calls in ${fmt(best)} (best of ${runs.length}); per call p50 ${fmt(p.p50)}, p99 ${fmt(p.p99)}`,
    );
    return best;
  };
  const h = report('headless quillmote-mcp', results.headless);
  if (desktop) {
    const d = report('desktop program        ', results.desktop);
    console.log(
      `ratio desktop / headless: ${(d / h).toFixed(1)}x (the headless server should be several times faster)`,
    );
  } else {
    console.log(`ratio desktop / headless: not measured (${missing})`);
    exitCode = 2;
  }

  // Memory: the finished session's document copied into files, each opened as a project.
  const finished = readFileSync(path.join(headless.dir, 'session-0.json'), 'utf8');
  for (let i = 0; i < PROJECTS; i++) writeFileSync(path.join(headless.dir, `copy-${i}.json`), finished);
  const before = residentKiB(headless.pid);
  for (let i = 0; i < PROJECTS; i++) {
    await folder.callTool({ name: 'open_project', arguments: { id: `copy-${i}.json`, source: 'local' } });
  }
  const after = residentKiB(headless.pid);
  console.log(
    `headless memory: ${(before / 1024).toFixed(1)} MiB resident with ${ROUNDS} projects open; ` +
      `${((after - before) / PROJECTS).toFixed(0)} KiB more per open project ` +
      `(${PROJECTS} projects of ${(finished.length / 1024).toFixed(1)} KiB JSON)`,
  );
  await folder.close();
} catch (error) {
  console.error(`headless-mcp: ${error.message}`);
  if (error.output) console.error(error.output);
  exitCode = error.code === 2 ? 2 : 1;
} finally {
  await desktop?.stop();
  await headless?.stop();
}
process.exit(exitCode);
