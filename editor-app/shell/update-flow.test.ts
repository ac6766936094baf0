import { describe, expect, it, vi } from "vitest";
import { UpdateFlow, type RestartAnswer, type UpdatePhase } from "./update-flow";
import type { DownloadEvent, UpdateHandle, UpdaterHost } from "./updater";

const UPDATE: UpdateHandle = {
  rid: 1,
  currentVersion: "0.1.5",
  version: "0.1.6",
  date: "2026-12-20T18:00:00Z",
  body: "Faster export",
  rawJson: {},
};

/** An updater that keeps its handles the way the host does and records what was asked. */
class FakeUpdater implements UpdaterHost {
  calls: string[] = [];
  open = new Set<number>();
  events: DownloadEvent[] = [
    { event: "Started", data: { contentLength: 1000 } },
    { event: "Progress", data: { chunkLength: 400 } },
    { event: "Progress", data: { chunkLength: 400 } },
    { event: "Progress", data: { chunkLength: 400 } },
    { event: "Finished" },
  ];
  update: UpdateHandle | null = UPDATE;
  failInstall = false;
  failRestart = false;
  checkGate: Promise<void> = Promise.resolve();
  seen: number[] = [];
  #next = 10;
  async check() {
    this.calls.push("check");
    await this.checkGate;
    if (this.update) this.open.add(this.update.rid);
    return this.update;
  }
  async download(_update: UpdateHandle, onEvent: (event: DownloadEvent) => void) {
    this.calls.push("download");
    for (const event of this.events) onEvent(event);
    const rid = this.#next++;
    this.open.add(rid);
    return rid;
  }
  async install() {
    this.calls.push("install");
    if (this.failInstall) throw new Error("disk full");
  }
  async close(rid: number) {
    this.calls.push(`close ${rid}`);
    this.open.delete(rid);
  }
  async restart() {
    this.calls.push("restart");
    if (this.failRestart) throw new Error("cannot start");
  }
}

function flowWith(answers: RestartAnswer[] = [true]) {
  const host = new FakeUpdater();
  const prepare = vi.fn(async () => answers.shift() ?? true);
  const flow = new UpdateFlow(host, prepare);
  const progress: number[] = [];
  flow.subscribe((s) => {
    if (s.phase === "downloading" && s.progress !== null) progress.push(s.progress);
  });
  return { host, flow, prepare, progress };
}

describe("the updates flow", () => {
  it("checks, downloads with progress capped at 100, installs, releases the bytes and restarts", async () => {
    const { host, flow, progress } = flowWith();
    await flow.check();
    expect(flow.state.phase).toBe("available");
    await flow.installAndRestart();
    expect(progress).toEqual([40, 80, 100]);
    expect(host.calls).toEqual(["check", "download", "install", "close 10", "restart"]);
    expect(host.open).toEqual(new Set([1]));
    expect(flow.state.busy).toBe(true); // the process is going; nothing more may start
    flow.unmount();
    expect(host.open.size).toBe(0);
  });

  it("leaves the bar indeterminate without a total and still completes", async () => {
    const { host, flow, progress } = flowWith();
    host.events = [
      { event: "Started", data: {} },
      { event: "Progress", data: { chunkLength: 5 } },
      { event: "Finished" },
    ];
    await flow.check();
    await flow.installAndRestart();
    expect(progress).toEqual([]);
    expect(host.calls).toContain("restart");
  });

  it.each<[string, RestartAnswer, string]>([
    ["an open dialog or edit", false, "save"],
    ["agent calls that did not finish", "agent-busy", "agent"],
  ])("a refused restart (%s) keeps the package and resumes without downloading again", async (_what, answer, error) => {
    const { host, flow } = flowWith([answer, true]);
    await flow.check();
    await flow.installAndRestart();
    expect(flow.state).toMatchObject({ phase: "ready" satisfies UpdatePhase, error, busy: false });
    expect(host.calls).not.toContain("install");
    await flow.installAndRestart();
    expect(host.calls.filter((c) => c === "download")).toHaveLength(1);
    expect(host.calls.slice(-3)).toEqual(["install", "close 10", "restart"]);
  });

  it("after a failed restart the next click only restarts", async () => {
    const { host, flow } = flowWith();
    host.failRestart = true;
    await flow.check();
    await flow.installAndRestart();
    expect(flow.state).toMatchObject({ phase: "installed", error: "install", busy: false });
    host.failRestart = false;
    await flow.installAndRestart();
    expect(host.calls.filter((c) => c === "install")).toHaveLength(1);
    expect(host.calls.filter((c) => c === "download")).toHaveLength(1);
    expect(host.calls.at(-1)).toBe("restart");
  });

  it("a failed install falls back to ready with the install alert", async () => {
    const { host, flow } = flowWith();
    host.failInstall = true;
    await flow.check();
    await flow.installAndRestart();
    expect(flow.state).toMatchObject({ phase: "ready", error: "install" });
    expect(host.open).toEqual(new Set([1, 10]));
  });

  it("no newer version is 'current'; a failed check is idle with the check alert", async () => {
    const { host, flow } = flowWith();
    host.update = null;
    await flow.check();
    expect(flow.state.phase).toBe("current");
    const failing = new UpdateFlow(
      { ...host, check: () => Promise.reject(new Error("offline")) } as unknown as UpdaterHost,
      async () => true,
    );
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await failing.check();
    expect(failing.state).toMatchObject({ phase: "idle", error: "check", busy: false });
    expect(warn).toHaveBeenCalledWith("Desktop update check failed", expect.any(Error));
    warn.mockRestore();
  });

  it("a second check while one runs, or once an update is known, does nothing", async () => {
    const { host, flow } = flowWith();
    let release = () => {};
    host.checkGate = new Promise((resolve) => (release = resolve));
    const first = flow.check();
    await flow.check();
    release();
    await first;
    await flow.check();
    expect(host.calls).toEqual(["check"]);
  });

  it("unmounting during a check releases the handle the check returns", async () => {
    const { host, flow } = flowWith();
    let release = () => {};
    host.checkGate = new Promise((resolve) => (release = resolve));
    const check = flow.check();
    flow.unmount();
    release();
    await check;
    await Promise.resolve();
    expect(host.calls).toEqual(["check", "close 1"]);
    expect(host.open.size).toBe(0);
  });
});
