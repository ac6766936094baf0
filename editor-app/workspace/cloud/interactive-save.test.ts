import { describe, expect, it } from "vitest";
import { CloudClient, type ListCacheRecord } from "./cached-client";
import type { WorkspaceDocument } from "./cloud-workspace";
import { CloudSaver, NOTICE, type CloudSaveUi, type TargetChoice } from "./interactive-save";
import { openCloudDocument } from "./open-document";
import { createProjectApi, type CloudProjectMeta } from "./project-api";
import { accountOver, fakeService, plainWorkspace } from "./testing";

function setUp(
  docs: WorkspaceDocument[],
  answers: { target?: (matches: CloudProjectMeta[]) => TargetChoice; conflict?: "copy" | null } = {},
) {
  const clock = { now: Date.UTC(2026, 0, 1) };
  const service = fakeService(clock);
  let record: ListCacheRecord | undefined;
  const client = new CloudClient(
    createProjectApi(accountOver(service)),
    { read: async () => record, write: async (r) => void (record = r), scopeIsCurrent: () => true },
    () => clock.now,
  );
  const workspace = plainWorkspace(docs);
  const seen = {
    notices: [] as string[],
    choosers: [] as CloudProjectMeta[][],
    conflicts: [] as CloudProjectMeta[],
    saving: [] as boolean[],
  };
  const ui: CloudSaveUi = {
    async chooseTarget({ matches }) {
      seen.choosers.push(matches);
      return answers.target?.(matches) ?? null;
    },
    async resolveConflict({ remote }) {
      seen.conflicts.push(remote);
      return answers.conflict ?? null;
    },
    notice: (key, args = []) => seen.notices.push([key, ...args].join(" ")),
    setSaving: (saving) => seen.saving.push(saving),
  };
  // No wait for the minimum saving time in tests.
  let t = 0;
  const saver = new CloudSaver(client, workspace, ui, () => (t += 1000));
  const puts = () => service.requests.filter((r) => r.startsWith("PUT "));
  return { service, client, workspace, saver, seen, puts };
}

const doc = (id: string, name: string, extra: Partial<WorkspaceDocument> = {}): WorkspaceDocument => ({
  id,
  name,
  project: { v: "5.7.0", nm: name, w: 100, h: 100, fr: 30, ip: 0, op: 30, layers: [] },
  stageBg: "paper",
  ...extra,
});

describe("saving to the cloud", () => {
  it("saves an unlinked project under its own id, links it, and then only confirms while it is clean", async () => {
    const local = doc("d1", "Logo");
    const { saver, workspace, seen, puts } = setUp([local]);
    await saver.save("d1", "save");
    expect(puts()).toEqual(["PUT /projects/d1"]);
    expect(workspace.links).toEqual([
      {
        id: "d1",
        link: { id: "d1", version: 1, updatedAt: expect.any(String) },
        saved: { id: "d1", project: local.project, stageBg: "paper" },
      },
    ]);
    expect(seen.notices).toEqual([NOTICE.saved]);
    expect(seen.saving).toEqual([true, false]);

    await saver.save("d1", "save");
    expect(puts()).toHaveLength(1);
    expect(seen.notices).toEqual([NOTICE.saved, NOTICE.saved]);
  });

  it("asks for a target when the cloud holds a project of the same name, compared trimmed, NFC and case-folded", async () => {
    const { saver, service, seen, puts, workspace } = setUp([doc("d2", "Cafe\u0301 Logo")], {
      target: (matches) => ({ kind: "target", project: matches[0]! }),
    });
    service.projects.set("other", {
      id: "other",
      name: " café logo ",
      version: 4,
      updatedAt: "2025-05-01T00:00:00.000Z",
      document: {},
    });
    await saver.save("d2", "save");
    expect(seen.choosers.map((m) => m.map((p) => p.id))).toEqual([["other"]]);
    // The chosen project is updated at its version, never created anew.
    expect(puts()).toEqual(["PUT /projects/other"]);
    expect(workspace.links[0]?.link).toMatchObject({ id: "other", version: 5 });
  });

  it("offers a copy on a conflict, and saving the copy leaves the newer cloud version alone", async () => {
    const local = doc("d3", "Poster", { cloud: { id: "d3", version: 1, updatedAt: "", dirty: true } });
    const { saver, service, seen, puts, workspace } = setUp([local], { conflict: "copy" });
    service.projects.set("d3", {
      id: "d3",
      name: "Poster",
      version: 2,
      updatedAt: "2026-01-01T00:00:00.000Z",
      document: { elsewhere: true },
    });
    await saver.save("d3", "save");
    expect(seen.conflicts.map((r) => [r.id, r.version])).toEqual([["d3", 2]]);
    expect(puts()).toHaveLength(2);
    const copyId = puts()[1]!.slice("PUT /projects/".length);
    expect(copyId).toMatch(/^[0-9a-f-]{36}$/);
    expect(service.projects.get("d3")?.document).toEqual({ elsewhere: true });
    expect(workspace.links.map((l) => l.link.id)).toEqual([copyId]);
    expect(seen.notices).toEqual([NOTICE.savedCopy]);
  });

  it("cancelling the conflict dialog changes nothing", async () => {
    const local = doc("d4", "Poster", { cloud: { id: "d4", version: 1, updatedAt: "", dirty: true } });
    const { saver, service, workspace, seen } = setUp([local], { conflict: null });
    service.projects.set("d4", {
      id: "d4",
      name: "Poster",
      version: 3,
      updatedAt: "2026-01-01T00:00:00.000Z",
      document: {},
    });
    await saver.save("d4", "save");
    expect(workspace.links).toEqual([]);
    expect(local.cloud).toEqual({ id: "d4", version: 1, updatedAt: "", dirty: true });
    expect(seen.notices).toEqual([]);
  });

  it.each([
    {
      name: "a snapshot one byte over 2,000,000 is refused before any request",
      over: 1,
      fail: undefined,
      notice: "单个云端项目不能超过 {0} KB 2000",
    },
    {
      name: "the service's 413 limit is shown",
      over: -1000,
      fail: { status: 413, body: { limit: 1_500_000 } },
      notice: "单个云端项目不能超过 {0} KB 1500",
    },
    { name: "a server failure is a failed save", over: -1000, fail: { status: 500, body: {} }, notice: NOTICE.failed },
  ])("$name", async ({ over, fail, notice }) => {
    const local = doc("d5", "Big");
    const { saver, service, seen, puts, workspace } = setUp([local]);
    const sized = (pad: string) =>
      JSON.stringify({
        name: "Big",
        document: { id: "d5", project: { ...(local.project as object), pad }, stageBg: "paper" },
      });
    const base = new TextEncoder().encode(sized("")).length;
    (local.project as { pad?: string }).pad = "x".repeat(2_000_000 - base + over);
    expect(new TextEncoder().encode(sized((local.project as { pad: string }).pad)).length).toBe(2_000_000 + over);
    if (fail) service.failNext(fail.status, {}, fail.body);
    await saver.save("d5", "copy");
    expect(puts()).toHaveLength(fail ? 1 : 0);
    expect(seen.notices).toEqual([notice]);
    expect(workspace.links).toEqual([]);
  });

  it("says when the workspace could not be written after the cloud confirmed", async () => {
    const { saver, workspace, seen } = setUp([doc("d6", "Note")]);
    workspace.writable = false;
    await saver.save("d6", "save");
    expect(seen.notices).toEqual([NOTICE.storageFull]);
  });

  it("offers to save as new when the linked cloud project was deleted", async () => {
    const local = doc("d9", "Gone", { cloud: { id: "gone", version: 3, updatedAt: "", dirty: true } });
    const { saver, service, seen, workspace } = setUp([local], { target: () => ({ kind: "copy" }) });
    service.failNext(404, {}, { error: "not_found" });
    await saver.save("d9", "save");
    expect(seen.choosers).toEqual([[]]);
    expect(workspace.links.map((l) => l.link.version)).toEqual([1]);
    expect(seen.notices).toEqual([NOTICE.savedCopy]);
  });

  it("choose without matches says so and uploads nothing", async () => {
    const { saver, seen, puts } = setUp([doc("d7", "Alone")]);
    await saver.save("d7", "choose");
    expect(seen.notices).toEqual([NOTICE.noMatches]);
    expect(puts()).toEqual([]);
  });
});

describe("opening a cloud project", () => {
  it("keeps a dirty local copy without a request, and downloads otherwise", async () => {
    const dirty = doc("d8", "Mine", { cloud: { id: "c8", version: 1, updatedAt: "", dirty: true } });
    const { client, workspace, service } = setUp([dirty]);
    expect(await openCloudDocument(client, workspace, "c8")).toEqual({ doc: dirty, source: "local" });
    expect(service.requests).toEqual([]);

    service.projects.set("c9", {
      id: "c9",
      name: "Theirs",
      version: 7,
      updatedAt: "2026-02-02T00:00:00.000Z",
      document: { id: "d9", project: { nm: "Theirs" }, stageBg: "dark" },
    });
    const opened = await openCloudDocument(client, workspace, "c9");
    expect(opened).toEqual({
      doc: {
        id: "d9",
        name: "Theirs",
        project: { nm: "Theirs" },
        stageBg: "dark",
        cloud: { id: "c9", version: 7, updatedAt: "2026-02-02T00:00:00.000Z" },
      },
      source: "cloud",
    });
  });

  it("falls back to the local copy on a network or server failure and says so; a missing project is an error", async () => {
    const linked = doc("d10", "Kept", { cloud: { id: "c10", version: 1, updatedAt: "" } });
    const { client, workspace, service } = setUp([linked]);
    service.failNext(502);
    expect(await openCloudDocument(client, workspace, "c10", { knownVersion: 2 })).toMatchObject({
      doc: linked,
      source: "local-after-failure",
    });
    await expect(openCloudDocument(client, workspace, "c10", { knownVersion: 2 })).rejects.toMatchObject({
      status: 404,
    });
  });
});
