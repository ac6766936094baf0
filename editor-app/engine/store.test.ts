// The typed facade over the real WebAssembly engine instance.
import { effect } from "@preact/signals";
import { beforeAll, describe, expect, it } from "vitest";
import { EngineError } from "./engine";
import { createEngineForNode } from "./node";
import { EngineStore } from "./store";

let store: EngineStore;

beforeAll(async () => {
  store = new EngineStore(await createEngineForNode());
});

describe("EngineStore", () => {
  it("opens a project and answers queries keyed by revision", () => {
    const opened = store.act("newProject", { id: "p1", name: "Bounce" });
    expect(opened).toMatchObject({ id: "p1", changed: true });
    expect(store.state.value).toMatchObject({ activeProjectId: "p1", compName: "Bounce", canUndo: false });
    // An unchanged revision gives the very same object back.
    expect(store.query("state")).toBe(store.query("state"));
  });

  it("re-runs a view only when its query's answer changed", () => {
    let runs = 0;
    const stop = effect(() => {
      void store.layers.value;
      runs += 1;
    });
    store.act("setTab", { tab: "animate" }); // state moved, the layer list did not
    store.act("setTab", { tab: "design" });
    stop();
    expect(runs).toBe(1);
  });

  it("reports a change that changes nothing, and structured errors", () => {
    const same = store.act("setTab", { tab: "design" });
    expect(same.changed).toBe(false);
    let error: unknown;
    try {
      store.act("changeLayer", { id: 99, edits: [{ path: ["nm"], value: "x" }] });
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(EngineError);
    expect(error).toMatchObject({ code: "LAYER_NOT_FOUND", message: "Layer 99 is not in the active composition." });
    expect(() => store.act("setTab", { tab: 3 } as never)).toThrow(/input.tab must contain 1–64 characters./);
  });
});
