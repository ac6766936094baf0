// The signed-in workspace's drafts: restoring the stored documents into the engine when the
// page starts, and writing back what changed, 500 ms after the last change and whenever the
// page may be going away. The engine owns the documents; this keeps the storage in step with
// it by the documents' revisions, so a save writes only the documents whose revision moved
// since their record was last written.

import { effect } from "@preact/signals";
import { EngineError, type EngineStore } from "../engine";
import {
  openDraftsDatabase,
  readWorkspace,
  writeWorkspace,
  type DocumentRecord,
  type PlannedRecord,
  type SaveResult,
  type StoredWorkspace,
} from "./drafts-db";

export const AUTOSAVE_DELAY_MS = 500;
/** "Local storage is full, auto-save failed: export a JSON backup or delete large images" */
export const STORAGE_FULL_NOTICE = "本地空间不足，自动保存失败：请导出 JSON 备份或删除较大的图片";
export const WARN_DROPPED = "drafts: a stored document is not an animation and was left closed";

const STAGE_BACKGROUNDS = new Set(["paper", "white", "dark", "checker"]);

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
  | { ok: true; restored: number; created: boolean }
  /** Nothing could be read: the editor starts with a new project that is not saved. */
  | { ok: false; created: true };

/** Where the page tells that it is being hidden or left. */
export interface PageEvents {
  document?: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
  window?: Pick<Window, "addEventListener" | "removeEventListener">;
}

/** What one save writes, taken from the engine at the moment the save was asked for. */
interface Snapshot {
  activeId: string;
  documents: string[];
  recent: string[];
  /** The records whose revision differs from the stored one's. */
  changed: Map<string, PlannedRecord>;
}

/** What the engine answers for documentRecord, as the record to store. */
function recordFromEngine(text: string): PlannedRecord {
  const r = JSON.parse(text) as { id: string; revision: number; project: unknown; stageBg: string | null; scaleLinks: Record<string, boolean>; cloud: unknown };
  const record: DocumentRecord = { id: r.id, project: r.project };
  if (r.stageBg !== null) record.stageBg = r.stageBg;
  if (r.scaleLinks && Object.keys(r.scaleLinks).length) record.scaleLinks = r.scaleLinks;
  if (r.cloud !== null && r.cloud !== undefined) record.cloud = r.cloud;
  return { record, revision: r.revision };
}

/** A stored record as the engine's workspace takes it (a canvas surround it does not know is dropped). */
function engineDocument(record: DocumentRecord) {
  const doc: { id: string; project: unknown; stageBg?: "paper" | "white" | "dark" | "checker"; scaleLinks?: unknown; cloud?: unknown } = {
    id: record.id,
    project: record.project,
  };
  if (record.stageBg && STAGE_BACKGROUNDS.has(record.stageBg)) doc.stageBg = record.stageBg as "paper";
  if (record.scaleLinks) doc.scaleLinks = record.scaleLinks;
  if (record.cloud !== undefined) doc.cloud = record.cloud;
  return doc;
}

function projectName(record: DocumentRecord): string {
  const nm = (record.project as { nm?: unknown }).nm;
  return typeof nm === "string" ? nm : "";
}

const indexKey = (activeId: string, documents: string[], recent: string[]) => JSON.stringify([activeId, documents, recent]);

export class Drafts {
  readonly #store: EngineStore;
  readonly #db: IDBDatabase | null;
  readonly #newId: () => string;
  /** Saving starts once the stored workspace is in the engine; never when it could not be read. */
  #restored = false;
  /** After close, a late step of a save must not read the engine: another workspace may own it. */
  #closed = false;
  /** The save cache: per document, the revision its stored record was taken at. */
  readonly #saved = new Map<string, number>();
  /** The stored index's revision as this connection last read or wrote it. */
  #knownRevision: number | null = null;
  /** The index content last written, to skip a save that would change nothing. */
  #lastIndex: string | null = null;
  #running: Promise<SaveResult> | null = null;
  #queued: Promise<SaveResult> | null = null;
  #pending: Snapshot | null = null;
  #stopAutosave: (() => void) | null = null;

  constructor(store: EngineStore, db: IDBDatabase | null, options: { newId?: () => string } = {}) {
    this.#store = store;
    this.#db = db;
    this.#newId = options.newId ?? newDocumentId;
  }

  /** The drafts of one account scope; without a usable database they keep nothing. */
  static async open(store: EngineStore, scope: string, factory?: IDBFactory | null): Promise<Drafts> {
    return new Drafts(store, await openDraftsDatabase(scope, factory));
  }

  /**
   * Opens the stored workspace in the engine (createWorkspace); with nothing stored, a new
   * project. Documents the engine refuses are left closed; the next save drops their records.
   */
  async restore(): Promise<RestoreResult> {
    const stored: StoredWorkspace = this.#db ? await readWorkspace(this.#db) : { kind: "failed" };
    if (this.#closed) return stored.kind === "failed" ? { ok: false, created: true } : { ok: true, restored: 0, created: false };
    if (stored.kind !== "loaded") {
      this.#store.act("createWorkspace", { activeId: "", documents: [] });
      this.#store.act("newProject", { id: this.#newId() });
      this.#restored = stored.kind === "empty";
      return stored.kind === "empty" ? { ok: true, restored: 0, created: true } : { ok: false, created: true };
    }
    const { index, records } = stored;
    const open = index.documents.flatMap((id) => {
      const record = records.get(id);
      return record ? [engineDocument(record)] : [];
    });
    const openIds = new Set(index.documents);
    const recent = index.recent
      .filter((id) => !openIds.has(id) && records.has(id))
      .map((id) => ({ id, name: projectName(records.get(id)!) }));
    this.#openInEngine(open, index.activeId, recent);

    // What was just read is what is stored: only later changes need writing.
    const workspace = this.#store.query("workspace");
    for (const doc of workspace.documents) this.#saved.set(doc.id, doc.revision);
    this.#knownRevision = index.revision;
    this.#lastIndex = indexKey(index.activeId, index.documents, index.recent);
    this.#restored = true;
    return { ok: true, restored: workspace.documents.length, created: false };
  }

  #openInEngine(documents: ReturnType<typeof engineDocument>[], activeId: string, recent: { id: string; name: string }[]) {
    try {
      this.#store.act("createWorkspace", { activeId, documents, recent });
      return;
    } catch (error) {
      if (!(error instanceof EngineError)) throw error;
    }
    // One of them is refused: open them one by one so that the others still come back.
    this.#store.act("createWorkspace", { activeId: "", documents: [], recent });
    for (const doc of documents) {
      try {
        this.#store.act("openDocument", doc);
      } catch (error) {
        if (!(error instanceof EngineError)) throw error;
        console.warn(WARN_DROPPED);
      }
    }
    const opened = this.#store.query("workspace").documents;
    const target = opened.some((d) => d.id === activeId) ? activeId : opened[0]?.id;
    if (target) this.#store.act("switchProject", { id: target });
  }

  /**
   * Writes what changed. What to write is taken from the engine now, in the caller's task, so
   * a save asked for by a page that is going away has its records before the page is gone.
   * Saves run one after another: a call made while one runs gets the next one, which writes
   * the state of the latest such call.
   */
  flush(): Promise<SaveResult> {
    if (!this.#db || !this.#restored || this.#closed) return Promise.resolve({ ok: false, reason: "unavailable" });
    const snapshot = this.#snapshot();
    if (!this.#running) return this.#start(snapshot);
    this.#pending = snapshot;
    if (!this.#queued) {
      this.#queued = this.#running.then(() => {
        const latest = this.#pending!;
        this.#queued = null;
        this.#pending = null;
        return this.#start(latest);
      });
    }
    return this.#queued;
  }

  #start(snapshot: Snapshot): Promise<SaveResult> {
    const run: Promise<SaveResult> = this.#write(snapshot).then((result) => {
      if (this.#running === run) this.#running = null;
      return result;
    });
    this.#running = run;
    return run;
  }

  #snapshot(): Snapshot {
    const workspace = this.#store.query("workspace");
    const documents = workspace.documents.map((d) => d.id);
    this.#forgetClosed(documents);
    const open = new Set(documents);
    const recent = workspace.recent.flatMap((entry) => {
      const id = (entry as { id?: unknown } | null)?.id;
      return typeof id === "string" && !open.has(id) ? [id] : [];
    });
    const changed = new Map<string, PlannedRecord>();
    for (const doc of workspace.documents) {
      if (this.#saved.get(doc.id) === doc.revision) continue;
      const planned = this.#record(doc.id);
      if (planned) changed.set(doc.id, planned);
    }
    return { activeId: workspace.activeId, documents, recent, changed };
  }

  async #write(snapshot: Snapshot): Promise<SaveResult> {
    const { activeId, documents, recent } = snapshot;
    // A save that ran since the snapshot may have written some of these already.
    const changed = new Map([...snapshot.changed].filter(([id, planned]) => this.#saved.get(id) !== planned.revision));
    const key = indexKey(activeId, documents, recent);
    if (changed.size === 0 && key === this.#lastIndex) {
      return { ok: true, revision: this.#knownRevision ?? 0, written: [], deleted: [] };
    }
    const { result, records } = await writeWorkspace(this.#db!, {
      activeId,
      documents,
      recent,
      changed,
      knownRevision: this.#knownRevision,
      // Another writer saved: every document is written again, as the engine has it now.
      reread: (ids) => {
        const out = new Map<string, PlannedRecord>();
        if (this.#closed) return out;
        for (const id of ids) {
          const planned = this.#record(id);
          if (planned) out.set(id, planned);
        }
        return out;
      },
    });
    if (!result.ok) {
      if (result.reason === "quota") this.#showStorageFull();
      return result;
    }
    for (const [id, revision] of records) this.#saved.set(id, revision);
    this.#knownRevision = result.revision;
    this.#lastIndex = key;
    return result;
  }

  /**
   * Drops the cached revisions of documents that are no longer open: a document opened again
   * under the same id starts again at the first revision and must not pass for the stored one.
   */
  #forgetClosed(openIds: string[]) {
    if (this.#saved.size === 0) return;
    const open = new Set(openIds);
    for (const id of [...this.#saved.keys()]) if (!open.has(id)) this.#saved.delete(id);
  }

  /** A document's record as the engine has it now; null when it is no longer open. */
  #record(id: string): PlannedRecord | null {
    try {
      return recordFromEngine(this.#store.text("documentRecord", { id }));
    } catch (error) {
      if (error instanceof EngineError) return null;
      throw error;
    }
  }

  #showStorageFull() {
    if (this.#closed) return;
    // Shown once: setting the same notice again would count as a change and save again.
    if (this.#store.query("state").notice?.key === STORAGE_FULL_NOTICE) return;
    this.#store.act("setNotice", { key: STORAGE_FULL_NOTICE });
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
      this.#forgetClosed(this.#store.workspace.value.documents.map((d) => d.id));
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
    const last = this.flush();
    this.#closed = true;
    return last.finally(() => this.#db?.close());
  }

  /** Whether the stored workspace was restored, so that changes are being kept. */
  get saving(): boolean {
    return this.#restored && !this.#closed && this.#db !== null;
  }
}

function defaultPageEvents(): PageEvents {
  return {
    document: typeof document === "undefined" ? undefined : document,
    window: typeof window === "undefined" ? undefined : window,
  };
}
