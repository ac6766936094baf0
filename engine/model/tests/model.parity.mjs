// Document model commands for the native vs WebAssembly parity test: every
// corpus animation imported and written, and each operation on small inputs.
import { readFileSync } from 'node:fs';
import { corpusFiles } from '../../testing/public_corpus.mjs';

const path = { v: [[0, 0], [100, 0], [100, 50]], i: [[0, 0], [0, 0], [0, 0]], o: [[0, 0], [0, 0], [0, 0]], c: true };
const rect = (ind, extra = {}) => ({
  ddd: 0, ind, ty: 4, nm: `R${ind}`, sr: 1, ip: 0, op: 60, st: 0, bm: 0, ao: 0,
  ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [10 * ind, 20, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] } },
  shapes: [{ ty: 'gr', nm: 'Shape', it: [
    { ty: 'rc', d: 1, s: { a: 0, k: [40, 30] }, p: { a: 0, k: [0, 0] }, r: { a: 0, k: 4 } },
    { ty: 'fl', c: { a: 0, k: [1, 0.5, 0.25, 1] }, o: { a: 0, k: 100 }, r: 1 },
    { ty: 'tr', p: { a: 0, k: [0, 0] }, a: { a: 0, k: [0, 0] }, s: { a: 0, k: [100, 100] }, r: { a: 0, k: 0 }, o: { a: 0, k: 100 } }] }],
  ...extra,
});
const project = {
  v: '5.12.2', fr: 30, ip: 0, op: 60, w: 200, h: 100, nm: 'Parity: test/1', ddd: 0,
  assets: [{ id: 'comp_0', layers: [rect(1)] }, { id: 'image_1', w: 10, h: 10, u: '', p: 'data:image/png;base64,AA', e: 1 }],
  layers: [
    { ddd: 0, ind: 5, ty: 3, nm: 'N', sr: 1, ip: 0, op: 60, st: 0, ks: { p: { a: 0, k: [50, 50, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [200, 200, 100] }, r: { a: 0, k: 30 }, o: { a: 0, k: 100 } } },
    rect(1, { parent: 5 }),
    rect(2, { tt: 1 }),
    { ddd: 0, ind: 3, ty: 0, nm: 'P', refId: 'comp_0', sr: 1, ip: 0, op: 60, st: 0, ks: { p: { a: 0, k: [5, 5, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [50, 50, 100] }, r: { a: 0, k: 45 }, o: { a: 0, k: 80 } } },
    { ddd: 0, ind: 4, ty: 2, nm: 'I', refId: 'image_1', sr: 1, ip: 0, op: 60, st: 0, locked: true, ks: {} },
  ],
};
const layer = project.layers[1];
const j = (v) => JSON.stringify(v);

export default function modelCases(corpusDir) {
  const ops = [];
  for (const file of corpusFiles(corpusDir)) ops.push({ command: 'model.importLottie', file });
  const cases = {
    createProject: [{}],
    isLottieProject: [project, { layers: [] }],
    normalizeProject: [{ layers: [{ ind: 2 }, { ind: 2 }, {}], ks: { k: [{ t: 0, s: [1], e: [2] }, { t: 4 }] } }],
    pruneUnusedImages: [project, { ...project, layers: [] }],
    unsupportedContent: [{ layers: [{ ind: 1, ty: 4, ddd: 1, sr: 0.5, ef: [{ ty: 3, nm: 'Glow' }], ks: { p: { x: 'wiggle(1,1)' } } }] }],
    countImageUsers: [{ project, assetId: 'image_1' }],
    imageAssetSource: [{ p: 'a.png', u: 'img/' }, { p: '' }],
    resolveCompositionPath: [{ project, compPath: ['comp_0'] }, { project, compPath: ['image_1'] }],
    compositionView: [{ project, compPath: ['comp_0'] }],
    layerWithDescendants: [{ project, id: 5 }],
    nextIds: [{ project }],
    registerFont: [{ project, family: 'Arial', weight: 700, italic: true }, { project }],
    stripEditorFields: [project],
    writeLottie: [project],
    exportFileName: [{ project, extension: 'json' }, { project: {}, extension: 'lottie' }],
    resolvePropertyPath: [{ layer, path: 'shapes.0.it.1.c' }, { layer, path: 'p' }, { layer, path: 'shapes.0' }],
    isEditableProperty: [{ a: 0, k: [1, 2] }, { a: 1, k: [{ t: 0, s: [1], to: [0] }] }],
    trackList: [layer, project.layers[3]],
    matteSourceOf: [{ project, id: 2 }],
    matteGroups: [{ layers: project.layers }],
    setTrackMatte: [{ project, id: 2, mode: 3, source: 1 }, { project, id: 2, mode: 0 }, { project, id: 5, mode: 1 }],
    repairMattes: [{ before: project.layers, after: project.layers.slice(2) }],
    addLayerEffect: [25, 29, 21, 20, 7].map((ty) => ({ layer, ty })),
    removeLayerEffect: [{ layer, index: 0 }],
    effectDefinitions: [{}],
    listLayerEffects: [{ ...layer, ef: [{ ty: 3 }] }],
    setEffectParameter: [{ layer: { ty: 4, ef: [{ ty: 25, ef: [{ v: { k: [0, 0, 0, 1] } }, { v: { k: 1 } }, { v: { k: 1 } }, { v: { k: 1 } }, { v: { k: 1 } }] }] }, index: 0, key: 'opacity', value: [33.3] }],
    effectParameterValue: [{ layer: { ty: 4, ef: [{ ty: 25, ef: [{ v: { k: [0, 0, 0, 1] } }, { v: { k: 100 } }, { v: { k: 1 } }, { v: { k: 1 } }, { v: { k: 1 } }] }] }, index: 0, key: 'opacity' }],
    readGradient: [{ ty: 'gf', t: 2, g: { p: 2, k: { a: 0, k: [0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0.5] } }, s: { a: 0, k: [0, 0] }, e: { a: 0, k: [5, 0] } }],
    writeGradient: [{ item: { ty: 'gs' }, gradient: { t: 1, stops: [{ pos: 1, color: [1, 1, 1], alpha: 0.5 }, { pos: 0, color: [0, 0, 0], alpha: 1 }], s: [0, 0], e: [1, 1] } }],
    addMask: [{ layer, path, mode: 'i' }, { layer: project.layers[0], path }],
    removeMask: [{ layer, index: 0 }],
    applyCrop: [{ layer: project.layers[4], crop: { x: 0.1, y: 0.2, w: 0.5, h: 2 }, imageW: 300, imageH: 200 }],
    cropBounds: [{ layer: { masksProperties: [{ nm: '裁切', pt: { a: 0, k: path } }] }, imageW: 200, imageH: 100 }],
    createShapeLayer: ['rect', 'ellipse', 'star', 'polygon'].map((kind) => ({ kind, id: 7, w: 512, h: 300, op: 90, color: [0, 1, 0, 1] })),
    createImageLayer: [{ id: 8, op: 30, assetId: 'image_1', name: 'photo', imageW: 640, imageH: 480, x: 1, y: 2, scale: 62.5 }],
    createNullLayer: [{ id: 9, op: 30, position: [3, 4] }],
    createTextLayer: [{ id: 10, op: 30, x: 5, y: 6 }],
    createPathLayer: [{ id: 11, w: 200, h: 100, op: 30, path }, { id: 12, w: 200, h: 100, op: 30, path: { ...path, c: false } }],
    duplicateLayerRecord: [{ layer, id: 20 }],
    splitLayerAt: [{ project, id: 2, frame: 30 }, { project, id: 5, frame: 30 }],
    precomposeLayers: [{ project, ids: [5] }, { project, ids: [1] }, { project, ids: [] }],
    expandPrecomp: [{ project, id: 3 }, { project, id: 2 }],
    groupLayers: [{ project, ids: [2, 3], anchor: [10, 10] }, { project, ids: [1, 2] }],
    ungroupLayer: [{ project, id: 5 }],
    shiftLayerTime: [{ layer: { ...layer, ks: { o: { a: 1, k: [{ t: 0, s: [0] }, { t: 9, s: [100] }] } } }, frames: -3 }],
    offsetPosition: [{ position: { a: 1, k: [{ t: 0, s: [1, 2, 0], e: [3, 4, 0] }] }, dx: 12, dy: 12 }],
    setPaintKind: ['linear', 'radial', 'solid'].map((kind) => ({ layer, family: 'fill', kind })),
    addPaint: [{ layer, family: 'stroke' }],
    removePaint: [{ layer, family: 'fill' }, { layer, family: 'stroke' }],
    listPaints: [layer],
    insertTrimPaths: [layer],
    insertRepeater: [layer],
    readGroupTransform: [{ layer, path: [0] }, { layer, path: [3] }],
    writeGroupTransform: [{ layer, path: [0], transform: { p: [1, 2], s: [50, 60], r: 15, o: 70 } }],
    createShapeFromBox: [['star', 10, 10, 60, 30], ['polygon', 5, 5, 6, 6], ['rect', 0, 0, 1, 100], ['ellipse', 9, 9, 1, 1]].map(([kind, x0, y0, x1, y1]) => ({ kind, id: 3, x0, y0, x1, y1, op: 60 })),
    pencilPath: [{ points: [[0, 0], [1, 0], [3, 0], [3.5, 1], [9, 9]] }, { points: [[0, 0]] }],
    imageFitScale: [{ w: 512, h: 512, imageW: 1200, imageH: 700 }, { w: 512, h: 512, imageW: 0, imageH: 5 }],
    findReusableImageAsset: [{ assets: project.assets, dataUrl: 'data:image/png;base64,AA', w: 10, h: 10 }],
    labels: [{}],
    setMaskMode: [{ layer: { ty: 4, masksProperties: [{ mode: 'a' }] }, index: 0, mode: 'f' }],
    removeCrop: [{ ty: 2, crop: { x: 0, y: 0, w: 0.5, h: 0.5 }, masksProperties: [{ nm: '裁切' }], hasMask: true }],
    colorToHex: [{ color: [0.5, 0.25, 1.5] }],
    colorFromHex: [{ hex: '#A0b1C2', previous: [0, 0, 0, 0.5] }, { hex: 'nope' }],
    fontMenu: [{ local: ['Zed', 'Arial'] }],
    fontDisplayStack: [{ family: 'Georgia' }, { family: 'monospace' }],
  };
  const inputs = [];
  for (const [name, list] of Object.entries(cases)) for (const input of list) inputs.push({ command: `model.${name}`, input: j(input) });
  // Malformed input answers the same error sentence on both sides.
  inputs.push({ command: 'model.splitLayerAt', input: '{"project":{},"id":"x","frame":1}' }, { command: 'model.trackList', input: '{' });
  ops.push(...inputs);
  // The same creations in English, as after the page chose that language; then back.
  const table = JSON.parse(readFileSync(new URL('../../../editor-app/i18n/tables/en.json', import.meta.url), 'utf8'));
  ops.push({ command: 'i18n.set_language', input: j({ code: 'en', table }) });
  ops.push(...inputs.filter((op) => op.command.startsWith('model.create') || op.command === 'model.importLottie'));
  ops.push(...inputs.filter((op) => ['model.unsupportedContent', 'model.addLayerEffect', 'model.effectDefinitions', 'model.labels', 'model.addMask', 'model.trackList'].includes(op.command)));
  ops.push({ command: 'i18n.set_language', input: j({ code: 'zh' }) });
  return ops;
}
