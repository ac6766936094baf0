// Drawing a mask on the selected layer once the mask tool is chosen: the drag's box follows
// the pointer (Alt makes the mask subtracting) and the release hands the drag to the engine,
// which turns it into the mask's path in the layer's space; a click covers the whole layer.

import type { CanvasContext, Gesture, Point } from "./context";

export class MaskGesture implements Gesture {
  readonly #start: Point;
  readonly #kind: "rect" | "ellipse";

  constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
  ) {
    this.#start = ctx.point(e);
    this.#kind = ctx.store.state.peek().maskShape === "ellipse" ? "ellipse" : "rect";
  }

  move(e: PointerEvent): void {
    const end = this.ctx.point(e);
    const s = this.#start;
    this.ctx.marks.drawBox.value = {
      kind: this.#kind,
      box: {
        left: Math.min(s.x, end.x),
        top: Math.min(s.y, end.y),
        right: Math.max(s.x, end.x),
        bottom: Math.max(s.y, end.y),
      },
    };
  }

  up(e: PointerEvent): void {
    this.ctx.marks.drawBox.value = null;
    this.ctx.store.act("finishMask", { start: this.#start, end: this.ctx.point(e), subtract: e.altKey });
  }

  /** The drag is dropped; mask drawing stays on until Escape leaves it. */
  cancel(): void {
    this.ctx.marks.drawBox.value = null;
  }
}
