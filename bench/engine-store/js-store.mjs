// The reference: a plain JavaScript editor store written the usual way, with
// immutable updates by spreads ({...doc, layers: doc.layers.map(...)}) and an
// undo history of whole-document versions in an array, capped like the
// engine's at 50 steps; a merge key folds a stream of edits into one step.

const HISTORY_LIMIT = 50;

function setIn(value, path, next) {
  if (path.length === 0) return next;
  const [key, ...rest] = path;
  if (Array.isArray(value)) {
    const copy = value.slice();
    copy[key] = setIn(value[key], rest, next);
    return copy;
  }
  return { ...value, [key]: setIn(value?.[key], rest, next) };
}

export class JsStore {
  documents = {};
  activeId = '';
  selection = [];

  #doc() {
    return this.documents[this.activeId];
  }

  #put(doc) {
    this.documents = { ...this.documents, [this.activeId]: doc };
  }

  openDocumentText({ id, text }) {
    this.documents = { ...this.documents, [id]: { project: JSON.parse(text), past: [], future: [], merge: null } };
    this.activeId = id;
    this.selection = [];
  }

  closeProject({ id }) {
    const { [id]: _closed, ...rest } = this.documents;
    this.documents = rest;
    this.activeId = Object.keys(rest)[0] ?? '';
  }

  selectLayer({ id }) {
    this.selection = [id];
  }

  changeLayer({ id, edits, mergeKey }) {
    const d = this.#doc();
    let found = false;
    const layers = d.project.layers.map((layer) => {
      if (layer.ind !== id) return layer;
      found = true;
      return edits.reduce((l, e) => setIn(l, e.path, e.value), layer);
    });
    if (!found) return false;
    const merged = mergeKey !== undefined && d.merge === mergeKey;
    const past = merged ? d.past : [...d.past, d.project].slice(-HISTORY_LIMIT);
    this.#put({ ...d, project: { ...d.project, layers }, past, future: [], merge: mergeKey ?? null });
    return true;
  }

  undo() {
    const d = this.#doc();
    if (d.past.length === 0) return false;
    this.#put({ project: d.past[d.past.length - 1], past: d.past.slice(0, -1), future: [d.project, ...d.future], merge: null });
    return true;
  }

  redo() {
    const d = this.#doc();
    if (d.future.length === 0) return false;
    this.#put({ project: d.future[0], past: [...d.past, d.project].slice(-HISTORY_LIMIT), future: d.future.slice(1), merge: null });
    return true;
  }

  layer(id) {
    return this.#doc().project.layers.find((l) => l.ind === id);
  }

  undoSteps() {
    return this.#doc().past.length;
  }
}
