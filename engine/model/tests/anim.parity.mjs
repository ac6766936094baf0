// Keyframe, path and geometry commands for the native vs WebAssembly parity
// test: small fixtures for every command, plus evaluation and hit tests over
// corpus documents.
import { readFileSync } from 'node:fs';
import { corpusFiles } from '../../testing/public_corpus.mjs';

const eased = { a: 1, k: [
  { t: 0, s: [0, 10], o: { x: [0.42, 0.1], y: [0, 0.3] }, i: { x: [0.58, 0.9], y: [1, 0.7] } },
  { t: 12, s: [100, -20], h: 0 }, { t: 30, s: [50, 50] }] };
const spatial = { a: 1, k: [
  { t: 0, s: [0, 0, 0], to: [60, 0, 0], ti: [0, -60, 0], o: { x: [0.333], y: [0] }, i: { x: [0.667], y: [1] } },
  { t: 20, s: [100, 100, 0] }] };
const square = { v: [[0, 0], [10, 0], [10, 10], [0, 10]], i: [[0, 0], [0, 0], [0, 0], [0, 0]], o: [[0, 0], [0, 0], [0, 0], [0, 0]], c: true };
const curve = { v: [[0, 0], [30, 0]], i: [[0, 0], [-10, 20]], o: [[10, 20], [0, 0]], c: false };
const pathProp = { a: 1, k: [{ t: 0, s: [square], o: { x: [0.3], y: [0] }, i: { x: [0.7], y: [1] } },
  { t: 10, s: [{ ...square, v: [[0, 0], [20, 0], [20, 20], [0, 20]] }] }] };

const ks = (p, s = [100, 100, 100], r = 0) => ({ o: { a: 0, k: 100 }, p: { a: 0, k: p }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: s }, r: { a: 0, k: r } });
const rect = (ind, p, extra = {}) => ({ ind, ty: 4, ip: 0, op: 60, ks: ks(p, extra.s, extra.r), ...extra.fields,
  shapes: [{ ty: 'gr', it: [
    { ty: extra.item ?? 'rc', p: { a: 0, k: [0, 0] }, s: { a: 0, k: [40, 20] }, r: { a: 0, k: 4 } },
    { ty: 'fl', c: { a: 0, k: [1, 0, 0, 1] }, o: { a: 0, k: 100 } },
    { ty: 'st', c: { a: 0, k: [0, 0, 0, 1] }, o: { a: 0, k: 100 }, w: { a: 0, k: 3 } },
    { ty: 'tr', p: { a: 0, k: [0, 0] }, a: { a: 0, k: [0, 0] }, s: { a: 0, k: [100, 100] }, r: { a: 0, k: 0 }, o: { a: 0, k: 100 } }] }] });
const view = { w: 300, h: 200, ip: 0, op: 60, fr: 30, assets: [], layers: [
  { ind: 1, ty: 3, ip: 0, op: 60, ks: ks([150, 100, 0], [120, 120, 100], 15) },
  rect(2, [10, 0, 0], { fields: { parent: 1 } }), rect(3, [60, 40, 0], { r: 33, item: 'el' }),
  rect(4, [200, 150, 0], { s: [50, 150, 100] }), rect(5, [250, 20, 0], { fields: { shapes: undefined } }),
  { ind: 6, ty: 4, ip: 0, op: 60, ks: ks([30, 160, 0], [100, 100, 100], 45), shapes: [
    { ty: 'gr', it: [{ ty: 'sh', ks: pathProp }, { ty: 'st', w: { a: 0, k: 6 } }, { ty: 'tr', p: { a: 0, k: [5, 5] }, s: { a: 0, k: [200, 100] }, r: { a: 0, k: 10 } }] },
    { ty: 'gr', it: [{ ty: 'el', p: { a: 0, k: [0, 0] }, s: { a: 0, k: [8, 8] } }, { ty: 'fl' }, { ty: 'tr' }] }] },
  { ind: 7, ty: 5, ip: 0, op: 60, ks: ks([100, 100, 0]), t: { d: { k: [{ t: 0, s: { t: 'Hello\r你好', s: 24, j: 0, tr: 50 } }] } } },
  { ind: 8, ty: 1, sw: 50, sh: 30, ip: 0, op: 60, ks: ks([120, 60, 0], [100, 100, 100], 90) }] };

function fixtureOps() {
  const ops = [];
  const add = (command, input) => ops.push({ command, input: typeof input === 'string' ? input : JSON.stringify(input) });
  for (let f = -2; f <= 32; f += 0.75) {
    add('keyframes.valueAtFrame', { property: eased, frame: f });
    add('keyframes.valueAtFrame', { property: spatial, frame: f });
    add('paths.pathAtFrame', { property: pathProp, frame: f });
  }
  for (const frame of [3, 7.5, 12, 20, 40]) {
    add('keyframes.addKeyframeAt', { property: eased, frame });
    add('keyframes.setValueAtFrame', { property: eased, frame, value: [1, 2] });
    add('keyframes.removeKeyframeAt', { property: eased, frame });
    add('paths.writablePathAt', { property: pathProp, frame });
    add('paths.togglePathKey', { property: pathProp, frame });
  }
  add('keyframes.normalizeKeyframes', { keys: [...eased.k].reverse() });
  for (const preset of ['linear', 'easeIn', 'easeOut', 'easeInOut', 'hold', 'bounce']) add('keyframes.applyPresetToKey', { key: eased.k[0], preset });
  for (const side of ['in', 'out', 'both']) for (const index of [0, 1, 2]) add('keyframes.easeKeySide', { keys: eased.k, index, side });
  add('keyframes.readEasing', { key: eased.k[0] });
  add('keyframes.writeEasing', { key: eased.k[0], curve: { x1: 0.2, y1: 0.1, x2: 0.3, y2: 1.4 } });
  for (const k of eased.k) add('keyframes.classifyEasing', { key: k });
  add('keyframes.easedProgress', { p: 0.37, key: eased.k[0], dim: 1 });
  add('keyframes.keyProgress', { key: eased.k[0], next: eased.k[1], frame: 5 });
  const animView = { ...view, layers: view.layers.map((l) => (l.ind === 3 ? { ...l, ks: { ...l.ks, o: { a: 1, k: [{ t: 0, s: [0] }, { t: 10, s: [50] }, { t: 13, s: [60] }, { t: 20, s: [100] }] } } } : l)) };
  const refs = [{ layerId: 3, prop: 'o', time: 10 }, { layerId: 3, prop: 'o', time: 13 }];
  add('keyframes.keyMoveRange', { view: animView, refs });
  for (const delta of [-20, -1.6, 3, 50]) add('keyframes.moveKeys', { view: animView, refs, delta });
  add('keyframes.copyKeyEntries', { view: animView, refs });
  add('keyframes.pasteKeyEntries', { view: animView, entries: [{ layerId: 3, prop: 'o', offset: 0, key: { t: 10, s: [5] } }, { layerId: 3, prop: 'o', offset: 4, key: { t: 14, s: [9] } }], frame: 57 });
  for (const forward of [true, false]) add('keyframes.stepToKey', { view: animView, layers: [{ layerId: 3 }, { layerId: 6 }], frame: 11, forward });
  add('keyframes.moveKey', { view: animView, layerId: 3, prop: 'o', from: 10, to: 30 });
  add('keyframes.removeKeys', { view: animView, refs });
  add('keyframes.textDocAtFrame', { layer: view.layers[6], frame: 0 });
  add('keyframes.toggleTextKeyAt', { layer: view.layers[6], frame: 4.4 });
  add('keyframes.writableTextDoc', { layer: view.layers[6], frame: 4 });
  add('keyframes.removeTextKey', { layer: view.layers[6], frame: 0 });
  for (const [command, input] of [
    ['paths.insertVertex', { path: curve, segment: 0, t: 0.3 }], ['paths.insertVertex', { path: square, segment: 4 }],
    ['paths.deleteVertex', { path: square, index: 1 }], ['paths.bendSegment', { path: curve, segment: 0, t: 0.5, displacement: { x: 0, y: 10 } }],
    ['paths.setHandle', { path: curve, index: 0, side: 'o', value: { x: 3, y: 4 }, mode: 'aligned' }],
    ['paths.smoothVertex', { path: square, index: 2 }], ['paths.nearestOnPath', { path: curve, point: { x: 15, y: 14 }, tolerance: 8 }],
    ['paths.flattenPath', { path: curve, steps: 7 }], ['paths.pathBounds', { path: curve }], ['paths.pathToSvgData', { path: curve }],
    ['paths.samplePath', { path: curve, matrix: { a: 0.8, b: 0.6, c: -0.6, d: 0.8, e: 3, f: 4 } }],
    ['paths.starToPath', { item: { ty: 'sr', sy: 1, pt: { a: 0, k: 5 }, or: { a: 0, k: 30 }, ir: { a: 0, k: 12 }, r: { a: 0, k: 17 }, p: { a: 0, k: [3, 4] } }, frame: 0 }],
    ['paths.convertToPathItem', { layer: view.layers[2] }], ['paths.convertToPathItem', { layer: view.layers[1] }],
    ['paths.pathToSvgData', { path: { v: 1 } }], ['keyframes.valueAtFrame', '[1]'], ['keyframes.valueAtFrame', '{"frame":"x"}'],
  ]) add(command, input);
  for (const layer of view.layers) {
    for (const frame of [0, 30]) {
      add('geometry.layerGeometry', { view, layerId: layer.ind, frame });
      add('geometry.worldTransform', { view, layerId: layer.ind, frame });
      add('geometry.worldMatrix', { view, layerId: layer.ind, frame });
      add('geometry.bounds', { view, layerId: layer.ind, frame });
    }
    add('geometry.anchorPresetValues', { view, layerId: layer.ind, frame: 0, preset: 'se' });
    for (let x = 0; x <= 300; x += 25) for (let y = 0; y <= 200; y += 25) add('geometry.hitTest', { view, layerId: layer.ind, frame: 5, point: { x, y } });
  }
  for (const mode of ['left', 'centerX', 'right', 'top', 'centerY', 'bottom']) add('geometry.alignDeltas', { view, ids: [3, 4, 8], frame: 0, mode });
  add('geometry.distributeDeltas', { view, ids: [3, 4, 8], frame: 0, mode: 'vertical' });
  add('geometry.selectionGeometry', { view, ids: [2, 3, 4], frame: 0 });
  add('geometry.snapMove', { view, ids: [3], box: { left: 40, top: 30, right: 80, bottom: 50 }, delta: { x: 7, y: -3 }, frame: 0, zoom: 150 });
  const g = { type: 'rect', center: { x: 0, y: 0 }, size: { x: 40, y: 20 }, transform: { position: { x: 100, y: 50 }, scale: { x: 1, y: 2 }, rotation: 30 } };
  for (const handle of ['n', 'se', 'w']) add('geometry.resizeFromHandle', { geometry: g, handle, drag: { x: 13, y: -7 }, uniform: handle === 'se' });
  add('geometry.rotationFromDrag', { centre: { x: 0, y: 0 }, start: { x: 10, y: 0 }, current: { x: 3, y: 9 }, snap: true });
  return ops;
}

// Every transform property of the first layers of each corpus document at a
// few frames, and canvas geometry with hit tests on a coarse grid.
function corpusOps(corpusDir) {
  const ops = [];
  for (const file of corpusFiles(corpusDir).filter((path) => !path.includes('invalid'))) {
    let doc;
    const text = readFileSync(file, 'utf8');
    // Geometry inputs carry the whole document; big files only get evaluation.
    const small = text.length < 150000;
    try { doc = JSON.parse(text); } catch { continue; }
    if (!doc || !Array.isArray(doc.layers) || !(doc.w > 0) || !(doc.h > 0)) continue;
    const ip = Number.isFinite(doc.ip) ? doc.ip : 0;
    const op = Number.isFinite(doc.op) ? doc.op : ip + 1;
    const frames = [ip, ip + (op - ip) * 0.37, ip + (op - ip) * 0.81];
    const view = { w: doc.w, h: doc.h, ip, op, fr: doc.fr, assets: doc.assets ?? [], layers: doc.layers };
    const viewText = JSON.stringify(view);
    for (const layer of doc.layers.slice(0, 6)) {
      if (!Number.isInteger(layer?.ind)) continue;
      for (const key of ['p', 'a', 's', 'r', 'o']) {
        const property = layer.ks?.[key];
        if (property) for (const frame of frames) ops.push({ command: 'keyframes.valueAtFrame', input: JSON.stringify({ property, frame }) });
      }
      for (const frame of small ? frames : []) {
        ops.push({ command: 'geometry.layerGeometry', input: `{"view":${viewText},"layerId":${layer.ind},"frame":${frame}}` });
        for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.7], [0.8, 0.3]]) {
          ops.push({ command: 'geometry.hitTest', input: `{"view":${viewText},"layerId":${layer.ind},"frame":${frame},"point":{"x":${doc.w * fx},"y":${doc.h * fy}}}` });
        }
      }
    }
  }
  return ops;
}

export default function cases(corpusDir) {
  return [...fixtureOps(), ...corpusOps(corpusDir)];
}
