// The workspace's agent tools over the real engine store: the editor handle republished as the
// store changes, the restart check reading it, and the registration's life with the mount.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { FakeHost } from "../agent/testing/fake-host";
import { StandInEngine } from "../agent/testing/stand-in-engine";
import { EngineStore } from "../engine";
import { createEngineForNode } from "../engine/node";
import { WARN_NO_TOOLS, mountAgentTools } from "./agent-tools";

let store: EngineStore;
let host: FakeHost;
let flushes: number;
const flushWorkspace = async () => {
  flushes++;
  return true;
};
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

beforeEach(async () => {
  store = new EngineStore(await createEngineForNode());
  host = new FakeHost();
  flushes = 0;
});
afterEach(() => vi.restoreAllMocks());

describe("the workspace's agent tools", () => {
  test("register on mount and unregister on close, with the editor handle withdrawn", async () => {
    const agent = mountAgentTools(store, { flushWorkspace, host, engine: new StandInEngine() })!;
    await settle();
    expect(host.sent("register_editor")[0]!.args.tools).toBe(agent.toolkit.tools);
    expect(agent.toolkit.context.getEditor()).not.toBeNull();
    agent.close();
    await settle();
    expect(host.sent("unregister_editor")).toHaveLength(1);
    expect(agent.toolkit.context.getEditor()).toBeNull();
    // Closed: the store's changes are no longer published.
    store.act("setEditorFlags", { modalOpen: true });
    expect(agent.toolkit.context.getEditor()).toBeNull();
  });

  test("each change of the store republishes the handle, and the restart check reads it", async () => {
    const agent = mountAgentTools(store, { flushWorkspace, host, engine: new StandInEngine() })!;
    const { toolkit } = agent;
    const first = toolkit.context.getEditor();
    const republished = toolkit.context.waitForEditor((h) => h.modalOpen);
    store.act("setEditorFlags", { modalOpen: true });
    expect(await republished).not.toBe(first);
    expect(await toolkit.prepareForRestart()).toBe(false);

    store.act("setEditorFlags", { modalOpen: false, exporting: "gif" });
    expect(toolkit.context.getEditor()!.state.exporting).toBe("gif");
    expect(await toolkit.prepareForRestart()).toBe(false);

    store.act("setEditorFlags", { exporting: "" });
    store.act("beginInteraction", { kind: "drag" });
    expect(toolkit.context.getEditor()!.state.hasPendingInteraction()).toBe(true);
    expect(await toolkit.prepareForRestart()).toBe(false);
    expect(flushes).toBe(0);

    store.act("endInteraction", {});
    expect(await toolkit.prepareForRestart()).toBe(true);
    expect(flushes).toBe(1);
    agent.close();
  });

  test("an engine without a tool catalogue leaves the workspace without agent tools", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const broken = { query: () => null, act: () => null };
    expect(mountAgentTools(store, { flushWorkspace, host, engine: broken })).toBeNull();
    expect(warn).toHaveBeenCalledWith(WARN_NO_TOOLS, expect.any(Error));
    expect(host.invocations).toEqual([]);
  });
});

// The real catalogue and calls, through the store's own tool commands.
const engineHasTools = await createEngineForNode().then((engine) => {
  try {
    engine.call("agentTools", "{}");
    return true;
  } catch {
    return false;
  }
});
// Skipped, with the reason in its name, on an engine built without its tool commands.
describe.skipIf(!engineHasTools)("over the engine's own tools (needs an engine with its tool catalogue)", () => {
  test("the host is given the engine's catalogue, and a call runs in the store", async () => {
    const agent = mountAgentTools(store, { flushWorkspace, host })!;
    const tools = host.sent("register_editor")[0]!.args.tools as Array<{ name: string }>;
    expect(tools).toHaveLength(76);
    expect(tools[0]!.name).toBe("get_motion_design_skill");
    expect(tools.at(-1)!.name).toBe("edit_history");

    host.push({ type: "call", id: "c1", name: "get_editor_state", input: { extra: 1 } });
    host.push({ type: "call", id: "c2", name: "get_editor_state" });
    await settle();
    const [refused, state] = host.finished();
    expect(refused).toEqual({
      id: "c1",
      result: { ok: false, error: { code: "INVALID_INPUT", message: "input.extra is not a supported parameter." } },
    });
    expect(state).toMatchObject({ id: "c2", result: { ok: true } });
    agent.close();
  });
});
