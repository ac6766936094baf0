// Generated documents for the store benchmark: shape layers shaped like the
// corpus's (a group holding a rectangle, a fill and its transform; and the layer
// transform), about 500 bytes each, so 5,000 layers
// weigh about 2.5 MB and 10,000 about 5 MB.

function prop(k) {
  return { a: 0, k };
}

export function shapeLayer(ind) {
  const x = 40 + ((ind * 37) % 440);
  const y = 40 + ((ind * 61) % 440);
  return {
    ddd: 0,
    ind,
    ty: 4,
    nm: `Rectangle ${ind}`,
    sr: 1,
    ks: { o: prop(100), r: prop(0), p: prop([x, y, 0]), a: prop([0, 0, 0]), s: prop([100, 100, 100]) },
    ao: 0,
    shapes: [
      {
        ty: 'gr',
        it: [
          { ty: 'rc', d: 1, s: prop([48, 32]), p: prop([0, 0]), r: prop(4) },
          { ty: 'fl', c: prop([0.96, 0.25, 0.24, 1]), o: prop(100), r: 1, bm: 0 },
          { ty: 'tr', p: prop([0, 0]), a: prop([0, 0]), s: prop([100, 100]), r: prop(0), o: prop(100) },
        ],
        nm: 'Group 1',
        bm: 0,
      },
    ],
    ip: 0,
    op: 120,
    st: 0,
    bm: 0,
  };
}

export function document(layers) {
  return {
    v: '5.12.2',
    fr: 60,
    ip: 0,
    op: 120,
    w: 512,
    h: 512,
    nm: `Store bench ${layers}`,
    ddd: 0,
    assets: [],
    layers: Array.from({ length: layers }, (_, i) => shapeLayer(i + 1)),
  };
}
