// A pointer drag on a timeline element: captures the pointer, tells the engine
// a drag is in progress (so undo cancels it instead of undoing), coalesces
// moves to one per animation frame and applies the last position on release.
// Each drag gets its own merge key, so all its edits are one undo step.

import type { EngineStore } from "../../engine";

export interface DragHandlers {
  /** Called at most once per frame with the distance from the press. */
  move(dx: number, dy: number, event: PointerEvent): void;
  /** After the last move; `moved` is false for a press released in place. */
  end?(moved: boolean, event: PointerEvent): void;
}

let dragCount = 0;

/** A merge key no other drag shares. */
export function dragMergeKey(what: string): string {
  dragCount += 1;
  return `timeline-drag:${what}:${Date.now()}:${dragCount}`;
}

/** Starts following the pointer from a press; `threshold` pixels before the first move. */
export function startDrag(store: EngineStore, press: PointerEvent, handlers: DragHandlers, threshold = 0): void {
  const target = press.currentTarget as Element | null;
  const x0 = press.clientX;
  const y0 = press.clientY;
  let moved = false;
  let pending: PointerEvent | null = null;
  let frame = 0;
  try {
    target?.setPointerCapture?.(press.pointerId);
  } catch {
    // A pointer that is already gone cannot be captured; the window still hears it.
  }
  store.act("beginInteraction", { kind: "drag" });

  // Undo during the drag cancels it in the engine; the drag then stops following.
  const cancelled = () => store.state.value.interaction !== "drag";
  const flush = () => {
    frame = 0;
    const event = pending;
    pending = null;
    if (!event || cancelled()) return;
    handlers.move(event.clientX - x0, event.clientY - y0, event);
  };
  const onMove = (event: PointerEvent) => {
    if (event.pointerId !== press.pointerId) return;
    if (!moved && Math.hypot(event.clientX - x0, event.clientY - y0) < threshold) return;
    moved = true;
    pending = event;
    if (!frame) frame = requestAnimationFrame(flush);
  };
  const onUp = (event: PointerEvent) => {
    if (event.pointerId !== press.pointerId) return;
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", onUp);
    window.removeEventListener("pointercancel", onUp);
    if (frame) cancelAnimationFrame(frame);
    if (moved && !cancelled()) {
      pending = event;
      flush();
    }
    if (!cancelled()) store.act("endInteraction", {});
    handlers.end?.(moved, event);
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", onUp);
  window.addEventListener("pointercancel", onUp);
}
