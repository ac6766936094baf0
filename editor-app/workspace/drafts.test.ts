// The drafts with the real WebAssembly engine over an in-memory IndexedDB: restoring, the
// incremental save, autosave timing, the page going away, and failures as results.
import { IDBFactory, IDBObjectStore, IDBTransaction } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EngineStore } from "../engine";
import { createEngineForNode } from "../engine/node";
import { AUTOSAVE_DELAY_MS, Drafts, STORAGE_FULL_NOTICE, WARN_DROPPED } from "./drafts";
import { INDEX_KEY, RECORD_PREFIX, THUMBNAIL_PREFIX, WARN_FULL, WARN_WRITE, WORKSPACE_STORE, openDraftsDatabase, parseIndex } from "./drafts-db";
import { databaseName, escapeScope, storageScope } from "./scope";

const SCOPE = storageScope("https://127.0.0.1:8787/api", "user-1");

/** A small animation with two layers, as a file would bring it. */
function animation(name: string) {
  const layer = (ind: number, nm: string) => ({
    ty: 3, ind, nm, ip: 0, op: 60, st: 0,
    ks: { o: { a: 0, k: 100 }, r: { a: 0, k: 0 }, p: { a: 0, k: [50, 50, 0] }, a: { a: 0, k: [0, 0, 0] }, s: { a: 0, k: [100, 100, 100] } },
  });
  return JSON.stringify({ v: "5.7.0", nm: name, fr: 30, ip: 0, op: 60, w: 100, h: 100, assets: [], layers: [layer(1, "a"), layer(2, "b")] });
}

let factory: IDBFactory;
let ids: number;
const newId = () => `doc-${++ids}`;

async function storeOnFreshEngine() {
  return new EngineStore(await createEngineForNode());
}

async function openDrafts(store: EngineStore, scope = SCOPE) {
  return new Drafts(store, await openDraftsDatabase(scope, factory), { newId });
}

/** What the database holds right now, read through a connection of its own. */
async function stored(scope = SCOPE): Promise<Map<string, unknown>> {
  const db = (await openDraftsDatabase(scope, factory))!;
  const out = new Map<string, unknown>();
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(WORKSPACE_STORE, "readonly");
    const cursor = tx.objectStore(WORKSPACE_STORE).openCursor();
    cursor.onsuccess = () => {
      const c = cursor.result;
      if (!c) return;
      out.set(String(c.key), c.value);
      c.continue();
    };
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return out;
}

async function putRaw(key: string, value: unknown, scope = SCOPE) {
  const db = (await openDraftsDatabase(scope, factory))!;
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(WORKSPACE_STORE, "readwrite");
    tx.objectStore(WORKSPACE_STORE).put(value, key);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

function firstLayerId(store: EngineStore) {
  return store.query("layers")[0]!.id;
}

beforeEach(() => {
  factory = new IDBFactory();
  ids = 0;
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("restoring", () => {
  it("a first start gets one new project, saved with the index", async () => {
    const store = await storeOnFreshEngine();
    const drafts = await openDrafts(store);
    expect(await drafts.restore()).toEqual({ ok: true, restored: 0, created: true });
    expect(store.query("workspace").documents.map((d) => d.id)).toEqual(["doc-1"]);
    const saved = await drafts.flush();
    expect(saved).toMatchObject({ ok: true, revision: 1, written: ["doc-1"], deleted: [] });
    const db = await stored();
    expect(db.get(INDEX_KEY)).toEqual({ revision: 1, activeId: "doc-1", documents: ["doc-1"], recent: [], saved: { "doc-1": 1 } });
    expect(db.get(RECORD_PREFIX + "doc-1")).toMatchObject({ id: "doc-1", project: { layers: [] } });
  });

  it("brings the documents, the active one and their settings back on another engine", async () => {
    const first = await storeOnFreshEngine();
    const drafts = await openDrafts(first);
    await drafts.restore();
    first.act("openDocumentText", { id: "bounce", text: animation("Bounce") });
    first.act("setStageBg", { value: "dark" });
    first.act("changeLayer", { id: firstLayerId(first), edits: [{ path: ["nm"], value: "moved" }] });
    first.act("switchProject", { id: "doc-1" });
    await drafts.close();
    const texts = ["doc-1", "bounce"].map((id) => first.text("documentText", { id }));

    const second = await storeOnFreshEngine();
    const again = await openDrafts(second);
    expect(await again.restore()).toEqual({ ok: true, restored: 2, created: false });
    const workspace = second.query("workspace");
    expect(workspace.activeId).toBe("doc-1");
    expect(workspace.documents.map((d) => [d.id, d.stageBg])).toEqual([["doc-1", null], ["bounce", "dark"]]);
    expect(["doc-1", "bounce"].map((id) => second.text("documentText", { id }))).toEqual(texts);
    // Nothing changed since it was read: the start-up save writes nothing.
    expect(await again.flush()).toMatchObject({ ok: true, written: [] });
  });

  it("leaves a stored document the engine refuses closed and opens the others", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await putRaw(RECORD_PREFIX + "good", { id: "good", project: JSON.parse(animation("Good")) });
    await putRaw(RECORD_PREFIX + "bad", { id: "bad", project: { layers: "not a list" } });
    await putRaw(INDEX_KEY, { revision: 7, activeId: "bad", documents: ["bad", "good"], recent: [], saved: {} });
    const store = await storeOnFreshEngine();
    const drafts = await openDrafts(store);
    expect(await drafts.restore()).toEqual({ ok: true, restored: 1, created: false });
    expect(store.query("workspace")).toMatchObject({ activeId: "good", documents: [{ id: "good", name: "Good" }] });
    expect(warn).toHaveBeenCalledWith(WARN_DROPPED);
    // The next save lists only what is open and drops the refused record.
    expect(await drafts.flush()).toMatchObject({ ok: true, revision: 8, written: [], deleted: ["bad"] });
    const db = await stored();
    expect(db.has(RECORD_PREFIX + "bad")).toBe(false);
    expect(parseIndex(db.get(INDEX_KEY))).toMatchObject({ activeId: "good", documents: ["good"] });
  });

  it("keeps accounts apart: another scope starts empty", async () => {
    const store = await storeOnFreshEngine();
    const drafts = await openDrafts(store);
    await drafts.restore();
    await drafts.close();
    const other = await openDrafts(await storeOnFreshEngine(), storageScope("https://127.0.0.1:8787/api", "user-2"));
    expect(await other.restore()).toMatchObject({ created: true });
  });
});

describe("saving", () => {
  async function twoDocuments() {
    const store = await storeOnFreshEngine();
    const drafts = await openDrafts(store);
    await drafts.restore();
    store.act("openDocumentText", { id: "a", text: animation("A") });
    store.act("openDocumentText", { id: "b", text: animation("B") });
    await drafts.flush();
    return { store, drafts };
  }

  it("writes only the documents whose revision moved, and the index", async () => {
    const { store, drafts } = await twoDocuments();
    const put = vi.spyOn(IDBObjectStore.prototype, "put");
    store.act("changeLayer", { id: firstLayerId(store), edits: [{ path: ["nm"], value: "renamed" }] });
    expect(await drafts.flush()).toMatchObject({ ok: true, written: ["b"] });
    expect(put.mock.calls.map(([, key]) => key)).toEqual([RECORD_PREFIX + "b", INDEX_KEY]);
    // Selection and the playhead are not stored: nothing to write, no transaction.
    put.mockClear();
    store.act("setFrame", { frame: 12 });
    expect(await drafts.flush()).toMatchObject({ ok: true, written: [] });
    expect(put).not.toHaveBeenCalled();
    // Another active document changes only the index.
    store.act("switchProject", { id: "a" });
    expect(await drafts.flush()).toMatchObject({ ok: true, written: [] });
    expect(put.mock.calls.map(([, key]) => key)).toEqual([INDEX_KEY]);
    expect(parseIndex((await stored()).get(INDEX_KEY))!.activeId).toBe("a");
  });

  it("an undone edit is written back as it was", async () => {
    const { store, drafts } = await twoDocuments();
    const before = (await stored()).get(RECORD_PREFIX + "b");
    store.act("changeLayer", { id: firstLayerId(store), edits: [{ path: ["nm"], value: "renamed" }] });
    await drafts.flush();
    expect((await stored()).get(RECORD_PREFIX + "b")).not.toEqual(before);
    store.act("undo", {});
    expect(await drafts.flush()).toMatchObject({ written: ["b"] });
    expect((await stored()).get(RECORD_PREFIX + "b")).toEqual(before);
  });

  it("a closed document loses its record and thumbnail at the next save", async () => {
    const { store, drafts } = await twoDocuments();
    await putRaw(THUMBNAIL_PREFIX + "a", { sig: "1:2", url: "data:image/png;base64," });
    store.act("closeProject", { id: "a" });
    expect(await drafts.flush()).toMatchObject({ ok: true, deleted: ["a"] });
    const db = await stored();
    expect([...db.keys()].sort()).toEqual([RECORD_PREFIX + "b", RECORD_PREFIX + "doc-1", INDEX_KEY]);
  });

  it("rewrites every document when another window saved meanwhile", async () => {
    const { store, drafts } = await twoDocuments();
    const index = parseIndex((await stored()).get(INDEX_KEY))!;
    await putRaw(INDEX_KEY, { ...index, revision: index.revision + 5 });
    store.act("changeLayer", { id: firstLayerId(store), edits: [{ path: ["nm"], value: "x" }] });
    const result = await drafts.flush();
    expect(result).toMatchObject({ ok: true, revision: index.revision + 6 });
    expect(result.ok && [...result.written].sort()).toEqual(["a", "b", "doc-1"]);
  });

  it("saves asked for while one runs are joined into one that sees the latest change", async () => {
    const { store, drafts } = await twoDocuments();
    const layer = firstLayerId(store);
    store.act("changeLayer", { id: layer, edits: [{ path: ["nm"], value: "one" }] });
    const running = drafts.flush();
    store.act("changeLayer", { id: layer, edits: [{ path: ["nm"], value: "two" }] });
    const next = drafts.flush();
    store.act("changeLayer", { id: layer, edits: [{ path: ["nm"], value: "three" }] });
    expect(drafts.flush()).toBe(next);
    const [a, b] = await Promise.all([running, next]);
    expect(a.ok && b.ok && b.revision).toBe(a.ok && a.revision + 1);
    const record = (await stored()).get(RECORD_PREFIX + "b") as { project: { layers: { nm: string }[] } };
    expect(record.project.layers[0]!.nm).toBe("three");
  });

  it("a full disk shows the storage-full notice once, writes nothing, and the next save retries", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { store, drafts } = await twoDocuments();
    const before = await stored();
    // The web view reports a full disk when the transaction commits: it aborts as a whole.
    // (_abort is the in-memory database's own abort with an error name.)
    const commit = vi.spyOn(IDBTransaction.prototype, "commit").mockImplementation(function (this: IDBTransaction) {
      (this as unknown as { _abort(name: string): void })._abort("QuotaExceededError");
    });
    store.act("changeLayer", { id: firstLayerId(store), edits: [{ path: ["nm"], value: "big" }] });
    expect(await drafts.flush()).toEqual({ ok: false, reason: "quota" });
    expect(store.query("state").notice).toEqual({ key: STORAGE_FULL_NOTICE, args: [] });
    expect(warn).toHaveBeenCalledWith(WARN_FULL);
    expect(await stored()).toEqual(before);
    // Failing again does not set the notice again, which would count as a change to save.
    const revision = store.revision.peek();
    expect(await drafts.flush()).toEqual({ ok: false, reason: "quota" });
    expect(store.revision.peek()).toBe(revision);
    commit.mockRestore();
    expect(await drafts.flush()).toMatchObject({ ok: true, written: ["b"] });
  });

  it("reports failures as results with a fixed warning, and never throws", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const store = await storeOnFreshEngine();
    const db = (await openDraftsDatabase(SCOPE, factory))!;
    const drafts = new Drafts(store, db, { newId });
    await drafts.restore();
    db.close();
    store.act("newProject", { id: "late" });
    expect(await drafts.flush()).toEqual({ ok: false, reason: "failed" });
    expect(warn).toHaveBeenCalledWith(WARN_WRITE);
    // Without a database nothing is kept, and saying so is the answer.
    const none = new Drafts(await storeOnFreshEngine(), null, { newId });
    expect(await none.restore()).toEqual({ ok: false, created: true });
    expect(await none.flush()).toEqual({ ok: false, reason: "unavailable" });
  });
});

describe("autosave", () => {
  function page() {
    const doc = Object.assign(new EventTarget(), { visibilityState: "visible" as DocumentVisibilityState });
    const win = new EventTarget();
    return { doc, win, events: { document: doc as unknown as Document, window: win as unknown as Window } };
  }

  it("saves 500 ms after the last change, not during a stream of changes", async () => {
    const store = await storeOnFreshEngine();
    const drafts = await openDrafts(store);
    await drafts.restore();
    store.act("openDocumentText", { id: "a", text: animation("A") });
    await drafts.flush();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const flush = vi.spyOn(drafts, "flush");
    drafts.startAutosave(page().events);
    const layer = firstLayerId(store);
    for (let i = 0; i < 5; i++) {
      store.act("changeLayer", { id: layer, edits: [{ path: ["nm"], value: `n${i}` }], mergeKey: "prop:nm" });
      vi.advanceTimersByTime(AUTOSAVE_DELAY_MS - 100);
    }
    expect(flush).not.toHaveBeenCalled();
    // Playback and selection move the engine but not the documents.
    store.act("setFrame", { frame: 3 });
    vi.advanceTimersByTime(99);
    expect(flush).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(flush).toHaveBeenCalledOnce();
    expect(await flush.mock.results[0]!.value).toMatchObject({ ok: true, written: ["a"] });
    store.act("setFrame", { frame: 5 });
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS * 4);
    expect(flush).toHaveBeenCalledOnce();
  });

  it("a document closed and opened again under the same id is written again", async () => {
    const store = await storeOnFreshEngine();
    const drafts = await openDrafts(store);
    await drafts.restore();
    drafts.startAutosave(page().events);
    store.act("openDocumentText", { id: "a", text: animation("First") });
    await drafts.flush();
    store.act("closeProject", { id: "a" });
    store.act("openDocumentText", { id: "a", text: animation("Second") });
    expect(store.query("workspace").documents.find((d) => d.id === "a")!.revision).toBe(1);
    expect(await drafts.flush()).toMatchObject({ ok: true, written: ["a"] });
    const record = (await stored()).get(RECORD_PREFIX + "a") as { project: { nm: string } };
    expect(record.project.nm).toBe("Second");
    await drafts.close();
  });

  it("saves at once when the page is hidden or left, and stops with close", async () => {
    const store = await storeOnFreshEngine();
    const drafts = await openDrafts(store);
    await drafts.restore();
    const { doc, win, events } = page();
    drafts.startAutosave(events);
    const flush = vi.spyOn(drafts, "flush");
    doc.dispatchEvent(new Event("visibilitychange"));
    expect(flush).not.toHaveBeenCalled();
    doc.visibilityState = "hidden";
    doc.dispatchEvent(new Event("visibilitychange"));
    win.dispatchEvent(new Event("pagehide"));
    expect(flush).toHaveBeenCalledTimes(2);
    await drafts.close();
    win.dispatchEvent(new Event("pagehide"));
    expect(flush).toHaveBeenCalledTimes(3); // close's own
  });
});

describe("storage scope", () => {
  it.each([
    ["plain-Letters09", "plain-Letters09"],
    ["a_b", "a__b"],
    ['["https://h:1/api","u"]', "_5b_22https_3a_2f_2fh_3a1_2fapi_22_2c_22u_22_5d"],
    ["é", "_e9"],
    ["Ϋb", "_u03abb"],
    [":b", "_3ab"],
  ])("escapes %j as %j", (scope, escaped) => {
    expect(escapeScope(scope)).toBe(escaped);
    expect(databaseName(scope)).toBe(`quillmote-assets.${escaped}`);
  });
});
