// Small Lottie documents for the tests that drive the real engine through the store: layers
// with static transforms, shape groups with their own transform, and a way to open them.
import type { EngineStore } from "../store";

type Position = number[] | { a: 1; k: unknown[] };

/** A layer transform with everything static except, optionally, the position. */
export function transform(position: Position = [0, 0, 0]) {
  return {
    o: { a: 0, k: 100 },
    r: { a: 0, k: 0 },
    a: { a: 0, k: [0, 0, 0] },
    s: { a: 0, k: [100, 100, 100] },
    p: Array.isArray(position) ? { a: 0, k: position } : position,
  };
}

/** A null layer numbered `ind`, living from `ip` to `op`. */
export function nullLayer(ind: number, ip: number, op: number, position?: Position) {
  return { ddd: 0, ind, ty: 3, nm: `L${ind}`, sr: 1, ip, op, st: 0, bm: 0, ks: transform(position) };
}

/** A text layer saying "Hi" in Inter at `size`, with `style` added to its text document. */
export function textLayer(size: number, style: Record<string, unknown> = {}) {
  return {
    ...nullLayer(1, 0, 120, [50, 50, 0]),
    ty: 5,
    nm: "T",
    t: {
      d: { k: [{ t: 0, s: { t: "Hi", s: size, f: "Inter", j: 0, fc: [0, 0, 0], ...style } }] },
      a: [],
      m: { g: 1, a: { a: 0, k: [0, 0] } },
      p: {},
    },
  };
}

/** A shape layer (made from `base`) holding one group of `items`, closed by the group's own
 *  static transform. */
export function shapeLayer(items: unknown[], base: object = nullLayer(1, 0, 120)) {
  const groupTransform = {
    ty: "tr",
    p: { a: 0, k: [0, 0] },
    a: { a: 0, k: [0, 0] },
    s: { a: 0, k: [100, 100] },
    r: { a: 0, k: 0 },
    o: { a: 0, k: 100 },
  };
  return { ...base, ty: 4, shapes: [{ ty: "gr", it: [...items, groupTransform] }] };
}

/** Opens a 100 × 100, 30 fps document of `layers` as a new active project. */
export function openDocument(store: EngineStore, layers: unknown[], { op = 120, name = "T" } = {}) {
  const doc = { v: "5.7.0", nm: name, fr: 30, ip: 0, op, w: 100, h: 100, ddd: 0, assets: [], layers };
  store.act("openDocumentText", { id: `d${Math.random()}`, text: JSON.stringify(doc) });
}
