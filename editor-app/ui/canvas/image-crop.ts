// Cropping an image layer on the canvas: the whole image is shown with the crop box and its
// eight handles; dragging inside moves the box, a handle moves its edges (the engine keeps
// the box inside the image, each side at least 0.02); Enter applies the crop in one commit,
// Escape leaves without change, and Delete, Backspace and the arrows do nothing meanwhile.

import { signal } from "@preact/signals";
import type { EngineStore } from "../../engine";
import { movedEnough, type CanvasContext, type Gesture, type Point } from "./context";
import { HANDLE_RADIUS } from "./handles";

export interface CropRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The crop in progress: the layer and the box so far (fractions of the image). */
export const cropSession = signal<{ layerId: number; rect: CropRect } | null>(null);

export function startImageCrop(store: EngineStore): void {
  const begun = store.act("beginImageCrop", {}) as { layerId?: number; crop?: CropRect };
  if (begun.layerId !== undefined && begun.crop) cropSession.value = { layerId: begun.layerId, rect: begun.crop };
}

/** The session, while the engine still has the crop interaction (a document switch ends it). */
export function activeCrop(store: EngineStore) {
  const session = cropSession.value;
  if (session && store.state.value.interaction !== "imageCrop") return null;
  return session;
}

export interface CropFrame {
  corners: Point[];
}

/** A point of the image given in fractions, on the canvas (the image is a parallelogram). */
export function framePoint(frame: CropFrame, u: number, v: number): Point {
  const [nw, ne, , sw] = frame.corners;
  return { x: nw.x + (ne.x - nw.x) * u + (sw.x - nw.x) * v, y: nw.y + (ne.y - nw.y) * u + (sw.y - nw.y) * v };
}

export const CROP_HANDLES = ["nw", "n", "ne", "e", "se", "s", "sw", "w"] as const;
export type CropHandle = (typeof CROP_HANDLES)[number];

/** The handles' fractions of the image, in CROP_HANDLES order. */
export function cropHandleFractions(r: CropRect): [number, number][] {
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  const right = r.x + r.w;
  const bottom = r.y + r.h;
  return [
    [r.x, r.y],
    [cx, r.y],
    [right, r.y],
    [right, cy],
    [right, bottom],
    [cx, bottom],
    [r.x, bottom],
    [r.x, cy],
  ];
}

export function cropFrame(store: EngineStore, layerId: number): CropFrame | null {
  return store.query("cropFrame", { id: layerId }) as CropFrame | null;
}

/** Keys while cropping; true when the key was taken. */
export function cropKey(store: EngineStore, e: KeyboardEvent): boolean {
  const session = activeCrop(store);
  if (!session) return false;
  if (e.key === "Enter") {
    cropSession.value = null;
    store.act("finishImageCrop", { id: session.layerId, ...session.rect });
    return true;
  }
  if (e.key === "Escape") {
    cropSession.value = null;
    store.act("cancelImageCrop", {});
    return true;
  }
  return ["Delete", "Backspace", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"].includes(e.key);
}

/** A press while cropping: on a handle it resizes, elsewhere it moves the box. */
export class CropGesture implements Gesture {
  readonly #start: Point;
  readonly #press: { clientX: number; clientY: number };
  readonly #from: CropRect;
  #moved = false;

  private constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
    private readonly handle: CropHandle | "move",
    from: CropRect,
  ) {
    this.#start = ctx.point(e);
    this.#press = { clientX: e.clientX, clientY: e.clientY };
    this.#from = from;
  }

  static press(ctx: CanvasContext, e: PointerEvent): Gesture | null {
    const session = cropSession.peek();
    const frame = session ? cropFrame(ctx.store, session.layerId) : null;
    if (!session || !frame) return null;
    const p = ctx.point(e);
    const r = HANDLE_RADIUS * ctx.pixel();
    const fractions = cropHandleFractions(session.rect);
    for (const [k, name] of CROP_HANDLES.entries()) {
      const at = framePoint(frame, fractions[k][0], fractions[k][1]);
      if (Math.abs(at.x - p.x) <= r && Math.abs(at.y - p.y) <= r) return new CropGesture(ctx, e, name, session.rect);
    }
    return new CropGesture(ctx, e, "move", session.rect);
  }

  move(e: PointerEvent): void {
    if (!this.#moved && !movedEnough(this.#press, e)) return;
    this.#moved = true;
    const session = cropSession.peek();
    if (!session) return;
    const p = this.ctx.point(e);
    const rect = this.ctx.store.query("cropDrag", {
      id: session.layerId,
      rect: this.#from,
      handle: this.handle,
      delta: { x: p.x - this.#start.x, y: p.y - this.#start.y },
    }) as CropRect | null;
    if (rect) cropSession.value = { layerId: session.layerId, rect };
  }

  up(): void {}

  cancel(): void {
    const session = cropSession.peek();
    if (session && this.#moved) cropSession.value = { layerId: session.layerId, rect: this.#from };
  }
}
