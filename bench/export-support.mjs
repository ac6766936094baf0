// The export benchmarks' common start: the signed-in desktop program with a corpus animation
// open, and the engine's plan for exporting all of it at its own size and rate.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { signInSkip } from '../tests/e2e/support/account-service.mjs';
import { ROOT } from '../tests/e2e/support/desktop.mjs';
import { startSignedIn } from '../tests/e2e/support/signed-in.mjs';

const CORPUS = process.env.QM_CORPUS_DIR || path.join(ROOT, '../shared/corpus');
export const ANIMATION = path.join(CORPUS, 'rlottie/1643-exploding-star.json');

/** Why the benchmark cannot run here, or null. */
export function benchSkip() {
  if (signInSkip) return signInSkip;
  if (!existsSync(ANIMATION)) return `the corpus animation is missing (${ANIMATION}); set QM_CORPUS_DIR`;
  return null;
}

/** The program with the animation open; `measure(name)` runs one page measurement. */
export async function startExportBench(prefix, format) {
  const session = await startSignedIn(prefix, { name: 'Bench User', email: 'bench@example.com' });
  const text = readFileSync(ANIMATION, 'utf8');
  await session.app.eval(
    `window.__QM_WORKSPACE__.store.act('openDocumentText', { id: 'bench', text: ${JSON.stringify(text)} }); return true;`,
    { timeout: 60000 },
  );
  const measure = (fn) =>
    session.app.eval(
      `const { store, exportBench } = window.__QM_WORKSPACE__;
    const choices = store.query('exportChoices');
    const size = choices.sizes.find((s) => s.scale === 1);
    const [from, to] = choices.ranges.full;
    const plan = store.query('exportPlan', { format: '${format}', width: size.width, height: size.height, fps: choices.fr, from, to });
    const scene = store.query('exportDocument', { kind: 'scene', extension: '${format}' }).text;
    const result = await exportBench.${fn}(scene, plan);
    return { ...result, frames: plan.frames.length, width: plan.width, height: plan.height };`,
      { timeout: 240000 },
    );
  return { session, measure };
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
