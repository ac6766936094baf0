// The replayed editing session: open a document, select and edit layers
// (moves merged by key as a drag would, renames, paint changes), undo and
// redo, close. Every step is one instance command; the page's store facade
// reads `revisions` after each action, so the engine's list does too.
// Steps carry a phase so each side's time can be added up per phase.

export const EDITED_LAYERS = 60;
export const UNDO_STEPS = 40;

function layerAt(i, layers) {
  return 1 + ((i * 7919) % layers);
}

// The actions of one session on document `id` (text `text`, `layers` layers).
export function sessionActions(id, text, layers) {
  const steps = [{ phase: 'open', command: 'openDocumentText', input: { id, text } }];
  for (let i = 0; i < EDITED_LAYERS; i++) {
    const layer = layerAt(i, layers);
    steps.push({ phase: 'edit', command: 'selectLayer', input: { id: layer } });
    if (i % 3 === 0) {
      // A drag: five moves, one undo step.
      for (let m = 1; m <= 5; m++)
        steps.push({ phase: 'edit', command: 'changeLayer', input: { id: layer, edits: [{ path: ['ks', 'p', 'k'], value: [10 * m + i, 5 * m, 0] }], mergeKey: `move:${layer}` } });
    } else if (i % 3 === 1) {
      steps.push({ phase: 'edit', command: 'changeLayer', input: { id: layer, edits: [{ path: ['nm'], value: `Renamed ${i}` }] } });
    } else {
      steps.push({
        phase: 'edit',
        command: 'changeLayer',
        input: { id: layer, edits: [{ path: ['shapes', 0, 'it', 1, 'c', 'k'], value: [0.1, 0.2, (i % 10) / 10, 1] }, { path: ['ks', 'o', 'k'], value: 50 + (i % 50) }] },
      });
    }
  }
  for (let i = 0; i < UNDO_STEPS; i++) steps.push({ phase: 'undo', command: 'undo', input: {} });
  for (let i = 0; i < UNDO_STEPS; i++) steps.push({ phase: 'redo', command: 'redo', input: {} });
  return steps;
}

export const PHASES = ['open', 'edit', 'undo', 'redo'];

// The engine's command list for `repeats` sessions, each on a fresh document
// closed afterwards: [{phase, command, input (JSON text)}].
export function engineList(text, layers, repeats) {
  // A fixed merge clock: every drag's moves fall inside the merge window.
  const list = [{ phase: 'setup', command: 'setClock', input: '{"now":1000}' }];
  for (let r = 0; r < repeats; r++) {
    const id = `session-${r}`;
    for (const step of sessionActions(id, text, layers)) {
      list.push({ phase: step.phase, repeat: r, command: step.command, input: JSON.stringify(step.input) });
      list.push({ phase: step.phase, repeat: r, command: 'revisions', input: '{}' });
    }
    list.push({ phase: 'close', repeat: r, command: 'closeProject', input: JSON.stringify({ id }) });
  }
  return list;
}
