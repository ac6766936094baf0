// The canvas region: the stage with the overlay of marks above it, the pointer gestures on
// it and the editor's keyboard shortcuts while it is shown.

import { useEffect, useMemo } from "preact/hooks";
import type { EngineStore } from "../../engine";
import type { Stage } from "../stage/stage";
import { StageView } from "../stage/stage-view";
import { CanvasContext } from "./context";
import { CanvasController } from "./controller";
import { CanvasKeys } from "./keyboard";
import { CanvasOverlay } from "./overlay";

export function CanvasView({ store, stage }: { store: EngineStore; stage: Stage }) {
  const ctx = useMemo(() => new CanvasContext(store, stage), [store, stage]);
  useEffect(() => {
    const controller = new CanvasController(ctx);
    const keys = new CanvasKeys(store, stage, controller);
    const down = (e: KeyboardEvent) => {
      if (keys.keydown(e)) e.preventDefault();
    };
    const up = (e: KeyboardEvent) => keys.keyup(e);
    document.addEventListener("keydown", down);
    document.addEventListener("keyup", up);
    return () => {
      document.removeEventListener("keydown", down);
      document.removeEventListener("keyup", up);
      controller.dispose();
    };
  }, [ctx]);
  stage.element.dataset.tool = store.state.value.tool;
  return (
    <>
      <StageView stage={stage} />
      <CanvasOverlay ctx={ctx} />
    </>
  );
}
