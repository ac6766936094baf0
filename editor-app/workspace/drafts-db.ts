// The drafts in the web view's IndexedDB, one database per account scope. This file knows the
// database's layout and nothing of the engine: it reads the stored workspace and writes a save
// plan in one transaction. Every operation answers with a result; none throws, and each kind
// of failure is reported once to the console with a fixed text.

import { databaseName } from "./scope";

export const DATABASE_VERSION = 2;
export const WORKSPACE_STORE = "workspace";
/** Image data is kept apart from the records; created now so the layout never needs a bump. */
export const IMAGE_STORE = "images";
export const INDEX_KEY = "workspace-index";
export const RECORD_PREFIX = "project:";
export const THUMBNAIL_PREFIX = "project-thumbnail:";

export const WARN_OPEN = "drafts: the local database could not be opened; changes are not kept on this device";
export const WARN_READ = "drafts: the stored workspace could not be read";
export const WARN_WRITE = "drafts: the workspace could not be saved";
export const WARN_FULL = "drafts: the workspace could not be saved, local storage is full";

/** What "workspace-index" holds: which documents the workspace has and which is active. */
export interface DraftsIndex {
  /** Moves by one with every save, so a save notices that another window wrote meanwhile. */
  revision: number;
  activeId: string;
  /** Open documents, in tab order. */
  documents: string[];
  /** Closed documents still listed, most recently closed first. */
  recent: string[];
  /** Per document id, the index revision at which its record was last written. */
  saved: Record<string, number>;
}

/** What "project:" + id holds: one document with its settings. */
export interface DocumentRecord {
  id: string;
  project: unknown;
  stageBg?: string;
  scaleLinks?: Record<string, boolean>;
  cloud?: unknown;
}

export type StoredWorkspace =
  | { kind: "empty" }
  | { kind: "loaded"; index: DraftsIndex; records: Map<string, DocumentRecord> }
  | { kind: "failed" };

export type SaveFailure = "unavailable" | "quota" | "failed";

export type SaveResult =
  | { ok: true; revision: number; written: string[]; deleted: string[] }
  | { ok: false; reason: SaveFailure };

/** A record to write and the document revision it was taken at. */
export interface PlannedRecord {
  record: DocumentRecord;
  revision: number;
}

export interface SavePlan {
  activeId: string;
  documents: string[];
  recent: string[];
  /** The records that changed since this connection last wrote them. */
  changed: Map<string, PlannedRecord>;
  /** The index revision this connection last read or wrote; null when it has none. */
  knownRevision: number | null;
  /**
   * Called inside the transaction when the stored index is not the one this connection
   * knows (another writer saved): the records of the given ids, so that every document is
   * written again. Ids it cannot answer for are left as stored.
   */
  reread: (ids: string[]) => Map<string, PlannedRecord>;
}

/** The outcome of a write, with the revisions of what was written (for the caller's cache). */
export type WriteOutcome = { result: SaveResult; records: Map<string, number> };

const isRecordObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const isTextList = (value: unknown): value is string[] => Array.isArray(value) && value.every((v) => typeof v === "string");

/** A stored index, or null when the value is not one. An index written before `saved` existed is read with none. */
export function parseIndex(value: unknown): DraftsIndex | null {
  if (!isRecordObject(value)) return null;
  const { revision, activeId, documents, recent, saved } = value;
  if (!Number.isSafeInteger(revision) || typeof activeId !== "string") return null;
  if (!isTextList(documents) || !isTextList(recent)) return null;
  const savedAt: Record<string, number> = {};
  if (isRecordObject(saved)) {
    for (const [id, at] of Object.entries(saved)) if (Number.isSafeInteger(at)) savedAt[id] = at as number;
  }
  return { revision: revision as number, activeId, documents: [...documents], recent: [...recent], saved: savedAt };
}

/** A stored record, or null when it is not one of a document with a project object. */
export function parseRecord(value: unknown, id: string): DocumentRecord | null {
  if (!isRecordObject(value) || value.id !== id || !isRecordObject(value.project)) return null;
  const record: DocumentRecord = { id, project: value.project };
  if (typeof value.stageBg === "string") record.stageBg = value.stageBg;
  if (isRecordObject(value.scaleLinks)) {
    const links: Record<string, boolean> = {};
    for (const [k, v] of Object.entries(value.scaleLinks)) if (typeof v === "boolean") links[k] = v;
    record.scaleLinks = links;
  }
  if (value.cloud !== undefined && value.cloud !== null) record.cloud = value.cloud;
  return record;
}

function defaultFactory(): IDBFactory | null {
  try {
    return typeof indexedDB === "undefined" ? null : indexedDB;
  } catch {
    return null;
  }
}

/** Opens (creating or upgrading) the scope's database; null when there is none to be had. */
export function openDraftsDatabase(scope: string, factory: IDBFactory | null = defaultFactory()): Promise<IDBDatabase | null> {
  return new Promise((resolve) => {
    const fail = () => {
      console.warn(WARN_OPEN);
      resolve(null);
    };
    if (!factory || !scope) return fail();
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(databaseName(scope), DATABASE_VERSION);
    } catch {
      return fail();
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      for (const name of [WORKSPACE_STORE, IMAGE_STORE]) if (!db.objectStoreNames.contains(name)) db.createObjectStore(name);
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

function transaction(db: IDBDatabase, mode: IDBTransactionMode): IDBTransaction | null {
  try {
    return db.transaction(WORKSPACE_STORE, mode);
  } catch {
    return null;  // closed connection, or a database without the store
  }
}

/** Reads the index and every record it names, in one read-only transaction. */
export function readWorkspace(db: IDBDatabase): Promise<StoredWorkspace> {
  return new Promise((resolve) => {
    const failed = () => {
      console.warn(WARN_READ);
      resolve({ kind: "failed" });
    };
    const tx = transaction(db, "readonly");
    if (!tx) return failed();
    const store = tx.objectStore(WORKSPACE_STORE);
    let outcome: StoredWorkspace = { kind: "empty" };
    const indexRequest = store.get(INDEX_KEY);
    indexRequest.onsuccess = () => {
      const index = parseIndex(indexRequest.result);
      if (!index) return;  // nothing stored yet (an older whole-workspace record is read by later work)
      const records = new Map<string, DocumentRecord>();
      outcome = { kind: "loaded", index, records };
      try {
        for (const id of [...index.documents, ...index.recent]) {
          const recordRequest = store.get(RECORD_PREFIX + id);
          recordRequest.onsuccess = () => {
            const record = parseRecord(recordRequest.result, id);
            if (record) records.set(id, record);
          };
        }
      } catch {
        tx.abort();
      }
    };
    // A failed request aborts the transaction: a workspace read in part is not read at all, or
    // the next save would drop what could not be read.
    tx.oncomplete = () => resolve(outcome);
    tx.onabort = failed;
  });
}

function failureOf(error: DOMException | null): SaveFailure {
  return error?.name === "QuotaExceededError" ? "quota" : "failed";
}

/**
 * Writes a save plan in one read-write transaction: the changed records (all records when
 * another writer saved since), removal of the records of documents no longer listed, and the
 * index. Either all of it lands or none does.
 */
export function writeWorkspace(db: IDBDatabase, plan: SavePlan): Promise<WriteOutcome> {
  return new Promise((resolve) => {
    const written = new Map<string, number>();
    const fail = (reason: SaveFailure) => {
      console.warn(reason === "quota" ? WARN_FULL : WARN_WRITE);
      resolve({ result: { ok: false, reason }, records: new Map() });
    };
    const tx = transaction(db, "readwrite");
    if (!tx) return fail("failed");
    const store = tx.objectStore(WORKSPACE_STORE);
    let revision = 0;
    const deleted: string[] = [];
    const indexRequest = store.get(INDEX_KEY);
    indexRequest.onsuccess = () => {
      try {
        const stored = parseIndex(indexRequest.result);
        const records = new Map(plan.changed);
        if (!stored || stored.revision !== plan.knownRevision) {
          const rest = [...plan.documents, ...plan.recent].filter((id) => !records.has(id));
          for (const [id, planned] of plan.reread(rest)) records.set(id, planned);
        }
        revision = (stored?.revision ?? 0) + 1;
        const saved: Record<string, number> = {};
        const listed = new Set([...plan.documents, ...plan.recent]);
        for (const id of listed) {
          const planned = records.get(id);
          if (planned) {
            store.put(planned.record, RECORD_PREFIX + id);
            written.set(id, planned.revision);
            saved[id] = revision;
          } else if (stored?.saved[id] !== undefined) {
            saved[id] = stored.saved[id];
          }
        }
        for (const id of stored ? [...stored.documents, ...stored.recent] : []) {
          if (listed.has(id)) continue;
          store.delete(RECORD_PREFIX + id);
          store.delete(THUMBNAIL_PREFIX + id);
          deleted.push(id);
        }
        const index: DraftsIndex = { revision, activeId: plan.activeId, documents: plan.documents, recent: plan.recent, saved };
        store.put(index, INDEX_KEY);
        // Everything is asked for: let the transaction commit now rather than at the end of
        // the task, which counts when the page is going away.
        tx.commit?.();
      } catch {
        // A value that cannot be cloned, or a transaction that has ended: nothing is written.
        try {
          tx.abort();
        } catch {
          // already over
        }
      }
    };
    tx.oncomplete = () => resolve({ result: { ok: true, revision, written: [...written.keys()], deleted }, records: written });
    tx.onabort = () => fail(failureOf(tx.error));
  });
}
