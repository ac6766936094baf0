// The export dispatch with the real engine: JSON of the whole document or of the selection
// (matte source included), the running export recorded in the store and a second export
// refused while one runs, and the flag cleared afterwards even when the export fails.
import { beforeAll, describe, expect, it } from "vitest";
import { createEngineForNode } from "../../engine/node";
import { EngineStore } from "../../engine/store";
import { ExportError } from "./export-error";
import { runExport, type ExportOptions } from "./run-export";

const shape = (ind: number, nm: string, extra: Record<string, unknown> = {}) => ({
  ddd: 0,
  ind,
  ty: 4,
  nm,
  ip: 0,
  op: 30,
  st: 0,
  sr: 1,
  ks: {
    o: { a: 0, k: 100 },
    r: { a: 0, k: 0 },
    p: { a: 0, k: [50, 50, 0] },
    a: { a: 0, k: [0, 0, 0] },
    s: { a: 0, k: [100, 100, 100] },
  },
  shapes: [],
  ...extra,
});
const DOC = {
  v: "5.7.0",
  nm: "Dispatch",
  fr: 30,
  ip: 0,
  op: 30,
  w: 100,
  h: 100,
  ddd: 0,
  assets: [],
  layers: [shape(1, "matte", { td: 1 }), shape(2, "matted", { tt: 1 }), shape(3, "other")],
};
const base: ExportOptions = {
  format: "json",
  width: 100,
  height: 100,
  fps: 30,
  from: 0,
  to: 29,
  transparent: false,
  background: "#f4f1eb",
  loop: true,
  scope: "all",
};

describe("runExport", () => {
  let store: EngineStore;
  beforeAll(async () => {
    store = new EngineStore(await createEngineForNode());
    store.act("openDocumentText", { id: "dispatch", text: JSON.stringify(DOC) });
  });

  it.each([
    ["the whole document", {}, ["matte", "matted", "other"]],
    ["the selection with its matte source", { scope: "selection", selection: [2] }, ["matte", "matted"]],
    ["an empty selection as the whole document", { scope: "selection", selection: [] }, ["matte", "matted", "other"]],
  ] as const)("JSON of %s", async (_, options, names) => {
    const { blob, name } = await runExport(store, { ...base, ...options } as ExportOptions);
    expect(name).toBe("Dispatch.json");
    expect(blob.type).toBe("application/json");
    const written = JSON.parse(await blob.text()) as { layers: { nm: string }[] };
    expect(written.layers.map((l) => l.nm)).toEqual(names);
    expect(store.query("state").exporting).toBe("");
  });

  it("refuses a second export while one runs and clears the flag when the first fails", async () => {
    // Without a page the rendered formats fail when they start their renderer.
    const first = runExport(store, { ...base, format: "png" });
    expect(store.query("state").exporting).toBe("png");
    await expect(runExport(store, base)).rejects.toThrow(new ExportError("已有导出任务在进行"));
    await expect(first).rejects.toThrow();
    expect(store.query("state").exporting).toBe("");
    await expect(runExport(store, base)).resolves.toMatchObject({ name: "Dispatch.json" });
  });
});
