// The document repair on load, in plain JavaScript: the reference the engine's
// `model.normalizeProject` is measured against (and must match byte for byte).
const isKeyList = (k) => Array.isArray(k) && k.length > 0 && k.every((key) => key && typeof key === 'object' && !Array.isArray(key) && 't' in key);

function repairIds(layers) {
  if (!Array.isArray(layers)) return;
  const collected = new Set();
  for (const layer of layers) {
    if (!layer || typeof layer !== 'object') continue;
    for (const f of ['ind', 'parent', 'tp']) if (typeof layer[f] === 'number') collected.add(layer[f]);
  }
  const seen = new Set();
  let counter = 1;
  for (const layer of layers) {
    if (!layer || typeof layer !== 'object' || Array.isArray(layer)) continue;
    if (Number.isInteger(layer.ind) && !seen.has(layer.ind)) {
      seen.add(layer.ind);
      continue;
    }
    while (collected.has(counter) || seen.has(counter)) counter++;
    layer.ind = counter;
    seen.add(counter);
    counter++;
  }
}

function repairProperties(v) {
  if (Array.isArray(v)) {
    for (const item of v) if (item && typeof item === 'object') repairProperties(item);
    return;
  }
  for (const key of Object.keys(v)) if (v[key] && typeof v[key] === 'object') repairProperties(v[key]);
  if (!('k' in v)) return;
  if (!('a' in v)) v.a = isKeyList(v.k) ? 1 : 0;
  if (v.a === 1 && isKeyList(v.k)) {
    for (let i = 1; i < v.k.length; i++) {
      const key = v.k[i];
      if (Array.isArray(key.s)) continue;
      const prev = v.k[i - 1];
      const from = prev.h ? prev.s : 'e' in prev ? prev.e : prev.s;
      if (Array.isArray(from)) key.s = from;
    }
  }
}

export function normalizeProject(project) {
  if (!project || typeof project !== 'object' || Array.isArray(project)) return project;
  if (typeof project.ip !== 'number' || !Number.isFinite(project.ip)) project.ip = 0;
  if (!Array.isArray(project.assets)) project.assets = [];
  repairIds(project.layers);
  for (const asset of project.assets) if (asset && Array.isArray(asset.layers)) repairIds(asset.layers);
  repairProperties(project);
  return project;
}
