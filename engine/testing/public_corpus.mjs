// For the engine's tests and benchmarks: where the public corpus of Lottie
// files lives and which files it holds. It sits beside the checkout, in
// ../shared/corpus; the QM_CORPUS_DIR environment variable overrides that (and
// the directory a test runner passes in). Callers that need the corpus skip
// their corpus part, saying corpusAbsence(), when corpusPresent() is false.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const checkoutCorpus = fileURLToPath(new URL('../../../shared/corpus', import.meta.url));

/** The corpus directory: QM_CORPUS_DIR, else `fallback`, else the checkout's neighbour. */
export function corpusDir(fallback = checkoutCorpus) {
  return process.env.QM_CORPUS_DIR || fallback;
}

export function corpusPresent(dir) {
  return statSync(dir, { throwIfNoEntry: false })?.isDirectory() ?? false;
}

/** The one-line reason a corpus test gives when it skips. */
export function corpusAbsence(dir) {
  return `no corpus at ${dir} (set QM_CORPUS_DIR to where it is)`;
}

/** Every .json file under `dir`, sorted; none when the corpus is not there. */
export function corpusFiles(dir) {
  if (!corpusPresent(dir)) return [];
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...corpusFiles(path));
    else if (name.endsWith('.json')) out.push(path);
  }
  return out.sort();
}
