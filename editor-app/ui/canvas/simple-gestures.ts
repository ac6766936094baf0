// The gestures that draw or select without dragging document content: the marquee, the
// shape tools' box, the pencil's stroke and panning the view.

import { additiveKey, movedEnough, type Bounds, type CanvasContext, type Gesture, type Point } from "./context";

function boxOf(a: Point, b: Point): Bounds {
  return { left: Math.min(a.x, b.x), top: Math.min(a.y, b.y), right: Math.max(a.x, b.x), bottom: Math.max(a.y, b.y) };
}

/** Dragging on empty canvas with the select tool. */
export class MarqueeGesture implements Gesture {
  readonly #start: Point;
  #last: Point;
  readonly #additive: boolean;

  constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
  ) {
    this.#start = this.#last = ctx.point(e);
    this.#additive = additiveKey(e);
  }

  move(e: PointerEvent): void {
    this.#last = this.ctx.point(e);
    this.ctx.marks.marquee.value = boxOf(this.#start, this.#last);
  }

  up(e: PointerEvent): void {
    this.#last = this.ctx.point(e);
    this.ctx.marks.marquee.value = null;
    this.ctx.store.act("marqueeSelect", { start: this.#start, end: this.#last, additive: this.#additive });
  }

  cancel(): void {
    this.ctx.marks.marquee.value = null;
  }
}

/** A shape tool's press and drag: the box follows the pointer; the release adds the layer. */
export class ShapeGesture implements Gesture {
  readonly #start: Point;

  constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
    private readonly kind: "rect" | "ellipse" | "polygon" | "star",
  ) {
    this.#start = ctx.point(e);
  }

  #input(e: PointerEvent) {
    return { start: this.#start, end: this.ctx.point(e), square: e.shiftKey, fromCentre: e.altKey };
  }

  move(e: PointerEvent): void {
    const box = this.ctx.store.query("drawBox", this.#input(e));
    this.ctx.marks.drawBox.value = box ? { kind: this.kind, box } : null;
  }

  up(e: PointerEvent): void {
    this.ctx.marks.drawBox.value = null;
    this.ctx.store.act("drawShape", { kind: this.kind, ...this.#input(e) });
  }

  cancel(): void {
    this.ctx.marks.drawBox.value = null;
  }
}

/** The pencil: the pointer's path becomes an open path layer. */
export class PencilGesture implements Gesture {
  readonly #points: Point[] = [];

  constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
  ) {
    this.#points.push(ctx.point(e));
  }

  move(e: PointerEvent): void {
    this.#points.push(this.ctx.point(e));
    this.ctx.marks.pencil.value = [...this.#points];
  }

  up(e: PointerEvent): void {
    this.#points.push(this.ctx.point(e));
    this.ctx.marks.pencil.value = [];
    this.ctx.store.act("drawPencil", { points: this.#points });
  }

  cancel(): void {
    this.ctx.marks.pencil.value = [];
  }
}

/** Panning: the middle button, the hand tool or Space. Escape puts the view back. */
export class PanGesture implements Gesture {
  readonly #press: { clientX: number; clientY: number };
  readonly #from: { zoom: number; panX: number; panY: number; fitted: boolean };
  #moved = false;

  constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
  ) {
    this.#press = { clientX: e.clientX, clientY: e.clientY };
    const s = ctx.store.state.peek();
    this.#from = { zoom: ctx.stage.zoom, panX: s.fitted ? 0 : s.pan.x, panY: s.fitted ? 0 : s.pan.y, fitted: s.fitted };
  }

  move(e: PointerEvent): void {
    if (!this.#moved && !movedEnough(this.#press, e)) return;
    this.#moved = true;
    const f = this.#from;
    this.ctx.store.act("setView", {
      zoom: f.zoom,
      panX: f.panX + e.clientX - this.#press.clientX,
      panY: f.panY + e.clientY - this.#press.clientY,
      fitted: false,
    });
  }

  up(): void {}

  cancel(): void {
    if (!this.#moved) return;
    const s = this.ctx.store.state.peek();
    const f = this.#from;
    this.ctx.store.act("setView", { zoom: f.fitted ? s.zoom : f.zoom, panX: f.panX, panY: f.panY, fitted: f.fitted });
  }
}
