// The drafts with the real WebAssembly engine over an in-memory IndexedDB: restoring, the
// incremental save, images kept apart, a second writer, save generations, closing and
// deleting, failures that must not cost stored projects, and the legacy import.
import { IDBFactory, IDBKeyRange, IDBObjectStore } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EngineStore } from "../engine";
import { createEngineForNode } from "../engine/node";
import { CLOSE_REFUSED_NOTICE, Drafts, LOAD_FAILED_NOTICE, STORAGE_FULL_NOTICE } from "./drafts";
import { IMAGE_STORE, INDEX_KEY, LEGACY_KEY, RECORD_PREFIX, WORKSPACE_STORE, openDatabase } from "./drafts-db";
import { findLegacyWorkspace, importLegacyWorkspace, LEGACY_SCOPE } from "./legacy";
import { storageScope } from "./scope";
import { LEGACY_IMPORTED_KEY, SAVE_PENDING_KEY } from "./storage-flags";

const SCOPE = storageScope("https://127.0.0.1:8787/api", "user-1");

/** A small animation with two layers; with `image`, an image layer showing it. */
function animation(name: string, image?: string) {
  const layer = (ind: number, nm: string) => ({
    ty: 3,
    ind,
    nm,
    ip: 0,
    op: 60,
    st: 0,
    ks: {
      o: { a: 0, k: 100 },
      r: { a: 0, k: 0 },
      p: { a: 0, k: [50, 50, 0] },
      a: { a: 0, k: [0, 0, 0] },
      s: { a: 0, k: [100, 100, 100] },
    },
  });
  const assets = image ? [{ id: "img", w: 1, h: 1, u: "", p: image, e: 1 }] : [];
  const layers = [layer(1, "a"), layer(2, "b")];
  if (image) layers.push({ ...layer(3, "picture"), ty: 2, refId: "img" } as never);
  return JSON.stringify({ v: "5.7.0", nm: name, fr: 30, ip: 0, op: 60, w: 100, h: 100, assets, layers });
}

/** A data URL of `size` characters, all `fill` but one character at `mark`. */
function dataUrl(size: number, fill = "A", mark = -1) {
  const head = "data:image/png;base64,";
  const body = fill.repeat(size - head.length).split("");
  if (mark >= 0) body[mark] = "B";
  return head + body.join("");
}

/** The page's local storage, which Node lacks. */
class MemoryStorage {
  #items = new Map<string, string>();
  getItem = (key: string) => this.#items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.#items.set(key, String(value));
  removeItem = (key: string) => void this.#items.delete(key);
  clear = () => this.#items.clear();
}
const localStorage = new MemoryStorage();
(globalThis as { localStorage?: unknown }).localStorage = localStorage;
// Key ranges are the page's global, as in the web view.
(globalThis as { IDBKeyRange?: unknown }).IDBKeyRange = IDBKeyRange;

let factory: IDBFactory;
let ids: number;
const newId = () => `doc-${++ids}`;

async function engineStore() {
  return new EngineStore(await createEngineForNode());
}

async function databaseName(store: EngineStore, scope = SCOPE) {
  return store.query("storageNames", { scope }).database;
}

async function openDrafts(store: EngineStore, options: { failLoad?: boolean; scope?: string } = {}) {
  return Drafts.open(store, options.scope ?? SCOPE, factory as unknown as globalThis.IDBFactory, { newId, ...options });
}

/** Everything one store of the database holds, read through a connection of its own. */
async function dump(name: string, storeName = WORKSPACE_STORE): Promise<Map<string, unknown>> {
  const db = (await openDatabase(name, factory as unknown as globalThis.IDBFactory))!;
  const out = new Map<string, unknown>();
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(storeName, "readonly");
    const cursor = tx.objectStore(storeName).openCursor();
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

async function putRaw(name: string, entries: [string, unknown][], storeName = WORKSPACE_STORE) {
  const db = (await openDatabase(name, factory as unknown as globalThis.IDBFactory))!;
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction(storeName, "readwrite");
    for (const [key, value] of entries) tx.objectStore(storeName).put(value, key);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

const rename = (store: EngineStore, id: string, name: string) => {
  store.act("switchProject", { id });
  store.act("changeLayer", { id: store.query("layers")[0]!.id, edits: [{ path: ["nm"], value: name }] });
};

beforeEach(() => {
  factory = new IDBFactory();
  ids = 0;
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("restoring and saving", () => {
  // The engine's own language here is the source language: the name is the catalogue key.
  it("a first start gets a new untitled project, saved with the index", async () => {
    const store = await engineStore();
    const drafts = await openDrafts(store);
    expect(await drafts.restore()).toEqual({ ok: true, restored: 0, created: true, dropped: [] });
    expect(await drafts.flush()).toMatchObject({ ok: true, revision: 1, written: ["doc-1"], deleted: [] });
    const db = await dump(await databaseName(store));
    expect(db.get(INDEX_KEY)).toEqual({ revision: 1, activeId: "doc-1", documents: ["doc-1"], recent: [] });
    expect(db.get(RECORD_PREFIX + "doc-1")).toMatchObject({
      id: "doc-1",
      project: { nm: "未命名项目", layers: [] },
    });
    expect(localStorage.getItem(SAVE_PENDING_KEY)).toBeNull();
  });

  it("brings documents back on another engine, and then writes only the one that changed", async () => {
    const first = await engineStore();
    const drafts = await openDrafts(first);
    await drafts.restore();
    for (const name of ["a", "b", "c"]) first.act("openDocumentText", { id: name, text: animation(name) });
    first.act("setStageBg", { value: "dark" });
    first.act("switchProject", { id: "b" });
    await drafts.close();
    const texts = ["a", "b", "c"].map((id) => first.text("documentText", { id }));

    const second = await engineStore();
    const again = await openDrafts(second);
    expect(await again.restore()).toMatchObject({ ok: true, restored: 4 });
    expect(second.query("workspace").activeId).toBe("b");
    expect(second.query("workspace").documents.find((d) => d.id === "c")?.stageBg).toBe("dark");
    expect(["a", "b", "c"].map((id) => second.text("documentText", { id }))).toEqual(texts);
    rename(second, "c", "changed");
    expect(await again.flush()).toMatchObject({ ok: true, written: ["c"], deleted: [] });
  });

  it("keeps a large image in the image store once, and brings it back byte for byte", async () => {
    const image = dataUrl(300_000);
    const store = await engineStore();
    const drafts = await openDrafts(store);
    await drafts.restore();
    store.act("openDocumentText", { id: "pic", text: animation("pic", image) });
    expect(await drafts.flush()).toMatchObject({ ok: true });
    const name = await databaseName(store);
    const record = (await dump(name)).get(RECORD_PREFIX + "pic") as { project: { assets: { p: string; e: number }[] } };
    expect(record.project.assets[0]).toMatchObject({ p: "", e: 1 });
    expect((await dump(name, IMAGE_STORE)).get("pic:img")).toBe(image);
    // An unrelated edit does not write the image again.
    const put = vi.spyOn(IDBObjectStore.prototype, "put");
    rename(store, "pic", "renamed");
    await drafts.flush();
    expect(put.mock.calls.filter(([value]) => value === image)).toHaveLength(0);
    put.mockRestore();
    await drafts.close();

    const second = await engineStore();
    await (await openDrafts(second)).restore();
    expect(second.text("documentText", { id: "pic" })).toBe(store.text("documentText", { id: "pic" }));
  });

  it("stores an image replaced by one of equal length, so the new one comes back", async () => {
    const store = await engineStore();
    const drafts = await openDrafts(store);
    await drafts.restore();
    store.act("openDocumentText", { id: "pic", text: animation("pic", dataUrl(300_000)) });
    await drafts.flush();
    const replaced = dataUrl(300_000, "A", 150_000);
    store.act("closeProject", { id: "pic" });
    store.act("openDocumentText", { id: "pic", text: animation("pic", replaced) });
    expect(await drafts.flush()).toMatchObject({ ok: true });
    await drafts.close();
    expect((await dump(await databaseName(store), IMAGE_STORE)).get("pic:img")).toBe(replaced);
    const second = await engineStore();
    await (await openDrafts(second)).restore();
    expect(second.text("documentText", { id: "pic" })).toContain(replaced);
  });

  it("a newer save supersedes one still waiting, and both answer with its result", async () => {
    const store = await engineStore();
    const drafts = await openDrafts(store);
    await drafts.restore();
    const first = drafts.flush();
    store.act("openDocumentText", { id: "x", text: animation("x") });
    const second = drafts.flush();
    store.act("openDocumentText", { id: "y", text: animation("y") });
    const third = drafts.flush();
    const results = await Promise.all([first, second, third]);
    expect(results[1]).toBe(results[2]);
    expect(results[2]).toMatchObject({ ok: true });
    const index = (await dump(await databaseName(store))).get(INDEX_KEY) as { documents: string[] };
    expect(index.documents).toEqual(["doc-1", "x", "y"]);
  });
});

describe("what must not cost stored projects", () => {
  async function storedWorkspace() {
    const store = await engineStore();
    const drafts = await openDrafts(store);
    await drafts.restore();
    store.act("openDocumentText", { id: "pic", text: animation("pic", dataUrl(300_000)) });
    store.act("openDocumentText", { id: "plain", text: animation("plain") });
    await drafts.close();
    const name = await databaseName(store);
    return { name, records: await dump(name), images: await dump(name, IMAGE_STORE) };
  }

  it("a failed read starts unsaved, shows why, and leaves records and images as they are", async () => {
    const before = await storedWorkspace();
    const store = await engineStore();
    const drafts = await openDrafts(store, { failLoad: true });
    expect(await drafts.restore()).toEqual({ ok: false, created: true, reason: "failed" });
    expect(store.query("state").notice?.key).toBe(LOAD_FAILED_NOTICE);
    store.act("openDocumentText", { id: "new", text: animation("new") });
    expect(await drafts.flush()).toEqual({ ok: false, reason: "load-failed" });
    await drafts.close();
    expect(await dump(before.name)).toEqual(before.records);
    expect(await dump(before.name, IMAGE_STORE)).toEqual(before.images);
  });

  it("a second writer's new project survives a save of a writer that knew an older index", async () => {
    const base = await storedWorkspace();
    const [a, b] = [await engineStore(), await engineStore()];
    const [da, db] = [await openDrafts(a), await openDrafts(b)];
    await da.restore();
    await db.restore();
    a.act("openDocumentText", { id: "from-a", text: animation("from-a") });
    rename(a, "plain", "edited by a");
    expect(await da.flush()).toMatchObject({ ok: true });
    // B never saw "from-a" and did not touch "plain": it writes its own change only.
    rename(b, "pic", "edited by b");
    expect(await db.flush()).toMatchObject({ ok: true, written: ["pic"], deleted: [], kept: ["from-a"] });
    const records = await dump(base.name);
    expect(records.get(RECORD_PREFIX + "from-a")).toBeDefined();
    expect(JSON.stringify(records.get(RECORD_PREFIX + "plain"))).toContain("edited by a");
    expect((records.get(INDEX_KEY) as { recent: string[] }).recent).toContain("from-a");
    // And a later save of B keeps it listed.
    rename(b, "pic", "again");
    await db.flush();
    expect(((await dump(base.name)).get(INDEX_KEY) as { recent: string[] }).recent).toContain("from-a");
    expect((await dump(base.name, IMAGE_STORE)).has("pic:img")).toBe(true);
  });

  it("a document another writer deleted while this one has it open is written back, not lost", async () => {
    const base = await storedWorkspace();
    const [a, b] = [await engineStore(), await engineStore()];
    const [da, db] = [await openDrafts(a), await openDrafts(b)];
    await da.restore();
    await db.restore();
    expect(await da.deleteProject("plain")).toBe(true);
    expect((await dump(base.name)).has(RECORD_PREFIX + "plain")).toBe(false);
    // B still has it open and knows nothing of the delete.
    rename(b, "pic", "edited by b");
    expect(await db.flush()).toMatchObject({ ok: true, deleted: [] });
    const records = await dump(base.name);
    expect(records.has(RECORD_PREFIX + "plain")).toBe(true);
    expect((records.get(INDEX_KEY) as { documents: string[] }).documents).toContain("plain");
  });

  it("deleting removes record and images only after the save that drops them", async () => {
    const base = await storedWorkspace();
    const store = await engineStore();
    const drafts = await openDrafts(store);
    await drafts.restore();
    // A save that cannot be written: the connection is gone.
    drafts.database!.close();
    expect(await drafts.deleteProject("pic")).toBe(false);
    expect(store.query("workspace").documents.map((d) => d.id)).toContain("pic");
    expect([CLOSE_REFUSED_NOTICE, STORAGE_FULL_NOTICE]).toContain(store.query("state").notice?.key);
    expect(localStorage.getItem(SAVE_PENDING_KEY)).toBe("1");
    expect((await dump(base.name, IMAGE_STORE)).has("pic:img")).toBe(true);

    const s2 = await engineStore();
    const d2 = await openDrafts(s2);
    await d2.restore();
    expect(await d2.deleteProject("pic")).toBe(true);
    expect(s2.query("workspace").documents.map((d) => d.id)).not.toContain("pic");
    expect((await dump(base.name)).has(RECORD_PREFIX + "pic")).toBe(false);
    expect((await dump(base.name, IMAGE_STORE)).has("pic:img")).toBe(false);
  });

  it("closing keeps the project among the closed ones, record and images included", async () => {
    const base = await storedWorkspace();
    const store = await engineStore();
    const drafts = await openDrafts(store);
    await drafts.restore();
    expect(await drafts.closeProject("pic")).toBe(true);
    expect(await drafts.flush()).toMatchObject({ ok: true, deleted: [] });
    const records = await dump(base.name);
    expect((records.get(INDEX_KEY) as { recent: string[] }).recent).toEqual(["pic"]);
    expect(records.has(RECORD_PREFIX + "pic")).toBe(true);
    expect((await dump(base.name, IMAGE_STORE)).has("pic:img")).toBe(true);
  });
});

describe("older workspaces", () => {
  it("loads the older whole-workspace record when there is no index", async () => {
    const store = await engineStore();
    const name = await databaseName(store);
    const doc = (id: string) => ({ id, project: JSON.parse(animation(id)) });
    await putRaw(name, [
      [LEGACY_KEY, { activeId: "old-2", documents: [doc("old-1"), doc("old-2")], recent: [doc("kept")] }],
    ]);
    const drafts = await openDrafts(store);
    expect(await drafts.restore()).toMatchObject({ ok: true, restored: 2 });
    expect(store.query("workspace").activeId).toBe("old-2");
    expect(await drafts.flush()).toMatchObject({ ok: true, written: ["old-1", "old-2"] });
  });

  it("imports the desktop-local workspace with new ids for taken ones and no cloud links", async () => {
    const store = await engineStore();
    const legacyName = await databaseName(store, LEGACY_SCOPE);
    const image = dataUrl(300_000);
    const project = JSON.parse(animation("old", image)) as { assets: { p: string }[] };
    project.assets[0]!.p = "";
    await putRaw(legacyName, [
      [INDEX_KEY, { revision: 3, activeId: "doc-1", documents: ["doc-1"], recent: [] }],
      [RECORD_PREFIX + "doc-1", { id: "doc-1", project, cloud: { id: "c", version: 1, updatedAt: "" } }],
    ]);
    await putRaw(legacyName, [["doc-1:img", image]], IMAGE_STORE);
    const drafts = await openDrafts(store);
    await drafts.restore(); // a first start: "doc-1" is taken by the account's new project
    const legacy = await findLegacyWorkspace(store, factory as unknown as globalThis.IDBFactory);
    expect(legacy?.count).toBe(1);
    expect(await importLegacyWorkspace(drafts, legacy!)).toBe(true);
    expect(localStorage.getItem(LEGACY_IMPORTED_KEY)).toBe("1");
    const docs = store.query("workspace").documents;
    expect(docs.map((d) => d.id)).toEqual(["doc-1", "doc-2"]);
    expect(docs[1]!.cloud).toBeNull();
    expect(store.text("documentText", { id: "doc-2" })).toContain(image);
    expect((await dump(await databaseName(store), IMAGE_STORE)).get("doc-2:img")).toBe(image);
    expect(await findLegacyWorkspace(store, factory as unknown as globalThis.IDBFactory)).toBeNull();
  });
});
