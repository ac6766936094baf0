// The workspace in the web view's IndexedDB, one database per account scope. This file knows
// the database's layout and nothing of the engine: it reads the stored workspace, writes a save
// plan (records, images and the index) in one transaction, and reads, writes and collects
// images. Every operation answers with a result; none throws, and each kind of failure is
// reported once to the console with a fixed text.

export const DATABASE_VERSION = 2;
export const WORKSPACE_STORE = "workspace";
/** Image data URLs by document id + ":" + asset id, kept out of the records. */
export const IMAGE_STORE = "images";
export const INDEX_KEY = "workspace-index";
export const RECORD_PREFIX = "project:";
export const THUMBNAIL_PREFIX = "project-thumbnail:";
/** An older whole-workspace record, read only when there is no valid index. */
export const LEGACY_KEY = "main";
/** The cloud client's cached project list. */
export const CLOUD_LIST_KEY = "desktop-cloud-list";

export const WARN_OPEN = "drafts: the local database could not be opened; changes are not kept on this device";
export const WARN_READ = "drafts: the stored workspace could not be read";
export const WARN_WRITE = "drafts: the workspace could not be saved";
export const WARN_FULL = "drafts: the workspace could not be saved, local storage is full";
export const WARN_IMAGES = "drafts: stored images could not be read or collected";

/** What "workspace-index" holds: which documents the workspace has and which is active. */
export interface DraftsIndex {
  /** Moves by one with every save, so a save notices that another window wrote meanwhile. */
  revision: number;
  activeId: string;
  /** Open documents, in tab order. */
  documents: string[];
  /** Kept (closed) documents, most recently closed first. */
  recent: string[];
}

/** A workspace as read, before the engine's normalising: entries are the stored records. */
export interface RawWorkspace {
  activeId: string;
  documents: unknown[];
  recent: unknown[];
}

export type StoredWorkspace =
  | { kind: "empty" }
  /** `index` is null when the workspace came from the older whole-workspace record. */
  | { kind: "loaded"; index: DraftsIndex | null; raw: unknown }
  | { kind: "failed" };

export type SaveFailure = "unavailable" | "quota" | "failed" | "load-failed" | "busy";

export type SaveResult =
  | {
      ok: true;
      revision: number;
      /** Ids whose record this save wrote. */
      written: string[];
      /** Ids whose record this save removed (documents this writer dropped). */
      deleted: string[];
      /** Ids another writer added meanwhile, kept as closed documents. */
      kept: string[];
    }
  /** `detail`: the platform's error name, where it gave one (for diagnostics). */
  | { ok: false; reason: SaveFailure; detail?: string };

export interface SavePlan {
  activeId: string;
  documents: string[];
  recent: string[];
  /** The records to write: the documents that changed since this connection wrote them. */
  records: Map<string, unknown>;
  /** Images to put in the same transaction, by image key. */
  images: Map<string, string>;
  /** The index revision this connection last read or wrote; null when it has none. */
  knownRevision: number | null;
  /** The ids of the index this connection last read or wrote: what it may remove. */
  knownIds: ReadonlySet<string>;
  /**
   * The record of a listed document the store does not hold (another writer removed it, or it
   * was never written); null leaves it out of the index.
   */
  recordFor: (id: string) => unknown;
  /** Drop every cached thumbnail too: they can be drawn again, the documents cannot. */
  dropThumbnails: boolean;
  /** Asked once the stored index is read: true stops the save before it writes anything. */
  superseded: () => boolean;
}

export type WriteOutcome = SaveResult | { ok: false; reason: "superseded" };

const isRecordObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((v) => typeof v === "string");

/** A stored index, or null when the value is not one. */
export function parseIndex(value: unknown): DraftsIndex | null {
  if (!isRecordObject(value)) return null;
  const { revision, activeId, documents, recent } = value;
  if (!Number.isSafeInteger(revision) || typeof activeId !== "string") return null;
  if (!isTextList(documents) || !isTextList(recent)) return null;
  return { revision: revision as number, activeId, documents: [...documents], recent: [...recent] };
}

/** Every key beginning with `prefix`. */
const prefixRange = (prefix: string) => IDBKeyRange.bound(prefix, prefix + "\uffff");

function defaultFactory(): IDBFactory | null {
  try {
    return typeof indexedDB === "undefined" ? null : indexedDB;
  } catch {
    return null;
  }
}

/** Opens (creating or upgrading) a database; null when there is none to be had. */
export function openDatabase(name: string, factory: IDBFactory | null = defaultFactory()): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    const fail = () => {
      console.warn(WARN_OPEN);
      resolve(null);
    };
    if (!factory || !name) return fail();
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(name, DATABASE_VERSION);
    } catch {
      return fail();
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      for (const store of [WORKSPACE_STORE, IMAGE_STORE])
        if (!db.objectStoreNames.contains(store)) db.createObjectStore(store);
    };
    request.onsuccess = () => {
      const db = request.result;
      // Another page of this scope asking for a newer layout gets it; this one stops saving.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = fail;
    request.onblocked = fail;
  });
}

/** Whether a database of this name exists; true when the platform cannot list them. */
export async function databaseExists(name: string, factory: IDBFactory | null = defaultFactory()): Promise<boolean> {
  if (!factory) return false;
  if (typeof factory.databases !== "function") return true;
  try {
    return (await factory.databases()).some((d) => d.name === name);
  } catch {
    return true;
  }
}

function transaction(db: IDBDatabase, stores: string | string[], mode: IDBTransactionMode): IDBTransaction | null {
  try {
    return db.transaction(stores, mode);
  } catch {
    return null; // closed connection, or a database without the store
  }
}

function abort(tx: IDBTransaction) {
  try {
    tx.abort();
  } catch {
    // already over
  }
}

/**
 * Reads the index and every record it names, in one read-only transaction; without a valid
 * index, the older whole-workspace record. `injectFailure` aborts the read (for the tests of
 * what a failed read must not do).
 */
export function readWorkspace(db: IDBDatabase, injectFailure = false): Promise<StoredWorkspace> {
  return new Promise((resolve) => {
    const failed = () => {
      console.warn(WARN_READ);
      resolve({ kind: "failed" });
    };
    const tx = transaction(db, WORKSPACE_STORE, "readonly");
    if (!tx) return failed();
    const store = tx.objectStore(WORKSPACE_STORE);
    let outcome: StoredWorkspace = { kind: "empty" };
    let finish = () => {};
    const indexRequest = store.get(INDEX_KEY);
    indexRequest.onsuccess = () => {
      if (injectFailure) return abort(tx);
      const index = parseIndex(indexRequest.result);
      try {
        if (!index) {
          const legacy = store.get(LEGACY_KEY);
          legacy.onsuccess = () => {
            if (legacy.result !== undefined) outcome = { kind: "loaded", index: null, raw: legacy.result };
          };
          return;
        }
        const read = (ids: string[]) => {
          const slots: unknown[] = ids.map(() => undefined);
          ids.forEach((id, i) => {
            const request = store.get(RECORD_PREFIX + id);
            request.onsuccess = () => {
              slots[i] = request.result;
            };
          });
          return slots;
        };
        const documents = read(index.documents);
        const recent = read(index.recent);
        // Filled by the time the transaction completes; a record that is missing is left out.
        finish = () => {
          const raw: RawWorkspace = {
            activeId: index.activeId,
            documents: documents.filter((r) => r !== undefined),
            recent: recent.filter((r) => r !== undefined),
          };
          outcome = { kind: "loaded", index, raw };
        };
      } catch {
        abort(tx);
      }
    };
    // A failed request aborts the transaction: a workspace read in part is not read at all.
    tx.oncomplete = () => {
      finish();
      resolve(outcome);
    };
    tx.onabort = failed;
  });
}

function failureOf(name: string | undefined): SaveFailure {
  return name === "QuotaExceededError" ? "quota" : "failed";
}

/**
 * Writes a save plan in one read-write transaction over both stores: the images, the changed
 * records, removal of the records this writer dropped, and the index. Either all of it lands or
 * none does.
 *
 * When the stored index is not the one this connection knows, another writer saved meanwhile:
 * its records stay as they are (only this writer's changed documents are written), a listed
 * document whose record is gone is written again, and a document the other writer added is kept
 * as a closed one. Only ids this writer knew and no longer lists are removed.
 */
export function writeWorkspace(db: IDBDatabase, plan: SavePlan): Promise<WriteOutcome> {
  return new Promise((resolve) => {
    let superseded = false;
    let thrown: string | undefined;
    // The request that failed names the reason; the transaction it aborts may not (a commit
    // asked for early aborts without an error of its own).
    let requestError: string | undefined;
    const watch = (request: IDBRequest) => {
      request.onerror = () => {
        requestError ??= request.error?.name;
      };
    };
    const fail = (reason: SaveFailure, detail?: string) => {
      console.warn(reason === "quota" ? WARN_FULL : WARN_WRITE);
      resolve(detail ? { ok: false, reason, detail } : { ok: false, reason });
    };
    const tx = transaction(db, [WORKSPACE_STORE, IMAGE_STORE], "readwrite");
    if (!tx) return fail("failed");
    const store = tx.objectStore(WORKSPACE_STORE);
    let revision = 0;
    const written: string[] = [];
    const deleted: string[] = [];
    const kept: string[] = [];
    let indexValue: unknown;
    let recordKeys: IDBValidKey[] | null = null;
    let pending = 2;
    const proceed = () => {
      if (--pending > 0) return;
      if (plan.superseded()) {
        superseded = true;
        return abort(tx);
      }
      try {
        const stored = parseIndex(indexValue);
        const present = new Set((recordKeys ?? []).map((k) => String(k).slice(RECORD_PREFIX.length)));
        const mismatch = (stored?.revision ?? null) !== plan.knownRevision;
        const listed = new Set([...plan.documents, ...plan.recent]);
        const recent = [...plan.recent];
        for (const id of stored ? [...stored.documents, ...stored.recent] : []) {
          if (listed.has(id)) continue;
          if (mismatch && !plan.knownIds.has(id)) {
            // Another writer's new document: never this writer's to remove.
            if (present.has(id)) {
              recent.push(id);
              listed.add(id);
              kept.push(id);
            }
            continue;
          }
          store.delete(RECORD_PREFIX + id);
          store.delete(THUMBNAIL_PREFIX + id);
          deleted.push(id);
        }
        const documents = [...plan.documents];
        const keep = (list: string[]) =>
          list.filter((id) => {
            let record = plan.records.get(id);
            if (record === undefined && !present.has(id)) record = plan.recordFor(id) ?? undefined;
            if (record === undefined) return present.has(id);
            watch(store.put(record, RECORD_PREFIX + id));
            written.push(id);
            return true;
          });
        const openIds = keep(documents);
        const recentIds = keep(recent);
        if (plan.dropThumbnails) store.delete(prefixRange(THUMBNAIL_PREFIX));
        const images = tx.objectStore(IMAGE_STORE);
        for (const [key, data] of plan.images) watch(images.put(data, key));
        revision = (stored?.revision ?? 0) + 1;
        const activeId = openIds.includes(plan.activeId) ? plan.activeId : (openIds[0] ?? "");
        const index: DraftsIndex = { revision, activeId, documents: openIds, recent: recentIds };
        watch(store.put(index, INDEX_KEY));
        // Everything is asked for: let the transaction commit now rather than at the end of
        // the task, which counts when the page is going away.
        tx.commit?.();
      } catch (error) {
        // A value that cannot be cloned, or a transaction that has ended: nothing is written.
        thrown = error instanceof Error ? error.name : String(error);
        abort(tx);
      }
    };
    try {
      const indexRequest = store.get(INDEX_KEY);
      indexRequest.onsuccess = () => {
        indexValue = indexRequest.result;
        proceed();
      };
      const keysRequest = store.getAllKeys(prefixRange(RECORD_PREFIX));
      keysRequest.onsuccess = () => {
        recordKeys = keysRequest.result;
        proceed();
      };
    } catch {
      abort(tx);
    }
    tx.oncomplete = () => resolve({ ok: true, revision, written, deleted, kept });
    tx.onabort = () => {
      if (superseded) resolve({ ok: false, reason: "superseded" });
      else {
        const name = tx.error?.name ?? requestError ?? thrown;
        fail(failureOf(name), name);
      }
    };
  });
}

/** One value of the "workspace" store; undefined when absent or unreadable. */
export function getRecord(db: IDBDatabase, key: string): Promise<unknown> {
  return new Promise((resolve) => {
    const tx = transaction(db, WORKSPACE_STORE, "readonly");
    if (!tx) return resolve(undefined);
    const request = tx.objectStore(WORKSPACE_STORE).get(key);
    tx.oncomplete = () => resolve(request.result);
    tx.onabort = () => resolve(undefined);
  });
}

/** Writes one value of the "workspace" store; true when committed. */
export function putRecord(db: IDBDatabase, key: string, value: unknown): Promise<boolean> {
  return new Promise((resolve) => {
    const tx = transaction(db, WORKSPACE_STORE, "readwrite");
    if (!tx) return resolve(false);
    try {
      tx.objectStore(WORKSPACE_STORE).put(value, key);
    } catch {
      abort(tx);
    }
    tx.oncomplete = () => resolve(true);
    tx.onabort = () => resolve(false);
  });
}

/** The stored data URLs of the keys found. */
export function getImages(db: IDBDatabase, keys: string[]): Promise<Map<string, string>> {
  return new Promise((resolve) => {
    const found = new Map<string, string>();
    if (keys.length === 0) return resolve(found);
    const tx = transaction(db, IMAGE_STORE, "readonly");
    if (!tx) return resolve(found);
    const images = tx.objectStore(IMAGE_STORE);
    for (const key of keys) {
      const request = images.get(key);
      request.onsuccess = () => {
        if (typeof request.result === "string" && request.result.startsWith("data:image/"))
          found.set(key, request.result);
      };
    }
    tx.oncomplete = () => resolve(found);
    tx.onabort = () => {
      console.warn(WARN_IMAGES);
      resolve(new Map());
    };
  });
}

/** Writes images in one transaction; the keys written (none when it failed). */
export function putImages(db: IDBDatabase, entries: [string, string][]): Promise<Set<string>> {
  return new Promise((resolve) => {
    const tx = transaction(db, IMAGE_STORE, "readwrite");
    if (!tx) return resolve(new Set());
    try {
      const images = tx.objectStore(IMAGE_STORE);
      for (const [key, data] of entries) images.put(data, key);
    } catch {
      abort(tx);
    }
    tx.oncomplete = () => resolve(new Set(entries.map(([key]) => key)));
    tx.onabort = () => resolve(new Set());
  });
}

/** Which of the keys the image store holds. */
export function imageKeysPresent(db: IDBDatabase, keys: string[]): Promise<Set<string>> {
  return new Promise((resolve) => {
    const present = new Set<string>();
    if (keys.length === 0) return resolve(present);
    const tx = transaction(db, IMAGE_STORE, "readonly");
    if (!tx) return resolve(present);
    const images = tx.objectStore(IMAGE_STORE);
    for (const key of keys) {
      const request = images.getKey(key);
      request.onsuccess = () => {
        if (request.result !== undefined) present.add(key);
      };
    }
    tx.oncomplete = () => resolve(present);
    tx.onabort = () => resolve(new Set());
  });
}

/** Deletes a document's images whose keys are not in `keep`; the keys deleted. */
export function deleteProjectImagesExcept(
  db: IDBDatabase,
  documentId: string,
  keep: ReadonlySet<string>,
): Promise<string[]> {
  return new Promise((resolve) => {
    const tx = transaction(db, IMAGE_STORE, "readwrite");
    if (!tx) return resolve([]);
    const images = tx.objectStore(IMAGE_STORE);
    const deleted: string[] = [];
    const request = images.getAllKeys(prefixRange(documentId + ":"));
    request.onsuccess = () => {
      for (const key of request.result.map(String)) {
        if (keep.has(key)) continue;
        images.delete(key);
        deleted.push(key);
      }
    };
    tx.oncomplete = () => resolve(deleted);
    tx.onabort = () => {
      console.warn(WARN_IMAGES);
      resolve([]);
    };
  });
}

/** Deletes every image of a document. */
export function deleteAllProjectImages(db: IDBDatabase, documentId: string): Promise<string[]> {
  return deleteProjectImagesExcept(db, documentId, new Set());
}

/**
 * Deletes the images of documents that are neither in `keep` nor listed by the stored index
 * (read in the same transaction, so a document another writer has just added keeps its images).
 */
export function deleteImagesOfOtherProjects(db: IDBDatabase, keep: ReadonlySet<string>): Promise<number> {
  return new Promise((resolve) => {
    const tx = transaction(db, [WORKSPACE_STORE, IMAGE_STORE], "readwrite");
    if (!tx) return resolve(0);
    let count = 0;
    const indexRequest = tx.objectStore(WORKSPACE_STORE).get(INDEX_KEY);
    indexRequest.onsuccess = () => {
      const index = parseIndex(indexRequest.result);
      const listed = new Set([...keep, ...(index ? [...index.documents, ...index.recent] : [])]);
      const images = tx.objectStore(IMAGE_STORE);
      const keys = images.getAllKeys();
      keys.onsuccess = () => {
        for (const key of keys.result.map(String)) {
          const id = key.slice(0, Math.max(0, key.indexOf(":")));
          if (listed.has(id)) continue;
          images.delete(key);
          count++;
        }
      };
    };
    tx.oncomplete = () => resolve(count);
    tx.onabort = () => {
      console.warn(WARN_IMAGES);
      resolve(0);
    };
  });
}
