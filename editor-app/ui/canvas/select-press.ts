// A press with the select tool: on a gradient or trim point (or with Ctrl or Cmd on the
// anchor) it drags that point; inside the selected shape group it moves the group; on a
// handle of the selection box it resizes or rotates; on a
// layer it selects that layer (keeping a multi-selection it belongs to) and drags the
// selection; on empty canvas it draws a marquee. With Shift, Ctrl or Cmd a press that does
// not move toggles the layer in the selection instead.

import { additiveKey, type Bounds, type CanvasContext, type Gesture } from "./context";
import { handleAt } from "./handles";
import { PointHandleDrag, pointHandleAt } from "./point-drags";
import { MarqueeGesture } from "./simple-gestures";
import { MoveDrag, ResizeDrag, RotateDrag, ShapeGroupDrag } from "./transform-drags";

/** The combined box of the selection on the canvas, or null. */
export function selectionBounds(ctx: CanvasContext): Bounds | null {
  const geometry = ctx.store.query("selectedGeometry") as { combined: { bounds: Bounds } } | null;
  return geometry?.combined.bounds ?? null;
}

export function selectPress(ctx: CanvasContext, e: PointerEvent): Gesture {
  const { store } = ctx;
  const at = ctx.point(e);
  // The gradient and trim points, and with Ctrl or Cmd the anchor, sit inside the box: they come
  // first. The anchor takes the modifier because it sits where a move usually starts.
  const point = store.selection.peek().selectedIds.length === 1 ? pointHandleAt(ctx, at, e.ctrlKey || e.metaKey) : null;
  if (point) return new PointHandleDrag(ctx, e, point);
  // Inside the selected shape group a press drags the group and keeps it selected, so the
  // double-click that goes one group further in finds it still selected.
  if (store.selection.peek().shapeGroup && store.query("pointInShapeGroup", { at })) return new ShapeGroupDrag(ctx, e);
  const box = selectionBounds(ctx);
  const handle = box ? handleAt(box, at, ctx.pixel()) : null;
  if (handle?.kind === "resize") return new ResizeDrag(ctx, e, handle.handle);
  if (handle?.kind === "rotate" && box) {
    return new RotateDrag(ctx, e, { x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 });
  }
  const hits = store.query("layersAt", { at }).ids;
  if (hits.length === 0) return new MarqueeGesture(ctx, e);
  if (additiveKey(e)) {
    // Shift-dragging a selected layer moves the selection on one axis; a click toggles.
    return new MoveDrag(ctx, e, () => store.act("canvasClick", { at, additive: true }));
  }
  store.act("canvasClick", { at, keepMulti: true });
  return new MoveDrag(ctx, e);
}
