import { describe, expect, it } from "vitest";
import { CloudClient, type ListCacheRecord, type ListCacheStorage } from "./cached-client";
import { createProjectApi } from "./project-api";
import { accountOver, fakeService } from "./testing";

function setUp(stored?: ListCacheRecord) {
  const clock = { now: Date.UTC(2026, 0, 1) };
  const service = fakeService(clock);
  const storage: ListCacheStorage & { record?: ListCacheRecord; current: boolean } = {
    record: stored,
    current: true,
    read: async () => storage.record,
    write: async (record) => {
      storage.record = record;
    },
    scopeIsCurrent: () => storage.current,
  };
  const client = new CloudClient(createProjectApi(accountOver(service)), storage, () => clock.now);
  const lists = () => service.requests.filter((r) => r === "GET /projects").length;
  const doc = (id: string) => ({ id, project: { nm: id }, stageBg: "paper" });
  return { clock, service, storage, client, lists, doc };
}

describe("the cached cloud project list", () => {
  it("serves a fresh list from the cache, refreshes when forced or stale, and keeps it across restarts", async () => {
    const { clock, service, storage, client, lists, doc } = setUp();
    await client.save({ id: "a", name: "Alpha", document: doc("a"), version: 0 });
    expect((await client.list()).map((p) => p.id)).toEqual(["a"]);
    await client.list();
    expect(lists()).toBe(1);
    await client.list(true);
    expect(lists()).toBe(2);
    clock.now += 120_000;
    await client.list();
    expect(lists()).toBe(3);
    expect(storage.record?.projects.map((p) => p.name)).toEqual(["Alpha"]);

    // A new client for the same account starts from the stored list without asking.
    const again = new CloudClient(createProjectApi(accountOver(service)), storage, () => clock.now);
    expect((await again.cachedList())?.projects.map((p) => p.id)).toEqual(["a"]);
    expect((await again.list()).map((p) => p.id)).toEqual(["a"]);
    expect(lists()).toBe(3);
  });

  it.each([
    { status: 429, headers: { "retry-after": "30" }, windowMs: 30_000 },
    { status: 429, headers: {}, windowMs: 60_000 },
    { status: 503, headers: {}, windowMs: 10_000 },
    {
      status: 503,
      headers: { "retry-after": new Date(Date.UTC(2026, 0, 1) + 120_000 + 20_000).toUTCString() },
      windowMs: 20_000,
    },
  ] as { status: number; headers: Record<string, string>; windowMs: number }[])(
    "a $status answer (retry-after $headers) opens a window of $windowMs ms served from the cache",
    async ({ status, headers, windowMs }) => {
      const { clock, service, storage, client, lists } = setUp();
      await client.list();
      clock.now += 120_000;
      service.failNext(status, headers);
      await expect(client.list()).rejects.toMatchObject({ status });
      expect(storage.record?.retryAt).toBe(clock.now + windowMs);
      clock.now += windowMs - 1;
      expect(await client.list(true)).toEqual([]);
      expect(lists()).toBe(2);
      clock.now += 1;
      await client.list(true);
      expect(lists()).toBe(3);
      expect(storage.record?.retryAt).toBeUndefined();
    },
  );

  it("opens no window for a 500, 5 s for an unreachable service, and repeats the last error without a cache", async () => {
    const { service, client, lists } = setUp();
    service.failNext(500);
    await expect(client.list()).rejects.toMatchObject({ status: 500 });
    await expect(client.list()).resolves.toEqual([]);
    expect(lists()).toBe(2);

    const down = setUp();
    down.service.offline = true;
    await expect(down.client.list()).rejects.toThrow("fetch failed");
    down.service.offline = false;
    down.clock.now += 4_999;
    await expect(down.client.list()).rejects.toThrow("fetch failed");
    expect(down.lists()).toBe(1);
    down.clock.now += 1;
    await expect(down.client.list()).resolves.toEqual([]);
  });

  it("merges a save confirmed while a list request runs, even when the server read its list before", async () => {
    const { client, service, doc } = setUp();
    const release = service.holdNextList();
    const listing = client.list(true);
    const again = client.list(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const saved = await client.save({ id: "b", name: "Beta", document: doc("b"), version: 0 });
    release();
    expect(saved.ok).toBe(true);
    expect((await listing).map((p) => [p.id, p.version])).toEqual([["b", 1]]);
    expect(await again).toBe(await listing);
    expect(service.requests.filter((r) => r === "GET /projects")).toHaveLength(1);
    expect(await client.confirmedVersion("b")).toBe(1);
  });

  it("records versions from loads, saves and conflicts, ignoring older answers, and forgets removals", async () => {
    const { client, service, doc, clock } = setUp();
    await client.save({ id: "c", name: "Gamma", document: doc("c"), version: 0 });
    await client.save({ id: "c", name: "Gamma", document: doc("c"), version: 1 });
    const conflict = await client.save({ id: "c", name: "Gamma", document: doc("c"), version: 1 });
    expect(conflict).toEqual({
      ok: false,
      reason: "conflict",
      remote: expect.objectContaining({ id: "c", version: 2 }),
    });
    expect(await client.confirmedVersion("c")).toBe(2);

    // Concurrent loads share a request.
    const [one, two] = await Promise.all([client.load("c"), client.load("c")]);
    expect(one).toBe(two);
    expect(one.document).toEqual(doc("c"));
    expect(service.requests.filter((r) => r === "GET /projects/c")).toHaveLength(1);

    await client.remove("c");
    clock.now += 1;
    expect(await client.confirmedVersion("c")).toBeUndefined();
    expect(await client.list()).toEqual([]);
  });

  it("neither reads nor writes the stored list once the account's scope has changed", async () => {
    const stored = {
      projects: [{ id: "x", name: "X", version: 3, updatedAt: "2025-01-01T00:00:00.000Z" }],
      fetchedAt: 0,
    };
    const { storage, client } = setUp(stored);
    storage.current = false;
    expect(await client.cachedList()).toBeUndefined();
    await client.list();
    expect(storage.record).toBe(stored);
  });
});
