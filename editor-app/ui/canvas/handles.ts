// The selection box's handles on screen: the eight resize handles on the box's corners and
// edge midpoints and the rotation handle above its top edge, and which one a press lands on.

import type { Bounds, Point } from "./context";

export type HandleName = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

/** Screen pixels: the handles' hit radius and the rotation handle's distance above the box. */
export const HANDLE_RADIUS = 6;
export const ROTATE_OFFSET = 24;

export function handlePoints(b: Bounds): { name: HandleName; at: Point }[] {
  const cx = (b.left + b.right) / 2;
  const cy = (b.top + b.bottom) / 2;
  return [
    { name: "nw", at: { x: b.left, y: b.top } },
    { name: "n", at: { x: cx, y: b.top } },
    { name: "ne", at: { x: b.right, y: b.top } },
    { name: "e", at: { x: b.right, y: cy } },
    { name: "se", at: { x: b.right, y: b.bottom } },
    { name: "s", at: { x: cx, y: b.bottom } },
    { name: "sw", at: { x: b.left, y: b.bottom } },
    { name: "w", at: { x: b.left, y: cy } },
  ];
}

/** The rotation handle, `pixel` being one screen pixel in canvas units. */
export function rotatePoint(b: Bounds, pixel: number): Point {
  return { x: (b.left + b.right) / 2, y: b.top - ROTATE_OFFSET * pixel };
}

export type HandleHit = { kind: "resize"; handle: HandleName } | { kind: "rotate" } | null;

export function handleAt(b: Bounds, p: Point, pixel: number): HandleHit {
  const r = HANDLE_RADIUS * pixel;
  const near = (q: Point) => Math.abs(q.x - p.x) <= r && Math.abs(q.y - p.y) <= r;
  if (near(rotatePoint(b, pixel))) return { kind: "rotate" };
  for (const h of handlePoints(b)) if (near(h.at)) return { kind: "resize", handle: h.name };
  return null;
}

export const RESIZE_CURSORS: Record<HandleName, string> = {
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  nw: "nwse-resize",
  se: "nwse-resize",
};
