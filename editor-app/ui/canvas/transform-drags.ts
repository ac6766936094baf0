// Moving, resizing and rotating the selection, and moving a selected shape group, with the
// pointer. The engine does the sums
// (snapping, axis lock, pivots, 15 degree steps); these only say where the pointer is.

import type { CanvasContext, Point } from "./context";
import { EngineDrag, delta } from "./engine-drag";
import type { HandleName } from "./handles";

export class MoveDrag extends EngineDrag {
  protected override readonly slotted = "transform";
  constructor(
    ctx: CanvasContext,
    e: PointerEvent,
    private readonly onClick?: (e: PointerEvent) => void,
  ) {
    super(ctx, e);
  }

  protected step(p: Point, e: PointerEvent): void {
    const answer = this.ctx.store.act("dragMove", {
      delta: delta(this.start, p),
      axisLock: e.shiftKey,
      zoom: this.ctx.stage.zoom,
    });
    this.ctx.marks.guides.value = answer.guides ?? {};
  }

  protected override click(e: PointerEvent): void {
    this.onClick?.(e);
  }
}

export class ResizeDrag extends EngineDrag {
  protected override readonly slotted = "transform";
  constructor(
    ctx: CanvasContext,
    e: PointerEvent,
    private readonly handle: HandleName,
  ) {
    super(ctx, e);
  }

  protected step(p: Point, e: PointerEvent): void {
    this.ctx.store.act("dragResize", {
      handle: this.handle,
      delta: delta(this.start, p),
      uniform: e.shiftKey,
      fromCentre: e.altKey,
    });
  }
}

export class RotateDrag extends EngineDrag {
  protected override readonly slotted = "transform";
  constructor(
    ctx: CanvasContext,
    e: PointerEvent,
    private readonly centre: Point,
  ) {
    super(ctx, e);
  }

  protected step(p: Point, e: PointerEvent): void {
    this.ctx.store.act("dragRotate", { centre: this.centre, start: this.start, current: p, snap: e.shiftKey });
  }
}

/** Moves the selected shape group inside its layer (its own transform's position). */
export class ShapeGroupDrag extends EngineDrag {
  protected override readonly slotted = "transform";
  protected step(p: Point): void {
    this.ctx.store.act("dragShapeGroup", { delta: delta(this.start, p) });
  }
}
