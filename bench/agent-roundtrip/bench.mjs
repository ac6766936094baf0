// The desktop program under Xvfb, signed in through the local account service, with the
// official MCP SDK client on the agent endpoint. In the same run it times:
//   - get_editor_state tool calls: HTTP, bridge, web view, the page's engine and back;
//   - MCP ping: the agent server's bare HTTP round trip, the floor under every call;
//   - window.__QUILLMOTE__.invoke("mcp_status") from the page: the page -> host -> page script
//     message round trip, timed inside the page.
// The three run in alternating blocks so drift of the machine falls on all of them alike.
// Prints p50 and p99 of each and p50(tool call) / (p50(ping) + p50(invoke)); goal: within 3x.
// Exits 1 when the build is missing or the program fails, 2 when another program holds the
// agent port; never for a slow ratio.
//   QM_BENCH_CALLS   calls of each kind per block (default 100); QM_BENCH_BLOCKS (default 3)
import { signInSkip } from '../../tests/e2e/support/account-service.mjs';
import { PORT, startAgentSession, summary, timeEach, waitForPort } from '../agent-support.mjs';

const CALLS = Number(process.env.QM_BENCH_CALLS || 100);
const BLOCKS = Number(process.env.QM_BENCH_BLOCKS || 3);
const WARMUP = 50;
const INVOKE_BATCH = 20;

if (signInSkip) {
  console.error(`agent-roundtrip: ${signInSkip}`);
  process.exit(1);
}

let session;
let exitCode = 0;
try {
  if (!(await waitForPort())) {
    exitCode = 2;
    throw new Error(`port ${PORT} stayed taken by another program (another desktop program running?); not measured`);
  }
  session = await startAgentSession('agent');
  const { app, client } = session;
  const editorState = async () => {
    const result = await client.callTool({ name: 'get_editor_state', arguments: {} });
    if (result.isError) throw new Error(`get_editor_state failed: ${JSON.stringify(result.content)}`);
  };
  // The page times its own invokes, so the control socket's own trip is outside the figure.
  // The web view's clock steps in whole milliseconds, longer than one invoke, so each sample
  // is the mean of a batch of INVOKE_BATCH invokes back to back.
  const invokes = (count) =>
    app.eval(
      `const out = [];
      for (let i = 0; i < ${count}; i++) {
        const start = performance.now();
        for (let j = 0; j < ${INVOKE_BATCH}; j++) await window.__QUILLMOTE__.invoke("mcp_status");
        out.push((performance.now() - start) / ${INVOKE_BATCH});
      }
      return out;`,
      { timeout: 60000 },
    );
  // The smallest step of the page's clock, printed beside the figures.
  const clockStep = () =>
    app.eval(`let step = Infinity;
      for (let i = 0; i < 20; i++) {
        const a = performance.now();
        let b = a;
        while (b === a) b = performance.now();
        step = Math.min(step, b - a);
      }
      return step;`);

  const first = await client.callTool({ name: 'get_editor_state', arguments: {} });
  if (first.isError) throw new Error(`get_editor_state failed: ${JSON.stringify(first.content)}`);
  await timeEach(WARMUP, editorState);
  await timeEach(WARMUP, () => client.ping());
  await invokes(WARMUP / INVOKE_BATCH);
  const step = await clockStep();

  const samples = { tool: [], ping: [], invoke: [] };
  for (let block = 0; block < BLOCKS; block++) {
    samples.ping.push(...(await timeEach(CALLS, () => client.ping())));
    samples.tool.push(...(await timeEach(CALLS, editorState)));
    samples.invoke.push(...(await invokes(CALLS)));
  }
  const tool = summary(samples.tool),
    ping = summary(samples.ping),
    invoke = summary(samples.invoke);
  const state = first.structuredContent ?? {};
  console.log(
    `agent round trips in the desktop program (Xvfb), ${BLOCKS} blocks of ${CALLS} after ${WARMUP} warm-up calls each`,
  );
  console.log(`page clock step ${step.toFixed(3)} ms: each invoke sample is the mean of ${INVOKE_BATCH} invokes`);
  console.log(`editor state: ${state.projectId ? `project ${state.projectId}` : JSON.stringify(state)}`);
  console.log('round trip                                  p50 ms    p99 ms      n');
  for (const [name, s] of [
    ['get_editor_state (HTTP, bridge, page, engine)', tool],
    ['ping (bare HTTP round trip)', ping],
    ['invoke mcp_status (page -> host -> page)', invoke],
  ])
    console.log(
      `${name.padEnd(46)}${s.p50.toFixed(3).padStart(8)}${s.p99.toFixed(3).padStart(10)}${String(s.n).padStart(7)}`,
    );
  const ratio = tool.p50 / (ping.p50 + invoke.p50);
  console.log(`p50 get_editor_state / (p50 ping + p50 invoke) = ${ratio.toFixed(2)}x (goal: within 3x)`);
} catch (error) {
  if (!exitCode) exitCode = error.code === 2 ? 2 : 1;
  console.error(`agent-roundtrip: ${error.message}`);
  const output = error.output ?? session?.app?.output().slice(-2000);
  if (output && exitCode !== 2) console.error(output);
} finally {
  await session?.stop();
}
process.exit(exitCode);
