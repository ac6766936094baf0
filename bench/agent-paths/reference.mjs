// The benchmark's document and its plain JavaScript side: update_path_nodes
// moving vertices of a static shape path in composition space, written the
// way a JavaScript store would, on the parsed document with copies along the
// edited branch and every former document kept for undo.

// A 512 x 512 composition with one shape layer (turned 20 degrees, scaled
// 150 %) holding a closed ring of `count` vertices with handles. `short`
// rounds every coordinate to two decimals and leaves the layer unturned, so
// every number in and out is a short decimal.
export function pathDocument(count, short = false) {
  const round = (x) => (short ? Math.round(x * 100) / 100 : x);
  const v = [];
  const i = [];
  const o = [];
  for (let k = 0; k < count; k++) {
    const a = (k / count) * 2 * Math.PI;
    const r = 100 + 8 * Math.sin(6 * a);
    v.push([round(r * Math.cos(a)), round(r * Math.sin(a))]);
    i.push([round(Math.sin(a) * 0.2), round(-Math.cos(a) * 0.2)]);
    o.push([round(-Math.sin(a) * 0.2), round(Math.cos(a) * 0.2)]);
  }
  const prop = (k) => ({ a: 0, k });
  return {
    v: '5.7.0',
    nm: 'Paths',
    fr: 30,
    ip: 0,
    op: 120,
    w: 512,
    h: 512,
    ddd: 0,
    assets: [],
    layers: [
      {
        ddd: 0,
        ind: 1,
        ty: 4,
        nm: 'Ring',
        sr: 1,
        ao: 0,
        bm: 0,
        ip: 0,
        op: 120,
        st: 0,
        ks: {
          o: prop(100),
          r: prop(short ? 0 : 20),
          p: prop([256, 256, 0]),
          a: prop([0, 0, 0]),
          s: prop([150, 150, 100]),
        },
        shapes: [
          {
            ty: 'gr',
            nm: 'Ring',
            it: [
              { ty: 'sh', nm: 'Path', ks: prop({ i, o, v, c: true }) },
              { ty: 'fl', c: prop([0.2, 0.4, 0.9, 1]), o: prop(100), r: 1 },
              { ty: 'tr', p: prop([0, 0]), a: prop([0, 0]), s: prop([100, 100]), r: prop(0), o: prop(100) },
            ],
          },
        ],
      },
    ],
  };
}

// The layer's matrix from its static transform (the group transform is the identity here).
function layerMatrix(ks) {
  const [px, py] = ks.p.k;
  const [ax, ay] = ks.a.k;
  const [sx, sy] = ks.s.k;
  const t = (ks.r.k * Math.PI) / 180;
  const a = (sx / 100) * Math.cos(t),
    b = (sx / 100) * Math.sin(t);
  const c = -(sy / 100) * Math.sin(t),
    d = (sy / 100) * Math.cos(t);
  return { a, b, c, d, e: px - (ax * a + ay * c), f: py - (ax * b + ay * d) };
}
const apply = (m, [x, y]) => [m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f];
const linear = (m, [x, y]) => [m.a * x + m.c * y, m.b * x + m.d * y];
function invert(m) {
  const det = m.a * m.d - m.b * m.c;
  const a = m.d / det,
    b = -m.b / det,
    c = -m.c / det,
    d = m.a / det;
  return { a, b, c, d, e: -(a * m.e + c * m.f), f: -(b * m.e + d * m.f) };
}

export class JsPathStore {
  constructor(text) {
    this.doc = JSON.parse(text);
    this.past = [];
  }

  // The call's input text in, the result's JSON text out.
  updatePathNodes(inputText) {
    const input = JSON.parse(inputText);
    const layers = this.doc.layers;
    const index = layers.findIndex((l) => l.ind === input.layerId);
    if (index < 0) throw new Error(`Layer ${input.layerId} is not in the active composition.`);
    const layer = layers[index];
    const group = layer.shapes[0];
    const item = group.it[0];
    const stored = Array.isArray(item.ks.k) ? item.ks.k[0] : item.ks.k;
    const m = layerMatrix(layer.ks);
    const inv = invert(m);
    const seen = new Set();
    for (const n of input.nodes) {
      if (n.nodeIndex >= stored.v.length || seen.has(n.nodeIndex))
        throw new Error('Each nodeIndex must exist in this path and appear only once.');
      seen.add(n.nodeIndex);
    }
    const v = stored.v.slice();
    const nodes = [];
    for (const n of input.nodes) {
      if (n.point) v[n.nodeIndex] = apply(inv, n.point);
      nodes.push({
        nodeIndex: n.nodeIndex,
        point: n.point ?? apply(m, v[n.nodeIndex]),
        inTangent: linear(m, stored.i[n.nodeIndex]),
        outTangent: linear(m, stored.o[n.nodeIndex]),
      });
    }
    const path = { ...stored, v };
    const ks = { ...item.ks, k: Array.isArray(item.ks.k) ? [path] : path };
    const it = group.it.slice();
    it[0] = { ...item, ks };
    const shapes = layer.shapes.slice();
    shapes[0] = { ...group, it };
    const nextLayers = layers.slice();
    nextLayers[index] = { ...layer, shapes };
    this.past.push(this.doc);
    this.doc = { ...this.doc, layers: nextLayers };
    return JSON.stringify({
      layerId: input.layerId,
      shapePath: [0, 0],
      frame: 0,
      coordinateSpace: input.coordinateSpace,
      nodes,
    });
  }
}
