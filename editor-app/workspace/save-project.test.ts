// Saving the active project through a dialog, with the real engine behind the store.
import { beforeEach, describe, expect, it } from "vitest";
import { EngineStore } from "../engine";
import { createEngineForNode } from "../engine/node";
import { saveProject } from "./save-project";

let store: EngineStore;

beforeEach(async () => {
  store = new EngineStore(await createEngineForNode());
  store.act("newProject", { id: "p", name: "Logo Bounce" });
});

describe("saveProject", () => {
  it("flushes drafts, then writes the clean Lottie JSON under the project's file name", async () => {
    const order: string[] = [];
    let written: { suggestedName: string; contents: string | Uint8Array } | undefined;
    const outcome = await saveProject(store, {
      available: () => true,
      flushDrafts: async () => order.push("flush"),
      save: async (options) => {
        order.push("save");
        written = options;
        return { saved: true, name: "chosen.json" };
      },
    });
    expect(outcome).toBe("saved");
    expect(order).toEqual(["flush", "save"]);
    expect(written?.suggestedName).toMatch(/\.json$/);
    expect(JSON.parse(written?.contents as string)).toMatchObject({ nm: "Logo Bounce", layers: [] });
    expect(store.state.value.notice).toEqual({ key: "已保存 {0}", args: ["chosen.json"] });
  });

  it.each([
    ["cancelled", async () => ({ saved: false }), { key: "已取消保存", args: [] }, []],
    [
      "failed",
      async () => Promise.reject(new Error("Could not save a.json: disk full.")),
      { key: "保存失败：{0}", args: ["Could not save a.json: disk full."] },
      ["保存失败：{0}"],
    ],
  ] as const)("reports a %s save", async (outcome, save, notice, alerts) => {
    const alerted: string[] = [];
    expect(await saveProject(store, { available: () => true, save, alert: (key) => alerted.push(key) })).toBe(outcome);
    expect(store.state.value.notice).toEqual(notice);
    expect(alerted).toEqual(alerts);
  });

  it("says so where no dialog can be shown", async () => {
    expect(await saveProject(store, { available: () => false })).toBe("unavailable");
    expect(store.state.value.notice?.key).toMatch(/^当前浏览器不支持选择保存位置/);
  });
});
