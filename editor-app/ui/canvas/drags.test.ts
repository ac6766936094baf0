// The canvas's gestures against the real engine: the screen-pixel thresholds, one undo step
// per drag, the axis lock, snap thresholds at other zooms, resize and rotation edge cases
// and the pen's closing rule. The stage is stood in for by its on-screen box only: 512 x 512
// canvas units shown at 256 x 256 pixels, so one pixel is two units; with no renderer here the
// drags preview without slots.
import { beforeAll, beforeEach, describe, expect, test } from "vitest";
import { createEngineForNode } from "../../engine/node";
import { EngineStore } from "../../engine/store";
import type { Stage } from "../stage/stage";
import { CanvasContext } from "./context";
import { PenGesture } from "./pen-gestures";
import { selectPress } from "./select-press";
import { MoveDrag, ResizeDrag, RotateDrag } from "./transform-drags";

let store: EngineStore;
let ctx: CanvasContext;
let zoom = 50;

const stage = {
  overlay: { getBoundingClientRect: () => ({ left: 0, top: 0, width: 256, height: 256 }) },
  get zoom() {
    return zoom;
  },
  // No renderer under Node: drags preview without slots.
  beginSlots: () => false,
  updateSlots: () => {},
  endSlots: () => {},
} as unknown as Stage;

interface Mods {
  shiftKey?: boolean;
  altKey?: boolean;
  ctrlKey?: boolean;
}
/** A pointer event at screen pixel (x, y). */
function at(x: number, y: number, mods: Mods = {}): PointerEvent {
  return {
    clientX: x,
    clientY: y,
    button: 0,
    shiftKey: false,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    ...mods,
  } as unknown as PointerEvent;
}

function rect(id: number, x: number, y: number): unknown {
  return {
    ddd: 0,
    ind: id,
    ty: 4,
    nm: `R${id}`,
    sr: 1,
    ks: {
      o: { a: 0, k: 100 },
      r: { a: 0, k: 0 },
      p: { a: 0, k: [x, y, 0] },
      a: { a: 0, k: [0, 0, 0] },
      s: { a: 0, k: [100, 100, 100] },
    },
    ao: 0,
    shapes: [
      {
        ty: "gr",
        it: [
          { ty: "rc", d: 1, s: { a: 0, k: [100, 100] }, p: { a: 0, k: [0, 0] }, r: { a: 0, k: 0 } },
          { ty: "fl", c: { a: 0, k: [1, 0, 0, 1] }, o: { a: 0, k: 100 }, r: 1 },
          {
            ty: "tr",
            p: { a: 0, k: [0, 0] },
            a: { a: 0, k: [0, 0] },
            s: { a: 0, k: [100, 100] },
            r: { a: 0, k: 0 },
            o: { a: 0, k: 100 },
          },
        ],
      },
    ],
    ip: 0,
    op: 60,
    st: 0,
    bm: 0,
  };
}

const layerKs = (id: number) =>
  (store.query("layer", { id }).layer as { ks: { p: { k: number[] }; s: { k: number[] }; r: { k: number } } }).ks;
const steps = () => store.query("state").undoSteps;

beforeAll(async () => {
  store = new EngineStore(await createEngineForNode());
  ctx = new CanvasContext(store, stage);
});

beforeEach(() => {
  zoom = 50;
  // A at (100, 100), B at (300, 300), each 100 x 100.
  const doc = {
    v: "5.7.0",
    fr: 30,
    ip: 0,
    op: 60,
    w: 512,
    h: 512,
    ddd: 0,
    assets: [],
    layers: [rect(1, 100, 100), rect(2, 300, 300)],
  };
  store.act("openDocumentText", { id: `doc${Math.random()}`, text: JSON.stringify(doc) });
  store.act("setSelection", { ids: [1] });
});

describe("canvas drags with the real engine", () => {
  test("a press released within 2 screen pixels neither moves the layer nor records a step", () => {
    const before = steps();
    const g = selectPress(ctx, at(50, 50));
    g.move(at(52, 51));
    g.up(at(52, 51));
    expect(layerKs(1).p.k).toEqual([100, 100, 0]);
    expect(steps()).toBe(before);
  });

  test("one drag is one undo step; undo during a drag cancels it", () => {
    const before = steps();
    const g = selectPress(ctx, at(50, 50));
    for (const dx of [5, 10, 20, 31]) g.move(at(50 + dx, 50));
    g.up(at(81, 50));
    expect(layerKs(1).p.k).toEqual([162, 100, 0]);
    expect(steps()).toBe(before + 1);
    const again = selectPress(ctx, at(81, 50));
    again.move(at(100, 60));
    store.act("undo", {});
    again.move(at(120, 70)); // the engine ended the drag: nothing more lands
    again.up(at(120, 70));
    expect(layerKs(1).p.k).toEqual([162, 100, 0]);
    expect(steps()).toBe(before + 1);
  });

  test("Shift-dragging first horizontally keeps the layer on its row", () => {
    store.act("setSnapEnabled", { enabled: false });
    const g = new MoveDrag(ctx, at(50, 50));
    g.move(at(56, 51, { shiftKey: true }));
    g.move(at(60, 90, { shiftKey: true }));
    g.up(at(60, 90, { shiftKey: true }));
    expect(layerKs(1).p.k).toEqual([120, 100, 0]);
    store.act("setSnapEnabled", { enabled: true });
  });

  // A's right edge is 150 and B's left edge 250; the snap threshold is 6 screen pixels.
  test.each([
    [200, 95, 195], // 5 short of 250, threshold 3 units: no snap
    [100, 95, 200], // threshold 6 units: onto 250
    [5, 50, 200], // 50 short, threshold 60 units: onto 250
  ])("at %s %% a move of %s units puts A at x %s", (z, dx, x) => {
    zoom = z;
    const g = new MoveDrag(ctx, at(50, 50));
    g.move(at(50 + dx / 2, 50));
    g.up(at(50 + dx / 2, 50));
    expect(layerKs(1).p.k[0]).toBe(x);
  });

  test("a resize with a ratio of exactly 0 leaves a scale of 1e-4, never zero", () => {
    store.act("setSelection", { ids: [2] });
    if (store.query("layer", { id: 2 }).scaleLinked) store.act("toggleScaleLink", {});
    // The east edge (350) dragged onto the west edge (250): ratio 0.
    const g = new ResizeDrag(ctx, at(175, 150), "e");
    g.move(at(125, 150));
    g.up(at(125, 150));
    expect(layerKs(2).s.k[0]).toBeCloseTo(0.01, 12);
    expect(layerKs(2).s.k[1]).toBe(100);
  });

  test.each([
    [22, 15],
    [23, 30],
  ])("Shift-rotating by %s degrees snaps to %s", (degrees, snapped) => {
    store.act("setSelection", { ids: [2] });
    const rad = (degrees * Math.PI) / 180;
    // From straight right of B's centre (300, 300), 100 units out: screen (200, 150).
    const g = new RotateDrag(ctx, at(200, 150), { x: 300, y: 300 });
    const end = at(150 + 50 * Math.cos(rad), 150 + 50 * Math.sin(rad), { shiftKey: true });
    g.move(end);
    g.up(end);
    expect(layerKs(2).r.k).toBeCloseTo(snapped, 9);
  });

  test("a click within 10 screen pixels of the first pen node with two nodes adds a third", () => {
    store.act("chooseTool", { tool: "pen" });
    for (const [x, y] of [
      [50, 50],
      [100, 50],
      [54, 54], // 5.7 pixels from the first node
    ]) {
      const g = new PenGesture(ctx, at(x, y));
      g.up(at(x, y));
    }
    const state = store.query("state");
    expect(state.drawing).toBe(true);
    expect((state.draftPath as { v: number[][] }).v).toEqual([
      [100, 100],
      [200, 100],
      [108, 108],
    ]);
    const close = new PenGesture(ctx, at(56, 52));
    close.up(at(56, 52));
    expect(store.query("state").drawing).toBe(false);
    expect(store.query("state").pathMode).toBe(true);
    store.act("chooseTool", { tool: "select" });
  });

  test("the trim handles come before the box corner they sit on and follow the outline", () => {
    const trimmed = rect(3, 100, 100) as { shapes: { it: unknown[] }[] };
    trimmed.shapes[0].it.splice(2, 0, { ty: "tm", s: { a: 0, k: 0 }, e: { a: 0, k: 100 }, o: { a: 0, k: 0 }, m: 1 });
    const doc = { v: "5.7.0", fr: 30, ip: 0, op: 60, w: 512, h: 512, ddd: 0, assets: [], layers: [trimmed] };
    store.act("openDocumentText", { id: `trim${Math.random()}`, text: JSON.stringify(doc) });
    store.act("setSelection", { ids: [3] });
    // Start and end both sit where the outline starts: the top-right corner (150, 50),
    // which is also the box's north-east resize handle.
    const before = steps();
    const g = selectPress(ctx, at(75, 25));
    g.move(at(85, 40));
    g.move(at(85, 50)); // beside the right edge's middle, an eighth of the way round
    g.up(at(85, 50));
    const items = (store.query("layer", { id: 3 }).layer as { shapes: { it: { ty: string; s: { k: number } }[] }[] })
      .shapes[0].it;
    expect(items.find((item) => item.ty === "tm")?.s.k).toBe(12.5);
    expect(layerKs(3).s.k).toEqual([100, 100, 100]);
    expect(steps()).toBe(before + 1);
  });

  test("a press inside the selected shape group drags that group and keeps it selected", () => {
    // Layer 1 made of two groups: the second's rectangle 150 units to the right.
    const complex = rect(1, 100, 100) as { shapes: { it: { ty: string; p?: { k: number[] } }[] }[] };
    const second = structuredClone(complex.shapes[0]);
    second.it[0].p = { k: [150, 0] };
    complex.shapes.push(second);
    const doc = { v: "5.7.0", fr: 30, ip: 0, op: 60, w: 512, h: 512, ddd: 0, assets: [], layers: [complex] };
    store.act("openDocumentText", { id: `groups${Math.random()}`, text: JSON.stringify(doc) });
    store.act("canvasDoubleClick", { at: { x: 250, y: 100 } });
    expect(store.query("selection").shapeGroup).toEqual({ layerId: 1, path: [1] });
    const before = steps();
    const g = selectPress(ctx, at(125, 50));
    g.move(at(135, 60));
    g.up(at(135, 60));
    const groups = (store.query("layer", { id: 1 }).layer as { shapes: { it: { ty: string; p: { k: number[] } }[] }[] })
      .shapes;
    expect(groups[1].it.find((item) => item.ty === "tr")?.p.k).toEqual([20, 20]);
    expect(groups[0].it.find((item) => item.ty === "tr")?.p.k).toEqual([0, 0]);
    expect(layerKs(1).p.k).toEqual([100, 100, 0]);
    expect(steps()).toBe(before + 1);
    expect(store.query("selection").shapeGroup).toEqual({ layerId: 1, path: [1] });
  });

  test("a right-click on a member of a multi-selection keeps the multi-selection", () => {
    store.act("setSelection", { ids: [1, 2] });
    store.act("canvasClick", { at: { x: 300, y: 300 }, keepMulti: true });
    expect(store.query("selection").selectedIds).toEqual([1, 2]);
    store.act("canvasClick", { at: { x: 300, y: 300 } });
    expect(store.query("selection").selectedIds).toEqual([2]);
  });
});
