// The timeline's arithmetic as the page reaches it: ruler ticks, scrub frames, bar
// drags with their clamps (layers longer than their composition included), key drags
// against their neighbours, the keyboard's layer placement and the zoom view; all
// through the real engine.
import { beforeAll, describe, expect, it } from "vitest";
import { createEngineForNode } from "../../engine/node";
import { EngineStore } from "../../engine/store";
import { nullLayer, openDocument } from "../../engine/testing/documents";

let store: EngineStore;

const layer = (ind: number, ip: number, op: number, keys?: number[]) =>
  nullLayer(ind, ip, op, keys ? { a: 1, k: keys.map((t, i) => ({ t, s: [i * 10, 0, 0] })) } : [0, 0, 0]);
const open = (layers: unknown[], op = 120) => openDocument(store, layers, { op, name: "T" });
const range = (id: number) => {
  const l = store.query("layer", { id }).layer as { ip: number; op: number };
  return [l.ip, l.op];
};
const times = (id: number) =>
  store
    .query("layer", { id })
    .tracks.find((t) => t.key === "p")!
    .keys.map((k) => k.time);

beforeAll(async () => {
  store = new EngineStore(await createEngineForNode());
  store.act("newProject", { id: "start", name: "Start" });
});

describe("the ruler and scrubbing", () => {
  it.each([
    // track width (the ruler uses it minus 28), expected step
    [628, 20],
    [12028, 1],
    [103, 200],
  ])("a 120-frame composition over %i px ticks every %i frames", (trackWidth, step) => {
    open([layer(1, 0, 120)]);
    const ruler = store.query("timelineRuler", { trackWidth });
    expect(ruler.step).toBe(step);
    expect(ruler.ticks[0]).toEqual({ frame: 0, at: 0, label: "00:00" });
    expect(ruler.ticks.every((t) => t.frame % step === 0 && t.frame <= 120)).toBe(true);
  });

  it("labels seconds and frames, two digits each", () => {
    open([layer(1, 0, 120)]);
    const labels = store.query("timelineRuler", { trackWidth: 628 }).ticks.map((t) => t.label);
    expect(labels).toEqual(["00:00", "00:20", "01:10", "02:00", "02:20", "03:10", "04:00"]);
  });

  it.each([
    [0, 0],
    [300, 60],
    [302, 60],
    [303, 61],
    [-50, 0],
    [5000, 119],
  ])("a press %i px into a 600 px track shows frame %i, and stops playback", (x, frame) => {
    open([layer(1, 0, 120)]);
    store.act("setPlaying", { playing: true });
    expect(store.act("scrubTimeline", { x: 100 + x, left: 100, width: 600 }).frame).toBe(frame);
    expect(store.state.value).toMatchObject({ playheadFrame: frame, playing: false });
  });
});

describe("layer bar drags", () => {
  // One frame per 5 px: 120 frames over 600 px.
  const drag = (id: number, mode: "move" | "start" | "end", dx: number, mergeKey = "drag") => {
    const [ip, op] = range(id);
    return store.act("dragLayerBar", { id, mode, originIp: ip, originOp: op, dx, trackWidth: 600, mergeKey });
  };

  it.each([
    ["move", 10, 40, 75, [25, 55]],
    ["move", 10, 40, 5000, [90, 120]],
    ["move", 10, 40, -5000, [0, 30]],
    ["start", 10, 40, 500, [39, 40]],
    ["end", 10, 40, -500, [10, 11]],
    ["end", 10, 40, 5000, [10, 120]],
    // Longer than the composition: the bounds stay ordered, so the layer slides only
    // while it covers the whole composition instead of jumping.
    ["move", -20, 200, 250, [0, 220]],
    ["move", -20, 200, -5000, [-100, 120]],
    ["move", -20, 200, -50, [-30, 190]],
    // Outside the composition: never an empty range.
    ["start", -40, -10, 5000, [-11, -10]],
    ["end", 130, 150, -5000, [130, 131]],
  ] as const)("%s of [%i, %i] by %i px gives %j", (mode, ip, op, dx, want) => {
    open([layer(1, ip, op)]);
    expect(drag(1, mode, dx)).toMatchObject({ ip: want[0], op: want[1] });
    expect(range(1)).toEqual(want);
  });

  it("moves the keys along, and one drag with its merge key is one undo step however long it pauses", () => {
    open([layer(1, 0, 60, [10, 40])]);
    const steps = store.state.value.undoSteps;
    store.act("setClock", { now: 1_000_000 });
    store.act("beginInteraction", { kind: "drag" });
    for (let i = 1; i <= 4; i++) {
      store.act("setClock", { now: 1_000_000 + i * 5000 }); // far beyond the merge window
      store.act("dragLayerBar", {
        id: 1,
        mode: "move",
        originIp: 0,
        originOp: 60,
        dx: i * 25,
        trackWidth: 600,
        mergeKey: "bar-drag-1",
      });
    }
    store.act("endInteraction", {});
    expect(range(1)).toEqual([20, 80]);
    expect(times(1)).toEqual([30, 60]);
    expect(store.state.value.undoSteps).toBe(steps + 1);
    store.act("undo", {});
    expect(range(1)).toEqual([0, 60]);
    expect(times(1)).toEqual([10, 40]);
  });
});

describe("key drags and presses", () => {
  const ref = (time: number) => ({ layerId: 1, prop: "p", time });

  it("moves a key by pixels relative to the press, stopping a frame before its neighbour", () => {
    open([layer(1, 0, 120, [10, 20, 60])]);
    const pressed = store.act("pressTimelineKey", { key: ref(10) });
    expect(pressed.keys).toEqual([ref(10)]);
    expect(store.state.value.playheadFrame).toBe(10);
    let keys = [ref(10)];
    let applied = 0;
    for (const dx of [10, 20, 500]) {
      const moved = store.act("dragTimelineKeys", { keys, applied, dx, trackWidth: 600, mergeKey: "k" });
      keys = moved.keys as typeof keys;
      applied = moved.applied;
    }
    expect(times(1)).toEqual([19, 20, 60]);
    expect(applied).toBe(9);
    expect(store.selection.value.selectedKeys).toEqual([ref(19)]);
  });

  it("keeps key blocks of a layer longer than its composition movable", () => {
    // Keys at -10 and 200 around a 120-frame composition: selected together their
    // bounds would invert; they slide while they still span the composition.
    open([layer(1, -20, 220, [-10, 200])]);
    const keys = [ref(-10), ref(200)];
    store.act("setSelectedKeys", { keys });
    const moved = store.act("dragTimelineKeys", { keys, applied: 0, dx: 25, trackWidth: 600, mergeKey: "k" });
    expect(moved.applied).toBe(5);
    expect(times(1)).toEqual([-5, 205]);
  });

  it("an additive press toggles the key; another layer's key selects that layer and only it", () => {
    open([layer(1, 0, 120, [10, 20]), layer(2, 0, 120, [30])]);
    store.act("pressTimelineKey", { key: ref(10) });
    store.act("pressTimelineKey", { key: ref(20), additive: true });
    expect(store.selection.value.selectedKeys).toEqual([ref(10), ref(20)]);
    store.act("pressTimelineKey", { key: ref(20), additive: true });
    expect(store.selection.value.selectedKeys).toEqual([ref(10)]);
    store.act("pressTimelineKey", { key: { layerId: 2, prop: "p", time: 30 } });
    expect(store.selection.value).toMatchObject({
      selectedIds: [2],
      selectedKeys: [{ layerId: 2, prop: "p", time: 30 }],
    });
    expect(store.state.value.playheadFrame).toBe(30);
  });
});

describe("the key marquee", () => {
  it("selects the keys whose centres lie in the box, adding to the earlier selection when additive", () => {
    open([layer(1, 0, 120, [10, 20, 60]), layer(2, 0, 120, [15])]);
    store.act("selectLayer", { id: 1 }); // row 0: layer 1, row 1: its position track
    store.act("setTimelineExpansion", { id: 2, expanded: true, filters: ["p"] });
    const rows = store.query("timelineView", { start: 0, count: 100 }).rows;
    const track2 = rows.findIndex((r) => r.kind === "track" && r.layerId === 2);
    expect(rows[1]).toMatchObject({ kind: "track", layerId: 1, key: "p" });
    const box = (
      firstRow: number,
      lastRow: number,
      from: number,
      to: number,
      additive = false,
      base: { layerId: number; prop: string; time: number }[] = [],
    ) => store.act("selectKeysInBox", { firstRow, lastRow, from, to, additive, base }).keys;
    expect(box(1, 1, 0.05, 0.2)).toEqual([ref(1, 10), ref(1, 20)]);
    expect(box(1, track2, 0.2, 0.1)).toEqual([ref(1, 20), ref(2, 15)]); // edges in either order
    expect(box(track2, track2, 0, 1, true, [ref(1, 60)])).toEqual([ref(1, 60), ref(2, 15)]);
    expect(box(0, 0, 0, 1)).toEqual([]); // a layer row holds no keys
  });
  const ref = (layerId: number, time: number) => ({ layerId, prop: "p", time });
});

describe("the keyboard's layer commands", () => {
  it.each([
    // edge, trim, layer, playhead, result
    ["end", false, [40, 70], 10, [0, 30]], // cannot start at -19
    ["start", false, [40, 70], 10, [10, 40]],
    ["start", false, [40, 70], 110, [90, 120]],
    ["start", true, [40, 70], 50, [50, 70]],
    ["end", true, [40, 70], 50, [40, 51]],
    ["start", true, [40, 70], 80, [40, 70]], // would be empty: skipped
  ] as const)("%s (trim %s) of %j at %i gives %j", (edge, trim, [ip, op], playhead, want) => {
    open([layer(1, ip, op)]);
    store.act("selectLayer", { id: 1 });
    store.act("setFrame", { frame: playhead });
    store.act("placeLayersAtPlayhead", { edge, trim });
    expect(range(1)).toEqual(want);
  });

  it("nudges the selected layers' timing only as far as every one stays inside", () => {
    open([layer(1, 0, 60), layer(2, 50, 110)]);
    store.act("setSelection", { ids: [1, 2] });
    store.act("nudgeLayerTiming", { delta: 30 });
    expect([range(1), range(2)]).toEqual([
      [10, 70],
      [60, 120],
    ]);
  });

  it("J and K step between keys of the expanded layers; I and O jump to the selection's ends", () => {
    open([layer(1, 5, 90, [10, 40]), layer(2, 20, 100, [25])]);
    store.act("selectLayer", { id: 1 }); // expands its row
    store.act("setTimelineExpansion", { id: 2, expanded: true });
    const step = (forward: boolean, selectedOnly = false) =>
      store.act("stepTimelineKey", { forward, selectedOnly }).frame;
    expect([step(true), step(true), step(true), step(false)]).toEqual([10, 25, 40, 25]);
    expect(step(false, true)).toBe(10);
    store.act("setSelection", { ids: [1, 2] });
    expect(store.act("jumpToLayerEdge", { edge: "in" }).frame).toBe(5);
    expect(store.act("jumpToLayerEdge", { edge: "out" }).frame).toBe(99);
  });
});

describe("zoom and the overview strip", () => {
  it("keeps a visible playhead in place, clamps the zoom, and maps the overview both ways", () => {
    open([layer(1, 0, 120)]);
    store.act("setFrame", { frame: 30 }); // a quarter of the way
    store.act("setTimelineView", { zoom: 1, scroll: 0 });
    expect(store.act("zoomTimeline", { zoom: 2, baseWidth: 800 })).toMatchObject({ zoom: 2, scroll: 200 });
    expect(store.act("zoomTimeline", { zoom: 64, baseWidth: 800 }).zoom).toBe(8);
    expect(store.act("setTimelineOverview", { start: 0.25, end: 0.5, baseWidth: 800 })).toMatchObject({
      zoom: 4,
      scroll: 800,
    });
    expect(store.query("timelineOverview", { baseWidth: 800 })).toEqual({ start: 0.25, end: 0.5 });
  });
});
