// The storage scope: the text that keeps one account's drafts apart from another's in the
// same web view, and the database name derived from it.

/** The scope of an account: the JSON text of [service base, user id]. */
export function storageScope(serviceBase: string, userId: string): string {
  return JSON.stringify([serviceBase, userId]);
}

/**
 * The scope reduced to letters, digits, "-" and "_": "_" is doubled, any other character up
 * to U+00FF becomes "_" and two lower-case hex digits of its code unit, and a code unit above
 * that "_u" and four. The width is fixed for each form, so no two scopes share a name (with a
 * variable width, "_3ab" could be U+03AB or ":" then "b").
 */
export function escapeScope(scope: string): string {
  let out = "";
  for (let i = 0; i < scope.length; i++) {
    const ch = scope[i]!;
    const unit = scope.charCodeAt(i);
    if (/[A-Za-z0-9-]/.test(ch)) out += ch;
    else if (ch === "_") out += "__";
    else if (unit <= 0xff) out += "_" + unit.toString(16).padStart(2, "0");
    else out += "_u" + unit.toString(16).padStart(4, "0");
  }
  return out;
}

export const DATABASE_PREFIX = "quillmote-assets";

/** The IndexedDB database that holds one scope's drafts and images. */
export function databaseName(scope: string): string {
  return `${DATABASE_PREFIX}.${escapeScope(scope)}`;
}
