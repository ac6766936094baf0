// Ctrl+S and Ctrl+O on the editor. Save commits the field being edited first (also from
// inside that field, so the typed value is in the file) and then saves; Open shows the
// import file chooser, whose file goes the way of a file dropped off the canvas.

import type { EngineStore } from "../../engine";
import { saveProject } from "../../workspace/save-project";
import { commitPendingField } from "../timeline/commit-fields";
import type { CanvasContext } from "./context";
import { dropFile } from "./drops";

/** What the import chooser offers: images, SVG and Lottie JSON. */
const IMPORT_TYPES =
  ".png,.jpg,.jpeg,.gif,.webp,.svg,.json,image/png,image/jpeg,image/gif,image/webp,image/svg+xml,application/json";

export function openImportChooser(ctx: CanvasContext, doc: Document = document): void {
  const input = doc.createElement("input");
  input.type = "file";
  input.accept = IMPORT_TYPES;
  input.style.display = "none";
  input.addEventListener(
    "change",
    () => {
      const file = input.files?.[0];
      input.remove();
      if (!file) return;
      void dropFile(ctx, file, null).catch((error) =>
        console.warn("canvas: the chosen file could not be imported", error),
      );
    },
    { once: true },
  );
  doc.body.append(input);
  input.click();
}

/**
 * Installs the two shortcuts in the capture phase, ahead of the fields' own key handling.
 * `save` is the workspace's save (drafts written first); the plain file save otherwise.
 */
export function installFileShortcuts(
  ctx: CanvasContext,
  store: EngineStore,
  save: () => Promise<unknown> = () => saveProject(store),
): () => void {
  const down = (e: KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.isComposing) return;
    const key = e.key.toUpperCase();
    if (key !== "S" && key !== "O") return;
    const s = store.state.peek();
    // The page's own save and open never show; a modal dialog keeps the keys to itself.
    e.preventDefault();
    if (s.modalOpen || s.takenOver) return;
    if (key === "S") {
      commitPendingField();
      void save();
    } else {
      openImportChooser(ctx);
    }
  };
  document.addEventListener("keydown", down, true);
  return () => document.removeEventListener("keydown", down, true);
}
