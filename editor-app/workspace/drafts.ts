// The signed-in workspace's drafts: restoring the stored documents into the engine when the
// page starts, and writing back what changed, 500 ms after the last change and whenever the
// page may be going away. The engine owns the documents and the rules (what a stored workspace
// may hold, which images a record leaves out); this keeps the storage in step with it by the
// documents' revisions, so a save writes only the documents whose revision moved, and an image
// only when its content key differs from the one stored under its key.

import { effect } from "@preact/signals";
import { EngineError, type EngineStore } from "../engine";
import type { StoredDocument } from "../engine/views";
import {
  deleteAllProjectImages,
  deleteImagesOfOtherProjects,
  deleteProjectImagesExcept,
  getImages,
  getRecord,
  openDatabase,
  putRecord,
  RECORD_PREFIX,
  THUMBNAIL_PREFIX,
  readWorkspace,
  writeWorkspace,
  type SaveResult,
  type StoredWorkspace,
} from "./drafts-db";
import { readCloudListCache, writeCloudListCache } from "./cloud-list-cache";
import { readFlag, SAVE_PENDING_KEY, TEST_FAIL_LOAD_KEY, writeFlag } from "./storage-flags";

export type { SaveResult } from "./drafts-db";

export const AUTOSAVE_DELAY_MS = 500;
/** Embedded image data above this many characters per project is kept in the image store only. */
export const STRIP_LIMIT = 250000;
/** "Local storage is full, auto-save failed: export a JSON backup or delete large images" */
export const STORAGE_FULL_NOTICE = "本地空间不足，自动保存失败：请导出 JSON 备份或删除较大的图片";
/** "Local storage is full, the project remains open; please check storage space" */
export const CLOSE_REFUSED_NOTICE = "本地空间不足，项目仍保持打开；请检查存储空间";
/** "Could not read the projects saved on this device: they are kept as they are, and changes are not saved until the editor is opened again" */
export const LOAD_FAILED_NOTICE = "无法读取本设备上保存的项目：它们保持原样，重新打开编辑器前的修改不会保存";
export const WARN_DROPPED = "drafts: a stored document is not an animation and was left closed";

/** A new document id: a random UUID, or base-36 time and random digits where there is none. */
export function newDocumentId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // not a secure context: fall through
  }
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 12)}`;
}

export type RestoreResult =
  /** `restored` documents came back from storage; `created` is true when a new project was started instead. */
  | { ok: true; restored: number; created: boolean; dropped: string[] }
  /**
   * Nothing could be read (`failed`), or there is no database (`unavailable`): the editor
   * starts with a new project that is never saved, and what is stored stays as it is.
   */
  | { ok: false; created: true; reason: "failed" | "unavailable" };

/** Where the page tells that it is being hidden or left. */
export interface PageEvents {
  document?: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
  window?: Pick<Window, "addEventListener" | "removeEventListener">;
}

export interface DraftsOptions {
  newId?: () => string;
  /** Test builds: the read of the stored workspace fails (a broken database, for the tests). */
  failLoad?: boolean;
}

/** How one save differs from the plain one: the workspace a close or delete will leave. */
interface SaveShape {
  activeId: string;
  documents: string[];
  recent: string[];
}

interface Attempt {
  limit: number;
  dropThumbnails: boolean;
}

const ATTEMPTS: Attempt[] = [
  { limit: STRIP_LIMIT, dropThumbnails: false },
  // Storage is short: keep every stored image out of the records, and let the thumbnails go.
  { limit: 0, dropThumbnails: true },
];

type StorageRecord = { revision: number; record: StoredDocument; stripped: string[]; inUse: string[] };

const imageKey = (documentId: string, assetId: string) => `${documentId}:${assetId}`;

export class Drafts {
  readonly #store: EngineStore;
  readonly #db: IDBDatabase | null;
  readonly #newId: () => string;
  readonly #failLoad: boolean;
  /** "ok" once the stored workspace is in the engine; saving never starts otherwise. */
  #load: "pending" | "ok" | "failed" | "unavailable" = "pending";
  /** After close, a late step of a save must not read the engine: another workspace may own it. */
  #closed = false;
  /** A close or delete is saving the workspace it will leave: no other save meanwhile. */
  #busy = false;

  // ---- the save cache (what this connection knows is stored)
  /** Per document, the revision its stored record was taken at. */
  readonly #saved = new Map<string, number>();
  /** Per image key, the content key of the data stored under it. */
  readonly #imageKeys = new Map<string, string>();
  /** Per document, the revision at which its images were last put. */
  readonly #imagesAt = new Map<string, number>();
  /** Per document, the image asset ids in use at the last collection. */
  readonly #collected = new Map<string, string>();
  /** The stored index's revision and ids as this connection last read or wrote them. */
  #knownRevision: number | null = null;
  #knownIds = new Set<string>();
  /** The index content this connection last wrote, to skip a save that would change nothing. */
  #lastIndex: string | null = null;
  /** Closed documents another writer added: listed in every index this writer writes. */
  #foreignRecent: string[] = [];
  /** Documents whose stripped images are still in the image store only. */
  readonly #unrestored = new Set<string>();

  // ---- save generations
  #generation = 0;
  #tail: Promise<SaveResult | null> | null = null;
  #stopAutosave: (() => void) | null = null;
  #stopRestoring: (() => void) | null = null;

  constructor(store: EngineStore, db: IDBDatabase | null, options: DraftsOptions = {}) {
    this.#store = store;
    this.#db = db;
    this.#newId = options.newId ?? newDocumentId;
    this.#failLoad = options.failLoad ?? false;
  }

  /** The drafts of one account scope; without a usable database they keep nothing. */
  static async open(
    store: EngineStore,
    scope: string,
    factory?: IDBFactory | null,
    options: DraftsOptions = {},
  ): Promise<Drafts> {
    const { database } = store.query("storageNames", { scope });
    return new Drafts(store, database ? await openDatabase(database, factory) : null, options);
  }

  /**
   * Opens the stored workspace in the engine; with nothing stored, a new project. A workspace
   * that could not be read is never saved over: the editor starts with a new project that is
   * not saved, shows why, and the stored projects and images stay as they are.
   */
  async restore(): Promise<RestoreResult> {
    if (!this.#db) return this.#startUnsaved("unavailable");
    const stored: StoredWorkspace = await readWorkspace(this.#db, this.#failLoad);
    if (this.#closed) return { ok: false, created: true, reason: "unavailable" };
    if (stored.kind === "failed") return this.#startUnsaved("failed");
    if (stored.kind === "empty") return this.#startNew();
    let opened;
    try {
      opened = this.#store.act("restoreWorkspace", { workspace: stored.raw });
    } catch (error) {
      if (!(error instanceof EngineError)) throw error;
      // Not a workspace at all (an older record of another shape): start afresh beside it.
      return this.#startNew();
    }
    if (opened.dropped.length) console.warn(WARN_DROPPED);
    for (const id of opened.stripped) this.#unrestored.add(id);
    if (stored.index) {
      // What was just read is what is stored: only later changes need writing.
      this.#knownRevision = stored.index.revision;
      this.#knownIds = new Set([...stored.index.documents, ...stored.index.recent]);
      for (const doc of this.#store.query("workspace").documents) this.#saved.set(doc.id, doc.revision);
    }
    const active = this.#store.query("workspace").activeId;
    if (active) await this.#restoreImages(active);
    // Images of documents the workspace no longer has (records dropped, deletes that did not
    // get as far as their images) are collected now, once the workspace is known to be read.
    const keep = new Set([...opened.ids, ...opened.recent]);
    await deleteImagesOfOtherProjects(this.#db, keep);
    this.#load = "ok";
    this.#watchActive();
    return { ok: true, restored: opened.ids.length, created: false, dropped: opened.dropped };
  }

  #startNew(): RestoreResult {
    this.#store.act("createWorkspace", { activeId: "", documents: [] });
    this.#store.act("newProject", { id: this.#newId() });
    this.#load = "ok";
    this.#watchActive();
    return { ok: true, restored: 0, created: true, dropped: [] };
  }

  #startUnsaved(reason: "failed" | "unavailable"): RestoreResult {
    this.#store.act("createWorkspace", { activeId: "", documents: [] });
    this.#store.act("newProject", { id: this.#newId() });
    this.#load = reason;
    if (reason === "failed") this.#store.act("setNotice", { key: LOAD_FAILED_NOTICE });
    return { ok: false, created: true, reason };
  }

  /** Other documents' images come back when they are switched to. */
  #watchActive() {
    if (this.#stopRestoring) return;
    this.#stopRestoring = effect(() => {
      const active = this.#store.workspace.value.activeId;
      if (active && this.#unrestored.has(active)) void this.#restoreImages(active);
    });
  }

  /**
   * Puts a document's stored images back into it before its content leaves this device (a
   * cloud upload); whether every image is there now.
   */
  async ensureImages(id: string): Promise<boolean> {
    await this.#restoreImages(id);
    return this.#store.query("documentImages", { id }).stripped.length === 0;
  }

  /** The cloud client's cached project list, as it stored it. */
  readCloudList(): Promise<unknown> {
    return readCloudListCache(this.#db);
  }

  writeCloudList(value: unknown): Promise<boolean> {
    return writeCloudListCache(this.#db, value);
  }

  /** Fills a document's stripped images from the image store. */
  async #restoreImages(id: string): Promise<void> {
    if (!this.#db || !this.#unrestored.has(id)) return;
    const wanted = this.#store.query("documentImages", { id }).stripped;
    const found = await getImages(
      this.#db,
      wanted.map((asset) => imageKey(id, asset)),
    );
    if (this.#closed || !this.#unrestored.has(id)) return;
    const images: Record<string, string> = {};
    for (const asset of wanted) {
      const data = found.get(imageKey(id, asset));
      if (data) images[asset] = data;
    }
    try {
      this.#store.act("restoreImages", { id, images });
    } catch (error) {
      if (!(error instanceof EngineError)) throw error;
      return; // closed meanwhile
    }
    this.#unrestored.delete(id);
    // What came back is what the store holds: those images need no writing.
    for (const image of this.#store.query("documentImages", { id }).images) {
      if (found.has(imageKey(id, image.asset))) this.#imageKeys.set(imageKey(id, image.asset), image.key);
    }
  }

  /**
   * Writes what changed. What to write is taken from the engine now, in the caller's task when
   * no save is running, so a save asked for by a page that is going away has its records before
   * the page is gone. Each call starts a new save generation: a save still waiting when a newer
   * one is asked for is dropped, one already reading the index stops before it writes, and
   * both answer with the newer one's result.
   */
  flush(): Promise<SaveResult> {
    if (this.#busy) return Promise.resolve({ ok: false, reason: "busy" });
    return this.#flush(null);
  }

  #flush(shape: SaveShape | null): Promise<SaveResult> {
    const refused = this.#refusal();
    if (refused) return Promise.resolve(refused);
    const generation = ++this.#generation;
    const previous = this.#tail;
    const next = () => (generation === this.#generation ? this.#save(generation, shape) : null);
    const run: Promise<SaveResult | null> = previous ? previous.then(next, next) : this.#save(generation, shape);
    this.#tail = run;
    const settle = async (p: Promise<SaveResult | null>): Promise<SaveResult> => {
      const result = await p;
      if (result) return result;
      // Superseded: the newest save answers.
      return this.#tail === p ? { ok: false, reason: "failed" } : settle(this.#tail!);
    };
    return settle(run);
  }

  #refusal(): SaveResult | null {
    if (this.#load === "failed") return { ok: false, reason: "load-failed" };
    if (!this.#db || this.#load !== "ok" || this.#closed) return { ok: false, reason: "unavailable" };
    return null;
  }

  async #save(generation: number, shape: SaveShape | null): Promise<SaveResult | null> {
    if (this.#refusal()) return this.#refusal();
    writeFlag(SAVE_PENDING_KEY, "1");
    let result: SaveResult | null = null;
    let full = false;
    for (const attempt of ATTEMPTS) {
      result = await this.#attempt(generation, shape, attempt);
      if (!result || result.ok) break;
      // A retry that fails otherwise (a commit aborted without an error) is still storage full.
      full ||= result.reason === "quota";
      if (result.reason !== "quota" && result.reason !== "failed") break;
    }
    if (!result) return null;
    if (!result.ok && full) result = { ...result, reason: "quota" };
    if (result.ok) {
      writeFlag(SAVE_PENDING_KEY, null);
      return result;
    }
    // The flag stays: the next start knows the last changes may not have been written.
    if (result.reason === "quota" || result.reason === "failed") this.#showStorageFull();
    return result;
  }

  async #attempt(generation: number, shape: SaveShape | null, attempt: Attempt): Promise<SaveResult | null> {
    const db = this.#db!;
    const workspace = this.#store.query("workspace");
    const revisions = new Map(workspace.documents.map((d) => [d.id, d.revision]));
    this.#forgetClosed(revisions);
    const open = new Set(revisions.keys());
    const engineRecent = (workspace.recent as { id?: unknown }[]).flatMap((e) =>
      typeof e?.id === "string" && !open.has(e.id) ? [e.id] : [],
    );
    const target: SaveShape = shape ?? { activeId: workspace.activeId, documents: [...open], recent: engineRecent };
    const listed = new Set([...target.documents, ...target.recent]);
    const recent = [...target.recent, ...this.#foreignRecent.filter((id) => !listed.has(id))];
    // A document being closed is listed as a closed one and still written when it changed.
    const saving = new Set([...listed].filter((id) => open.has(id)));

    // Images: those whose content key differs from the one stored under their key.
    const images = new Map<string, string>();
    const imageContent = new Map<string, string>();
    const imagesAt = new Map<string, number>();
    for (const id of saving) {
      const revision = revisions.get(id)!;
      if (this.#imagesAt.get(id) === revision) continue;
      const listing = this.#store.query("documentImages", { id });
      for (const image of listing.images) {
        const key = imageKey(id, image.asset);
        if (this.#imageKeys.get(key) === image.key) continue;
        images.set(key, JSON.parse(this.#store.text("imageData", { id, asset: image.asset })) as string);
        imageContent.set(key, image.key);
      }
      imagesAt.set(id, listing.revision);
    }
    const storedFor = (id: string) => {
      const stored: Record<string, string> = {};
      const prefix = id + ":";
      for (const map of [this.#imageKeys, imageContent])
        for (const [key, content] of map) if (key.startsWith(prefix)) stored[key.slice(prefix.length)] = content;
      return stored;
    };
    const recordOf = (id: string): StorageRecord | null => {
      try {
        return JSON.parse(
          this.#store.text("storageRecord", { id, stored: storedFor(id), limit: attempt.limit }),
        ) as StorageRecord;
      } catch (error) {
        if (error instanceof EngineError) return null;
        throw error;
      }
    };
    const records = new Map<string, unknown>();
    const taken = new Map<string, StorageRecord>();
    for (const id of saving) {
      // After a failed attempt every record is taken again: with the lower limit it is smaller.
      if (this.#saved.get(id) === revisions.get(id) && attempt.limit === STRIP_LIMIT) continue;
      const record = recordOf(id);
      if (!record) continue;
      records.set(id, record.record);
      taken.set(id, record);
    }
    // Nothing to write: the index would only count up.
    const indexKey = JSON.stringify([target.activeId, target.documents, recent]);
    if (records.size === 0 && images.size === 0 && indexKey === this.#lastIndex && attempt.limit === STRIP_LIMIT) {
      return { ok: true, revision: this.#knownRevision ?? 0, written: [], deleted: [], kept: [] };
    }
    const outcome = await writeWorkspace(db, {
      activeId: target.activeId,
      documents: target.documents,
      recent,
      records,
      images,
      knownRevision: this.#knownRevision,
      knownIds: this.#knownIds,
      recordFor: (id) => {
        if (this.#closed || !open.has(id)) return null;
        const record = recordOf(id);
        if (record) taken.set(id, record);
        return record?.record ?? null;
      },
      dropThumbnails: attempt.dropThumbnails,
      superseded: () => generation !== this.#generation && !shape,
    });
    if (!outcome.ok && outcome.reason === "superseded") return null;
    if (!outcome.ok) return outcome;

    // Committed: the cache follows what is stored now.
    for (const [id, record] of taken) if (outcome.written.includes(id)) this.#saved.set(id, record.revision);
    for (const [key, content] of imageContent) this.#imageKeys.set(key, content);
    for (const [id, revision] of imagesAt) this.#imagesAt.set(id, revision);
    this.#knownRevision = outcome.revision;
    this.#lastIndex = outcome.kept.length ? null : indexKey;
    this.#knownIds = new Set([...target.documents, ...recent, ...outcome.kept]);
    this.#foreignRecent = [
      ...new Set([...this.#foreignRecent.filter((id) => this.#knownIds.has(id)), ...outcome.kept]),
    ];
    await this.#collect(taken, outcome.deleted);
    return outcome;
  }

  /**
   * After a successful save: each document's images no longer in use go, and every image of a
   * document this save removed. Never before the save that drops them has committed.
   */
  async #collect(taken: Map<string, StorageRecord>, deleted: string[]) {
    const db = this.#db!;
    for (const [id, record] of taken) {
      const inUse = [...record.inUse].sort().join("\n");
      if (this.#collected.get(id) === inUse) continue;
      await deleteProjectImagesExcept(db, id, new Set(record.inUse.map((asset) => imageKey(id, asset))));
      this.#collected.set(id, inUse);
    }
    for (const id of deleted) {
      await deleteAllProjectImages(db, id);
      this.#forgetImages(id);
    }
  }

  #forgetImages(id: string) {
    for (const key of [...this.#imageKeys.keys()]) if (key.startsWith(id + ":")) this.#imageKeys.delete(key);
    this.#imagesAt.delete(id);
    this.#collected.delete(id);
  }

  /**
   * Drops the cached revisions of documents that are no longer open: a document opened again
   * under the same id starts again at the first revision and must not pass for the stored one.
   */
  #forgetClosed(revisions: Map<string, number>) {
    for (const id of [...this.#saved.keys()]) if (!revisions.has(id)) this.#saved.delete(id);
    for (const id of [...this.#imagesAt.keys()]) if (!revisions.has(id)) this.#imagesAt.delete(id);
  }

  #showStorageFull() {
    if (this.#closed) return;
    // Shown once: setting the same notice again would count as a change and save again.
    if (this.#store.query("state").notice?.key === STORAGE_FULL_NOTICE) return;
    this.#store.act("setNotice", { key: STORAGE_FULL_NOTICE });
  }

  /**
   * Closes a document, keeping it among the closed projects: the workspace it leaves is saved
   * first, and when that fails the document stays open and the user is told.
   */
  closeProject(id: string): Promise<boolean> {
    return this.#leave(id, true);
  }

  /** Deletes a document: saved first like a close; its images go once that save committed. */
  deleteProject(id: string): Promise<boolean> {
    return this.#leave(id, false);
  }

  async #leave(id: string, keep: boolean): Promise<boolean> {
    if (this.#busy) return false;
    const workspace = this.#store.query("workspace");
    const index = workspace.documents.findIndex((d) => d.id === id);
    if (index < 0) return false;
    const documents = workspace.documents.map((d) => d.id).filter((d) => d !== id);
    const next = documents[Math.min(index, documents.length - 1)] ?? "";
    const open = new Set(workspace.documents.map((d) => d.id));
    const recent = (workspace.recent as { id?: unknown }[]).flatMap((e) =>
      typeof e?.id === "string" && !open.has(e.id) && e.id !== id ? [e.id] : [],
    );
    const shape: SaveShape = {
      activeId: workspace.activeId === id ? next : workspace.activeId,
      documents,
      recent: keep ? [id, ...recent] : recent,
    };
    this.#busy = true;
    let result: SaveResult;
    try {
      result = await this.#flush(shape);
    } finally {
      this.#busy = false;
    }
    if (!result.ok) {
      if (!this.#closed) this.#store.act("setNotice", { key: CLOSE_REFUSED_NOTICE });
      return false;
    }
    if (this.#closed) return true;
    this.#store.act("closeProject", { id, keep });
    if (!keep) this.#forgetImages(id);
    return true;
  }

  /** A kept (closed) project's stored record, as the workspace would open it; null when none. */
  async readKept(id: string): Promise<StoredDocument | null> {
    if (!this.#db || this.#closed) return null;
    const record = await getRecord(this.#db, RECORD_PREFIX + id);
    if (this.#closed || !record) return null;
    const normalized = this.#store.query("normalizeWorkspace", { workspace: { activeId: "", documents: [record] } });
    return normalized?.documents[0] ?? null;
  }

  /**
   * Opens a kept project as a tab and makes it active: its record goes into the engine, its
   * images come back from the image store, and it leaves the kept list. False when there is
   * no such record.
   */
  async openKept(id: string): Promise<boolean> {
    const record = await this.readKept(id);
    if (!record || this.#closed) return false;
    if (!this.#store.query("workspace").documents.some((d) => d.id === id)) {
      this.#store.act("openDocument", record);
      this.#unrestored.add(id);
    }
    this.#store.act("forgetRecentProject", { id });
    await this.#restoreImages(id);
    return true;
  }

  /** Writes a kept project's record (a rename); the index already lists it. */
  writeKept(record: StoredDocument): Promise<boolean> {
    if (!this.#db || this.#closed || this.#load !== "ok") return Promise.resolve(false);
    return putRecord(this.#db, RECORD_PREFIX + record.id, record);
  }

  /** The stored images of a kept project, by asset id (to copy it). */
  async keptImages(id: string, assets: string[]): Promise<Record<string, string>> {
    if (!this.#db) return {};
    const found = await getImages(
      this.#db,
      assets.map((asset) => imageKey(id, asset)),
    );
    const images: Record<string, string> = {};
    for (const asset of assets) {
      const data = found.get(imageKey(id, asset));
      if (data) images[asset] = data;
    }
    return images;
  }

  /** Deletes a kept project: it leaves the list, the save removes its records, then its images go. */
  async deleteKept(id: string): Promise<boolean> {
    if (this.#busy || !this.#db) return false;
    this.#store.act("forgetRecentProject", { id });
    this.#foreignRecent = this.#foreignRecent.filter((other) => other !== id);
    const result = await this.flush();
    if (result.ok && !this.#closed) await deleteAllProjectImages(this.#db, id);
    return result.ok;
  }

  /** Where the launcher keeps its thumbnails ("project-thumbnail:" + id). */
  readThumbnail(id: string): Promise<unknown> {
    return this.#db && !this.#closed ? getRecord(this.#db, THUMBNAIL_PREFIX + id) : Promise.resolve(undefined);
  }

  writeThumbnail(id: string, record: { sig: string; url: string }): Promise<boolean> {
    if (!this.#db || this.#closed || this.#load !== "ok") return Promise.resolve(false);
    return putRecord(this.#db, THUMBNAIL_PREFIX + id, record);
  }

  /**
   * Imports an older local workspace (see legacy.ts) into this account: its documents join
   * after the account's own (a taken id gets a new one; cloud links are dropped, as the cloud
   * projects are another account's), their images come from the older database, and the
   * merged workspace is saved. When that save fails, the account's workspace is left as it was.
   */
  async importWorkspace(
    legacy: { documents: StoredDocument[]; recent: StoredDocument[] },
    images: (key: string[]) => Promise<Map<string, string>>,
  ): Promise<boolean> {
    if (this.#busy || this.#refusal()) return false;
    const before = this.#store.query("workspace");
    const taken = new Set([
      ...before.documents.map((d) => d.id),
      ...(before.recent as { id?: string }[]).map((e) => e.id ?? ""),
      ...this.#foreignRecent,
    ]);
    const added: { id: string; open: boolean }[] = [];
    this.#busy = true;
    let result: SaveResult = { ok: false, reason: "failed" };
    try {
      for (const [entries, open] of [
        [legacy.documents, true],
        [legacy.recent, false],
      ] as const) {
        for (const entry of entries) {
          const oldId = entry.id;
          const id = taken.has(oldId) ? this.#newId() : oldId;
          taken.add(id);
          const { cloud: _dropped, ...rest } = entry;
          this.#store.act("openDocument", { ...rest, id });
          added.push({ id, open });
          const wanted = this.#store.query("documentImages", { id }).stripped;
          const found = await images(wanted.map((asset) => imageKey(oldId, asset)));
          const filled: Record<string, string> = {};
          for (const asset of wanted) {
            const data = found.get(imageKey(oldId, asset));
            if (data) filled[asset] = data;
          }
          this.#store.act("restoreImages", { id, images: filled });
        }
      }
      const activeId = before.activeId || added.find((a) => a.open)?.id || "";
      if (activeId) this.#store.act("switchProject", { id: activeId });
      const open = new Set(before.documents.map((d) => d.id));
      const recent = (before.recent as { id?: unknown }[]).flatMap((e) =>
        typeof e?.id === "string" && !open.has(e.id) ? [e.id] : [],
      );
      result = await this.#flush({
        activeId,
        documents: [...before.documents.map((d) => d.id), ...added.filter((a) => a.open).map((a) => a.id)],
        recent: [...recent, ...added.filter((a) => !a.open).map((a) => a.id)],
      });
    } catch (error) {
      if (!(error instanceof EngineError)) throw error;
    } finally {
      this.#busy = false;
    }
    if (this.#closed) return result.ok;
    for (const { id, open } of [...added].reverse()) {
      // Kept projects go back to being closed ones; a failed import takes everything back out.
      if (!result.ok || !open) this.#store.act("closeProject", { id, keep: result.ok });
    }
    if (before.activeId && this.#store.query("workspace").activeId !== before.activeId)
      this.#store.act("switchProject", { id: before.activeId });
    return result.ok;
  }

  /**
   * Saves 500 ms after the last change of the documents or the workspace (the engine's
   * workspace summary moves with every document revision, and not with selection or
   * playback), and at once when the page is hidden or left.
   */
  startAutosave(page: PageEvents = defaultPageEvents()): void {
    if (this.#stopAutosave || this.#closed) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let first = true;
    const stopWatching = effect(() => {
      void this.#store.workspace.value;
      if (first) {
        first = false;
        return;
      }
      clearTimeout(timer);
      timer = setTimeout(() => void this.flush(), AUTOSAVE_DELAY_MS);
    });
    const now = () => {
      clearTimeout(timer);
      void this.flush();
    };
    const onVisibility = () => {
      if (page.document?.visibilityState === "hidden") now();
    };
    page.document?.addEventListener("visibilitychange", onVisibility);
    page.window?.addEventListener("pagehide", now);
    this.#stopAutosave = () => {
      stopWatching();
      clearTimeout(timer);
      page.document?.removeEventListener("visibilitychange", onVisibility);
      page.window?.removeEventListener("pagehide", now);
    };
  }

  /** Stops autosaving and writes what is left; the engine is not read after this returns. */
  close(): Promise<SaveResult> {
    this.#stopAutosave?.();
    this.#stopAutosave = null;
    this.#stopRestoring?.();
    this.#stopRestoring = null;
    const last = this.flush();
    this.#closed = true;
    return last.finally(() => this.#db?.close());
  }

  /** Whether the stored workspace was restored, so that changes are being kept. */
  get saving(): boolean {
    return this.#load === "ok" && !this.#closed && this.#db !== null;
  }

  /** Whether the last save failed and its changes may not be on disk ("quillmote-save-pending"). */
  get pending(): boolean {
    return readFlag(SAVE_PENDING_KEY) === "1";
  }

  /** The database connection, for the legacy import and the cloud list cache. */
  get database(): IDBDatabase | null {
    return this.#db;
  }
}

/** Whether the test build asked the next workspace read to fail. */
export function testLoadFailure(): boolean {
  return typeof window !== "undefined" && window.__QM_TEST_HOOKS__ === true && readFlag(TEST_FAIL_LOAD_KEY) === "1";
}

function defaultPageEvents(): PageEvents {
  return {
    document: typeof document === "undefined" ? undefined : document,
    window: typeof window === "undefined" ? undefined : window,
  };
}
