// The canvas region: the stage with the overlay of marks above it, the pointer gestures on
// it and the editor's keyboard shortcuts while it is shown.

import { useEffect, useMemo } from "preact/hooks";
import type { EngineStore } from "../../engine";
import type { Stage } from "../stage/stage";
import { StageView } from "../stage/stage-view";
import { CanvasContext } from "./context";
import { CanvasMenu } from "./context-menu";
import { CanvasController } from "./controller";
import { installDrops } from "./drops";
import { installFileShortcuts } from "./file-shortcuts";
import { inTextField } from "./keyboard";
import { CanvasKeys } from "./keyboard";
import { CanvasOverlay } from "./overlay";
import { TextEditor } from "./text-editor";
import { TextOverlay } from "./text-overlay";

export function CanvasView({
  store,
  stage,
  onSave,
}: {
  store: EngineStore;
  stage: Stage;
  /** The workspace's save (pending drafts first); the plain file save when absent. */
  onSave?: () => Promise<unknown>;
}) {
  const ctx = useMemo(() => new CanvasContext(store, stage), [store, stage]);
  useEffect(() => {
    const controller = new CanvasController(ctx);
    const keys = new CanvasKeys(store, stage, controller);
    const down = (e: KeyboardEvent) => {
      if (keys.keydown(e)) e.preventDefault();
    };
    const up = (e: KeyboardEvent) => keys.keyup(e);
    // The page's own context menu stays for text fields only.
    const menu = (e: MouseEvent) => {
      if (!inTextField(e.target)) e.preventDefault();
    };
    document.addEventListener("keydown", down);
    document.addEventListener("keyup", up);
    document.addEventListener("contextmenu", menu);
    const stopDrops = installDrops(ctx);
    const stopFiles = installFileShortcuts(ctx, store, onSave);
    return () => {
      document.removeEventListener("keydown", down);
      document.removeEventListener("keyup", up);
      document.removeEventListener("contextmenu", menu);
      stopDrops();
      stopFiles();
      controller.dispose();
    };
  }, [ctx, onSave]);
  stage.element.dataset.tool = store.state.value.tool;
  return (
    <>
      <StageView stage={stage} />
      <TextOverlay ctx={ctx} />
      <CanvasOverlay ctx={ctx} />
      <TextEditor ctx={ctx} />
      <CanvasMenu store={store} zoom={() => stage.zoom} />
    </>
  );
}
