// The one-time import of the workspace the desktop program kept before accounts existed (in
// the database of the scope "desktop-local") into the signed-in account.
import type { EngineStore } from "../engine";
import type { StoredDocument } from "../engine/views";
import type { Drafts } from "./drafts";
import { databaseExists, getImages, openDatabase, readWorkspace } from "./drafts-db";
import { LEGACY_IMPORTED_KEY, readFlag, STORAGE_VERSION_KEY, writeFlag } from "./storage-flags";

export const LEGACY_SCOPE = "desktop-local";
/** "{0} older local projects found" */
export const LEGACY_PROMPT_TITLE = "发现 {0} 个旧版项目";
/** "Could not import the old projects. Check the browser storage space." */
export const LEGACY_IMPORT_FAILED = "无法导入旧版项目，请检查浏览器存储空间";

export interface LegacyWorkspace {
  documents: StoredDocument[];
  recent: StoredDocument[];
  /** Documents and kept projects together: what the prompt counts. */
  count: number;
  database: IDBDatabase;
}

/** The older workspace when there is one to offer: not imported yet, and holding a project. */
export async function findLegacyWorkspace(
  store: EngineStore,
  factory?: IDBFactory | null,
): Promise<LegacyWorkspace | null> {
  if (readFlag(LEGACY_IMPORTED_KEY)) return null;
  const { database: name } = store.query("storageNames", { scope: LEGACY_SCOPE });
  if (!(await databaseExists(name, factory))) return null;
  const database = await openDatabase(name, factory);
  if (!database) return null;
  const stored = await readWorkspace(database);
  const workspace = stored.kind === "loaded" ? store.query("normalizeWorkspace", { workspace: stored.raw }) : null;
  const count = workspace ? workspace.documents.length + workspace.recent.length : 0;
  if (!workspace || count === 0) {
    database.close();
    return null;
  }
  return { documents: workspace.documents, recent: workspace.recent, count, database };
}

/** Imports it into the account's drafts; the older database is left in place. */
export async function importLegacyWorkspace(drafts: Drafts, legacy: LegacyWorkspace): Promise<boolean> {
  const ok = await drafts.importWorkspace(legacy, (keys) => getImages(legacy.database, keys));
  if (ok) {
    writeFlag(LEGACY_IMPORTED_KEY, "1");
    writeFlag(STORAGE_VERSION_KEY, "indexeddb");
  }
  return ok;
}
