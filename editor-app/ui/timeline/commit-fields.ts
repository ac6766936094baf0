// Text fields marked to commit on save commit (by losing focus) before a save or a
// timeline scrub, so a typed value is not lost to the jump.

export const COMMIT_ON_SAVE = "data-commit-on-save";

export function commitPendingField(doc: Document = document): void {
  const active = doc.activeElement;
  if (active instanceof HTMLElement && active.hasAttribute(COMMIT_ON_SAVE)) active.blur();
}
