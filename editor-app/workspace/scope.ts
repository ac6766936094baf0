// The storage scope: the text that keeps one account's drafts apart from another's in the
// same web view. Its database name is the engine's rule (the query "storageNames").

/** The scope of an account: the JSON text of [service base, user id]. */
export function storageScope(serviceBase: string, userId: string): string {
  return JSON.stringify([serviceBase, userId]);
}
