// The cloud client's cached project list, kept in the account's "workspace" store so that the
// launcher can show the last known list at once. The client decides what the value holds.
import { CLOUD_LIST_KEY, getRecord, putRecord } from "./drafts-db";

export function readCloudListCache(db: IDBDatabase | null): Promise<unknown> {
  return db ? getRecord(db, CLOUD_LIST_KEY) : Promise.resolve(undefined);
}

export function writeCloudListCache(db: IDBDatabase | null, value: unknown): Promise<boolean> {
  return db ? putRecord(db, CLOUD_LIST_KEY, value) : Promise.resolve(false);
}
