// Drags of the single-point handles: the primary layer's anchor, its gradient points and its
// trim handles. The engine applies the movement since the press in the handle's own space; a
// trim handle follows the outline point nearest to the pointer.

import type { CanvasContext, Point } from "./context";
import { EngineDrag, delta } from "./engine-drag";
import { HANDLE_RADIUS } from "./handles";

type End = "start" | "end";

export type PointHandle =
  | { kind: "anchor"; at: Point }
  | { kind: "gradient"; paint: "fill" | "stroke"; which: End; at: Point }
  | { kind: "trim"; which: End; at: Point };

export interface CanvasHandles {
  anchor: Point | null;
  gradients: { paint: "fill" | "stroke"; which: End; x: number; y: number }[];
  trims: { which: End; x: number; y: number }[];
}

export function pointHandles(h: CanvasHandles): PointHandle[] {
  const out: PointHandle[] = h.gradients.map((g) => ({
    kind: "gradient",
    paint: g.paint,
    which: g.which,
    at: { x: g.x, y: g.y },
  }));
  for (const t of h.trims) out.push({ kind: "trim", which: t.which, at: { x: t.x, y: t.y } });
  if (h.anchor) out.push({ kind: "anchor", at: h.anchor });
  return out;
}

/** The point handle a press lands on (gradient and trim points; the anchor only when asked), or null. */
export function pointHandleAt(ctx: CanvasContext, p: Point, anchor: boolean): PointHandle | null {
  const r = HANDLE_RADIUS * ctx.pixel();
  const handles = pointHandles(ctx.store.query("canvasHandles") as CanvasHandles).filter(
    (h) => anchor === (h.kind === "anchor"),
  );
  return handles.find((h) => Math.abs(h.at.x - p.x) <= r && Math.abs(h.at.y - p.y) <= r) ?? null;
}

export class PointHandleDrag extends EngineDrag {
  constructor(
    ctx: CanvasContext,
    e: PointerEvent,
    private readonly handle: PointHandle,
  ) {
    super(ctx, e);
  }

  protected step(p: Point): void {
    const d = delta(this.start, p);
    const h = this.handle;
    if (h.kind === "anchor") this.ctx.store.act("dragAnchor", { delta: d });
    else if (h.kind === "trim") this.ctx.store.act("dragTrimPoint", { which: h.which, at: p });
    else this.ctx.store.act("dragGradientPoint", { paint: h.paint, which: h.which, delta: d });
  }
}
