// The property panel's value rules through the real engine: the number field's commit
// rule and its three-decimal text, project settings (with the frame count fault kept
// out: no layer is left ending before it starts), layer timing, and one undo step per
// typing session.
import { beforeAll, describe, expect, it } from "vitest";
import { createEngineForNode } from "../../engine/node";
import { EngineStore } from "../../engine/store";

let store: EngineStore;

const layer = (ind: number, ip: number, op: number) => ({
  ddd: 0, ind, ty: 3, nm: `L${ind}`, sr: 1, ip, op, st: 0, bm: 0,
  ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] }, p: { a: 0, k: [10, 20, 0] } },
});
function open(layers: unknown[], op = 120) {
  const doc = { v: "5.7.0", nm: "P", fr: 30, ip: 0, op, w: 100, h: 100, ddd: 0, assets: [], layers };
  store.act("openDocumentText", { id: `d${Math.random()}`, text: JSON.stringify(doc) });
}
const layerValue = (id: number) => store.query("layer", { id }).layer as Record<string, unknown> & { ip: number; op: number };

beforeAll(async () => {
  store = new EngineStore(await createEngineForNode());
  store.act("newProject", { id: "start", name: "Start" });
});

describe("the number field's commit rule", () => {
  it.each([
    // typed, text at start, value at start, committed value (null: nothing)
    ["12.5", "10", 10, 12.5],
    [" 12.5 ", "10", 10, 12.5],
    ["1.23456789", "1", 1, 1.23456789], // more than three decimals commits unrounded
    ["1e3", "10", 10, 1000],
    ["10", "10", 10, null], // unchanged
    ["1.235", "1.235", 1.23456, null], // left without typing: the stored value stays
    ["10.0", "10", 10, null], // the same number
    ["", "10", 10, null],
    ["abc", "10", 10, null],
    ["12px", "10", 10, null],
    ["Infinity", "10", 10, null],
    ["1e999", "10", 10, null],
    ["NaN", "10", 10, null],
    ["-0.5", "3", 3, -0.5],
  ])("%j typed over %j commits %j", (typed, startText, start, want) => {
    const rule = store.query("numberField", { typed, startText, start });
    expect(rule).toEqual({ commit: want !== null, value: want });
  });

  it("shows values to three decimals", () => {
    open([layer(1, 0, 120)]);
    store.act("selectLayer", { id: 1 });
    store.act("updateProp", { key: "p", component: 0, value: 1.23456789 });
    const p = store.query("propertyPanel").layer!.transform.find((f) => f.key === "p")!;
    expect(p.components[0]).toEqual({ value: 1.23456789, text: "1.235" });
    expect(p.components[1].text).toBe("20");
  });

  it("a typing session on one field is one undo step", () => {
    open([layer(1, 0, 120)]);
    store.act("selectLayer", { id: 1 });
    store.act("setClock", { now: 5_000_000 });
    const steps = store.state.value.undoSteps;
    for (const [i, v] of [1, 12, 123].entries()) {
      store.act("setClock", { now: 5_000_000 + i * 300 });
      store.act("updateProp", { key: "r", component: 0, value: v });
    }
    expect(store.state.value.undoSteps).toBe(steps + 1);
  });
});

describe("project settings", () => {
  it("lowering the total frames shortens the layers that ended with the composition", () => {
    open([layer(1, 0, 120), layer(2, 10, 60)]);
    store.act("setFrame", { frame: 110 });
    store.act("setProjectSetting", { field: "op", value: 90 });
    expect([layerValue(1).op, layerValue(2).op]).toEqual([90, 60]);
    expect(store.state.value).toMatchObject({ op: 90, playheadFrame: 89 });
  });

  it("a layer starting at or after the new end keeps a frame instead of ending before it starts", () => {
    open([layer(1, 100, 120), layer(2, 95, 120)]);
    store.act("setProjectSetting", { field: "op", value: 90 });
    expect([layerValue(1).ip, layerValue(1).op]).toEqual([100, 101]);
    expect([layerValue(2).ip, layerValue(2).op]).toEqual([95, 96]);
  });

  it.each([
    ["w", 0],
    ["h", -5],
    ["fr", 0],
    ["op", 0],
  ] as const)("ignores %s = %i", (field, value) => {
    open([layer(1, 0, 120)]);
    expect(store.act("setProjectSetting", { field, value }).ignored).toBe(true);
  });
});

describe("layer timing", () => {
  it.each([
    ["ip", 20.4, [20, 100]],
    ["op", 60.6, [10, 61]],
    ["ip", -1, [10, 100]], // outside the composition
    ["op", 121, [10, 100]],
    ["ip", 100, [10, 100]], // start at the end
    ["op", 10, [10, 100]], // end at the start
  ] as const)("%s = %d gives %j", (field, value, want) => {
    open([layer(1, 10, 100)]);
    store.act("setLayerTiming", { id: 1, field, value });
    expect([layerValue(1).ip, layerValue(1).op]).toEqual(want);
  });
});
