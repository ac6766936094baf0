// The workspace's flags in the page's local storage (plain text values). Reading or writing
// them never throws: a page without local storage simply has no flags.

/** "1" from the start of a save until one succeeds; left set after a failed save. */
export const SAVE_PENDING_KEY = "quillmote-save-pending";
/** "indexeddb" once an older local workspace was imported into an account. */
export const STORAGE_VERSION_KEY = "quillmote-storage-v3";
/** "1" once the older local workspace has been imported into an account. */
export const LEGACY_IMPORTED_KEY = "quillmote.desktop-workspace-imported";
/** Test builds only: the next workspace read fails, as a broken database would. */
export const TEST_FAIL_LOAD_KEY = "quillmote-test-fail-load";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readFlag(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeFlag(key: string, value: string | null): void {
  try {
    if (value === null) storage()?.removeItem(key);
    else storage()?.setItem(key, value);
  } catch {
    // full or unavailable: the flag is advisory
  }
}
