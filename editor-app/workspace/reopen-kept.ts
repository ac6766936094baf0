// Opening a kept (closed) project again: its stored record joins the open tabs, its stored
// images are put back, and the workspace is saved with it open.

import type { EngineStore } from "../engine";
import type { Drafts } from "./drafts";
import { getImages, getRecord, RECORD_PREFIX } from "./drafts-db";

/** A kept project's stored record, or undefined when storage has none under its id. */
export async function readKeptRecord(
  drafts: Drafts,
  id: string,
): Promise<{ id: string; project: unknown } | undefined> {
  const db = drafts.database;
  if (!db) return undefined;
  const record = (await getRecord(db, RECORD_PREFIX + id)) as { id?: unknown; project?: unknown } | undefined;
  if (!record || typeof record !== "object" || record.id !== id) return undefined;
  return record as { id: string; project: unknown };
}

/** Whether the kept project was found in storage and opened (active). */
export async function reopenKeptProject(store: EngineStore, drafts: Drafts, id: string): Promise<boolean> {
  const db = drafts.database;
  const record = await readKeptRecord(drafts, id);
  if (!db || !record) return false;
  // Opened while the read ran: switching to it is all that is left.
  if (store.query("workspace").documents.some((d) => d.id === id)) {
    store.act("switchProject", { id });
    return true;
  }
  store.act("openDocument", record as Parameters<typeof store.act<"openDocument">>[1]);
  const wanted = store.query("documentImages", { id }).stripped;
  if (wanted.length) {
    const found = await getImages(
      db,
      wanted.map((asset) => `${id}:${asset}`),
    );
    const images: Record<string, string> = {};
    for (const asset of wanted) {
      const data = found.get(`${id}:${asset}`);
      if (data) images[asset] = data;
    }
    store.act("restoreImages", { id, images });
  }
  await drafts.flush();
  return true;
}
