// The property panel's value rules through the real engine: the number field's commit
// rule and its three-decimal text, project settings (with the frame count fault kept
// out: no layer is left ending before it starts), layer timing, and one undo step per
// typing session.
import { beforeAll, describe, expect, it } from "vitest";
import { createEngineForNode } from "../../engine/node";
import { EngineStore } from "../../engine/store";
import { nullLayer, openDocument, shapeLayer, textLayer } from "../../engine/testing/documents";

let store: EngineStore;

const layer = (ind: number, ip: number, op: number) => nullLayer(ind, ip, op, [10, 20, 0]);
const open = (layers: unknown[], op = 120) => openDocument(store, layers, { op, name: "P" });
const layerValue = (id: number) =>
  store.query("layer", { id }).layer as Record<string, unknown> & { ip: number; op: number };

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

  // A label drag commits every move inside a drag interaction: each drag is one step,
  // however long it pauses, and two drags of one field right after each other are two.
  it.each([
    // pause between moves (ms), drags, steps
    [16, 1, 1],
    [2000, 1, 1],
    [16, 2, 2],
    [16, 3, 3],
  ])("label drags with %i ms pauses: %i drags are %i steps", (pause, drags, stepsAdded) => {
    open([layer(1, 0, 120)]);
    store.act("selectLayer", { id: 1 });
    let now = 6_000_000;
    store.act("setClock", { now });
    const steps = store.state.value.undoSteps;
    let v = 0;
    for (let d = 0; d < drags; d++) {
      store.act("beginInteraction", { kind: "drag" });
      for (let m = 0; m < 3; m++) {
        now += pause;
        store.act("setClock", { now });
        store.act("updateProp", { key: "r", component: 0, value: ++v });
      }
      store.act("endInteraction", {});
      now += 50;
      store.act("setClock", { now });
    }
    expect(store.state.value.undoSteps).toBe(steps + stepsAdded);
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

describe("text size and line spacing", () => {
  const text = (lh?: number) => textLayer(56, lh === undefined ? {} : { lh });
  const doc = () => (layerValue(1) as unknown as { t: { d: { k: { s: { s: number; lh: number } }[] } } }).t.d.k[0].s;
  const size = (value: number) => store.act("setTextField", { field: "size", value });

  it("keeps the line height's ratio: 56 to 28 turns 67 into 34, and 56 to 2 and back gives 67 again", () => {
    open([text(67)]);
    store.act("selectLayer", { id: 1 });
    size(28);
    expect(doc()).toMatchObject({ s: 28, lh: 34 });
    open([text(67)]);
    store.act("selectLayer", { id: 1 });
    size(2);
    expect(doc().lh).toBeCloseTo(2.39, 2);
    size(56);
    expect(doc()).toMatchObject({ s: 56, lh: 67 });
  });

  it("uses a ratio of 1.2 without a line height and ignores sizes outside 0..1000", () => {
    open([text()]);
    store.act("selectLayer", { id: 1 });
    size(40);
    expect(doc()).toMatchObject({ s: 40, lh: 48 });
    expect(size(0).ignored).toBe(true);
    expect(size(1001).ignored).toBe(true);
    expect(store.act("setTextField", { field: "lineHeight", value: 2001 }).ignored).toBe(true);
    store.act("setTextField", { field: "lineHeight", value: 60 });
    expect(doc().lh).toBe(60);
  });
});

describe("text spacing, alignment and colour", () => {
  const text = (extra: Record<string, unknown>) => textLayer(40, extra);
  const doc = () => (layerValue(1) as unknown as { t: { d: { k: { s: Record<string, unknown> }[] } } }).t.d.k[0].s;
  const panel = () => store.query("propertyPanel").layer!.text!;

  it("reads letter spacing from ls, else from tr in thousandths of the size, and writes it back the same way", () => {
    open([text({ tr: 50 })]);
    store.act("selectLayer", { id: 1 });
    expect(panel().letterSpacing.value).toBe(2); // 50 / 1000 x 40
    store.act("setTextField", { field: "letterSpacing", value: 4 });
    expect(doc()).toMatchObject({ tr: 100 });
    expect(doc().ls).toBeUndefined();
    open([text({ ls: 3 })]);
    store.act("selectLayer", { id: 1 });
    store.act("setTextField", { field: "letterSpacing", value: 6 });
    expect(doc()).toMatchObject({ ls: 6 });
  });

  it("sets the alignment and the fill colour", () => {
    open([text({})]);
    store.act("selectLayer", { id: 1 });
    store.act("setTextField", { field: "align", value: 2 });
    store.act("setTextField", { field: "color", text: "#ff0000" });
    expect(doc()).toMatchObject({ j: 2, fc: [1, 0, 0] });
    expect(panel()).toMatchObject({ align: 2, color: "#ff0000" });
  });
});

describe("time remapping", () => {
  const precomp = (st: number) => ({
    ddd: 0,
    ind: 1,
    ty: 0,
    nm: "P",
    refId: "comp_1",
    sr: 1,
    ip: 0,
    op: 120,
    st,
    bm: 0,
    w: 100,
    h: 100,
    ks: {
      o: { a: 0, k: 100 },
      r: { a: 0, k: 0 },
      a: { a: 0, k: [0, 0, 0] },
      s: { a: 0, k: [100, 100, 100] },
      p: { a: 0, k: [50, 50, 0] },
    },
  });
  function openPrecomp(st: number) {
    const inner = { id: "comp_1", nm: "Inner", fr: 30, w: 100, h: 100, ip: 0, op: 120, layers: [layer(1, 0, 120)] };
    const doc = {
      v: "5.7.0",
      nm: "R",
      fr: 30,
      ip: 0,
      op: 120,
      w: 100,
      h: 100,
      ddd: 0,
      assets: [inner],
      layers: [precomp(st)],
    };
    store.act("openDocumentText", { id: `r${Math.random()}`, text: JSON.stringify(doc) });
    store.act("selectLayer", { id: 1 });
  }

  it.each([
    [0, 60, 2],
    [-30, 60, 3], // the layer shows inner frame 90 at frame 60
    [15, 60, 1.5],
  ])("with st %i, enabling at frame %i keeps the inner frame: %i s", (st, frame, seconds) => {
    openPrecomp(st);
    store.act("setFrame", { frame });
    store.act("setTimeRemap", { enabled: true });
    expect(layerValue(1).tm).toEqual({ a: 0, k: seconds });
    expect(store.query("propertyPanel").layer!.precomp).toMatchObject({ remap: true, seconds: { value: seconds } });
    store.act("setTimeRemap", { enabled: false });
    expect(layerValue(1).tm).toBeUndefined();
  });

  it("writes seconds of at least 0 at the current frame", () => {
    openPrecomp(0);
    store.act("setTimeRemapSeconds", { value: 1.25 });
    expect(layerValue(1).tm).toEqual({ a: 0, k: 1.25 });
    expect(store.act("setTimeRemapSeconds", { value: -1 }).ignored).toBe(true);
    store.act("toggleTimeRemapKey", {});
    expect((layerValue(1).tm as { a: number }).a).toBe(1);
  });
});

describe("track matte", () => {
  it("lists the layers that may be the source, keeps the mode when choosing one, and reports a missing source", () => {
    const solid = (ind: number) => ({ ...layer(ind, 0, 120), ty: 1, sc: "#ff0000", sw: 100, sh: 100 });
    const matted = { ...solid(3), tt: 1, tp: 99 };
    open([solid(1), { ...layer(4, 0, 120) }, solid(2), matted]); // a null layer cannot be a matte
    store.act("selectLayer", { id: 3 });
    let matte = store.query("propertyPanel").layer!.matte;
    expect(matte).toMatchObject({ mode: 1, source: null, missing: 99 });
    expect(store.query("matteCandidates").map((c) => c.id)).toEqual([1, 2]);
    store.act("setLayerMatte", { mode: 2, source: 1 });
    matte = store.query("propertyPanel").layer!.matte;
    store.act("setLayerMatte", { mode: matte.mode || 1, source: 2 }); // what choosing a source sends
    matte = store.query("propertyPanel").layer!.matte;
    expect(matte).toMatchObject({ mode: 2, source: 2, missing: null });
    store.act("setLayerMatte", { mode: 0 });
    expect(store.query("propertyPanel").layer!.matte).toMatchObject({ mode: 0, source: null });
  });

  it("keeps the candidate list's key while layers only move, and changes it with a name", () => {
    const solid = (ind: number) => ({ ...layer(ind, 0, 120), ty: 1, sc: "#ff0000", sw: 100, sh: 100 });
    open([solid(1), solid(2), solid(3)]);
    store.act("selectLayer", { id: 3 });
    const key = () => store.query("propertyPanel").layer!.matte.candidatesKey;
    const before = key();
    store.act("nudgeSelection", { delta: { x: 5, y: 0 } });
    store.act("selectLayer", { id: 1 });
    store.act("nudgeSelection", { delta: { x: 0, y: 5 } });
    store.act("selectLayer", { id: 3 });
    expect(key()).toBe(before);
    store.act("renameLayer", { id: 2, name: "Renamed" });
    expect(key()).not.toBe(before);
    expect(store.query("matteCandidates").map((c) => c.name)).toContain("Renamed");
  });
});

describe("geometry", () => {
  const rect = (w: number, h: number, r: number) =>
    shapeLayer(
      [
        { ty: "rc", d: 1, s: { a: 0, k: [w, h] }, p: { a: 0, k: [0, 0] }, r: { a: 0, k: r } },
        { ty: "fl", c: { a: 0, k: [1, 0, 0, 1] }, o: { a: 0, k: 100 } },
      ],
      layer(1, 0, 120),
    );
  const star = () =>
    shapeLayer(
      [
        {
          ty: "sr",
          sy: 1,
          d: 1,
          pt: { a: 0, k: 5 },
          p: { a: 0, k: [0, 0] },
          r: { a: 0, k: 0 },
          or: { a: 0, k: 50 },
          ir: { a: 0, k: 20 },
          os: { a: 0, k: 0 },
          is: { a: 0, k: 0 },
        },
      ],
      layer(1, 0, 120),
    );
  const geometry = () => store.query("propertyPanel").layer!.geometry!;
  const set = (field: "width" | "height" | "radius" | "points" | "outer" | "inner", value: number) =>
    store.act("setShapeGeometry", { field, value });

  it("clamps a corner radius to half the smaller side, also when the size shrinks", () => {
    open([rect(200, 100, 0)]);
    store.act("selectLayer", { id: 1 });
    set("radius", 500);
    expect(geometry().radius!.value).toBe(50);
    set("height", 40.456);
    expect(geometry()).toMatchObject({ height: { value: 40.456, text: "40.46" }, radius: { value: 20.228 } });
    set("radius", -3);
    expect(geometry().radius!.value).toBe(0);
  });

  it.each([
    ["points", 2.4, "points", 3],
    ["points", 7.6, "points", 8],
    ["points", 500, "points", 100],
    ["outer", 0.2, "outer", 1],
    ["inner", 80, "inner", 50],
    ["inner", -1, "inner", 0],
  ] as const)("a star's %s of %d becomes %s %d", (field, value, read, want) => {
    open([star()]);
    store.act("selectLayer", { id: 1 });
    set(field, value);
    expect(geometry()[read]!.value).toBe(want);
  });

  it("keys a geometry property at the current frame through its path", () => {
    open([rect(200, 100, 0)]);
    store.act("selectLayer", { id: 1 });
    store.act("setFrame", { frame: 12 });
    const path = geometry().width!.path;
    expect(store.act("togglePropertyKey", { path }).enabled).toBe(true);
    expect(geometry().width).toMatchObject({ animated: true, keyed: true });
    expect(store.act("togglePropertyKey", { path }).enabled).toBe(false);
  });
});

describe("appearance", () => {
  const shape = () =>
    shapeLayer(
      [
        { ty: "el", d: 1, s: { a: 0, k: [50, 50] }, p: { a: 0, k: [0, 0] } },
        { ty: "fl", c: { a: 0, k: [1, 0, 0, 1] }, o: { a: 0, k: 100 } },
      ],
      layer(1, 0, 120),
    );
  const look = () => store.query("propertyPanel").layer!.appearance!;
  const paint = (p: "fill" | "stroke", field: "color" | "opacity" | "width", value: number | string) =>
    store.act(
      "setShapePaint",
      typeof value === "string" ? { paint: p, field, color: value } : { paint: p, field, value },
    );

  it("writes the colour, folds a colour's alpha into the opacity, and clamps opacity and width", () => {
    open([shape()]);
    store.act("selectLayer", { id: 1 });
    paint("fill", "color", "#00ff80");
    expect(look().fill).toMatchObject({ kind: "solid", color: "#00ff80" });
    paint("fill", "color", "#0000ff80");
    expect(look().fill).toMatchObject({ color: "#0000ff", opacity: { value: 50.2 } });
    paint("fill", "opacity", 140);
    expect(look().fill!.opacity.value).toBe(100);
    expect(look().stroke).toBeNull();
    store.act("setShapePaintPresent", { paint: "stroke", present: true });
    paint("stroke", "width", -4);
    expect(look().stroke!.width!.value).toBe(0);
    paint("stroke", "width", 2.5);
    expect(look().stroke!.width!.value).toBe(2.5);
    store.act("setShapePaintPresent", { paint: "fill", present: false });
    expect(look().fill).toBeNull();
    expect(store.query("propertyPanel").layer!.geometry).not.toBeNull(); // still an editable shape
  });
});

describe("trim paths and repeaters", () => {
  const shape = () =>
    shapeLayer(
      [
        { ty: "el", d: 1, s: { a: 0, k: [50, 50] }, p: { a: 0, k: [0, 0] } },
        { ty: "st", c: { a: 0, k: [1, 0, 0, 1] }, o: { a: 0, k: 100 }, w: { a: 0, k: 2 } },
      ],
      layer(1, 0, 120),
    );
  const effects = () => store.query("propertyPanel").layer!.shapeEffects!;

  it("adds trim paths and a repeater, clamps their values and removes them", () => {
    open([shape()]);
    store.act("selectLayer", { id: 1 });
    const trim = store.act("addShapeEffect", { kind: "trim" }).path!;
    store.act("addShapeEffect", { kind: "repeater" });
    expect(
      effects()
        .map((e) => e.kind)
        .sort(),
    ).toEqual(["repeater", "trim"]);
    store.act("setShapeEffectValue", { path: `${trim}.e`, value: 140 });
    store.act("setShapeEffectValue", { path: `${trim}.s`, value: -5 });
    const t = effects().find((e) => e.kind === "trim")!;
    expect(Object.fromEntries(t.fields.map((f) => [f.field, f.value]))).toMatchObject({ s: 0, e: 100 });
    const rp = effects().find((e) => e.kind === "repeater")!;
    store.act("setShapeEffectValue", { path: `${rp.path}.c`, value: -2 });
    expect(
      effects()
        .find((e) => e.kind === "repeater")!
        .fields.find((f) => f.field === "c")!.value,
    ).toBe(0);
    store.act("removeShapeEffect", { path: effects().find((e) => e.kind === "trim")!.path });
    expect(effects().map((e) => e.kind)).toEqual(["repeater"]);
  });
});

describe("masks", () => {
  const masked = () => ({
    ...layer(1, 0, 120),
    ty: 1,
    sc: "#ff0000",
    sw: 100,
    sh: 100,
    masksProperties: [
      {
        nm: "Mask 1",
        mode: "a",
        inv: false,
        o: { a: 0, k: 100 },
        x: { a: 0, k: 0 },
        pt: {
          a: 0,
          k: {
            c: true,
            v: [
              [0, 0],
              [10, 0],
              [10, 10],
            ],
            i: [
              [0, 0],
              [0, 0],
              [0, 0],
            ],
            o: [
              [0, 0],
              [0, 0],
              [0, 0],
            ],
          },
        },
      },
    ],
  });
  const masks = () => store.query("propertyPanel").layer!.masks!;

  it("sets mode, invert, opacity (clamped) and expansion, then removes the mask", () => {
    open([masked()]);
    store.act("selectLayer", { id: 1 });
    store.act("setMaskField", { index: 0, field: "mode", mode: "s" });
    store.act("setMaskField", { index: 0, field: "inverted" });
    store.act("setMaskField", { index: 0, field: "opacity", value: 150 });
    store.act("setMaskField", { index: 0, field: "expansion", value: -4 });
    expect(masks().masks[0]).toMatchObject({
      mode: "s",
      inverted: true,
      opacity: { value: 100 },
      expansion: { value: -4 },
    });
    expect(masks().modes.map((m) => m.mode)).toContain("a");
    store.act("removeMask", { index: 0 });
    expect(masks().masks).toEqual([]);
  });
});

describe("layer effects", () => {
  const solid = () => ({ ...layer(1, 0, 120), ty: 1, sc: "#ff0000", sw: 100, sh: 100 });
  const effects = () => store.query("propertyPanel").layer!.effects!;

  it("adds a drop shadow, shows its opacity in percent and stores 50 % as 127.5, then removes it", () => {
    open([solid()]);
    store.act("selectLayer", { id: 1 });
    expect(effects().kinds.map((k) => k.kind)).toEqual(["dropShadow", "gaussianBlur", "fill", "tint"]);
    store.act("addEffect", { kind: "dropShadow" });
    const shadow = effects().effects[0];
    const opacity = shadow.parameters.find((p) => p.key === "opacity")!;
    const stored = () =>
      (layerValue(1) as unknown as { ef: { ef: { nm: string; v: { k: unknown } }[] }[] }).ef[0].ef.find(
        (p) => p.nm === "Opacity",
      )!.v.k;
    store.act("setEffectParameter", { index: shadow.index, key: "opacity", value: 20 });
    expect([stored()].flat()).toEqual([51]);
    store.act("setEffectParameter", { index: shadow.index, key: "opacity", value: 50 });
    expect([stored()].flat()).toEqual([127.5]);
    expect(effects().effects[0].parameters.find((p) => p.key === opacity.key)!).toMatchObject({
      value: 50,
      unit: "%",
      step: 1,
    });
    store.act("setEffectParameter", { index: shadow.index, key: opacity.key, value: 500 });
    expect(effects().effects[0].parameters.find((p) => p.key === opacity.key)!.value).toBe(100);
    store.act("removeEffect", { index: shadow.index });
    expect(effects().effects).toEqual([]);
  });
});
