// The pen while drawing, and node editing of the edited path: what a press does comes from
// the pen sub-tool or the modifiers (Ctrl or Cmd bend, Alt remove, Shift insert, none
// select); what it lands on from the engine's path hit test.

import { additiveKey, movedEnough, type CanvasContext, type Gesture, type Point } from "./context";
import { EngineDrag, delta } from "./engine-drag";

/** Screen pixels within which a click on the first node closes the path. */
const CLOSE_RADIUS = 10;

export class PenGesture implements Gesture {
  readonly #press: { clientX: number; clientY: number };
  #pulling = false;
  #done = false;

  constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
  ) {
    this.#press = { clientX: e.clientX, clientY: e.clientY };
    const answer = ctx.store.act("penClick", { at: ctx.point(e), closeRadius: CLOSE_RADIUS * ctx.pixel() });
    if (answer.closed || answer.refused) this.#done = true;
  }

  move(e: PointerEvent): void {
    if (this.#done) return;
    if (!this.#pulling && !movedEnough(this.#press, e)) return;
    this.#pulling = true;
    this.ctx.store.act("penPull", { pointer: this.ctx.point(e) });
  }

  up(_e?: PointerEvent): void {
    this.#done = true;
  }

  cancel(): void {
    this.#done = true;
  }
}

export type PathAction = "select" | "insert" | "remove" | "bend";

export function pathActionFor(
  tool: string,
  e: { ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean },
): PathAction {
  if (tool === "pen-add") return "insert";
  if (tool === "pen-remove") return "remove";
  if (tool === "pen-convert") return "bend";
  if (e.ctrlKey || e.metaKey) return "bend";
  if (e.altKey) return "remove";
  if (e.shiftKey) return "insert";
  return "select";
}

type Target = { kind: "node" | "in" | "out" | "segment"; index: number; t?: number } | null;

class PathPartDrag extends EngineDrag {
  constructor(
    ctx: CanvasContext,
    e: PointerEvent,
    private readonly part: {
      kind: "vertices" | "handle" | "bend" | "pull";
      index: number;
      side?: "in" | "out";
      t?: number;
    },
    private readonly onClick?: () => void,
  ) {
    super(ctx, e);
  }

  protected step(p: Point): void {
    this.ctx.store.act("dragPath", { ...this.part, delta: delta(this.start, p) });
  }

  protected override click(): void {
    this.onClick?.();
  }
}

/** A press in path mode; null when it lands on nothing the action can use. */
export function pathPress(ctx: CanvasContext, e: PointerEvent): Gesture | null {
  const { store } = ctx;
  const target = store.query("pathTargetAt", { at: ctx.point(e), pixel: ctx.pixel() }) as Target;
  const action = pathActionFor(store.state.peek().tool, e);
  if (!target) {
    // Empty space (no layer under the pointer with the select tool): a marquee over nodes.
    if (action !== "select" && !e.shiftKey) return null;
    const tool = store.state.peek().tool;
    if (tool === "select" && store.query("layersAt", { at: ctx.point(e) }).ids.length > 0) return null;
    return new PointMarquee(ctx, e, tool === "select");
  }
  const selected = store.selection.peek().selectedPoints as number[];
  if (action === "insert") {
    if (target.kind === "segment")
      store.act("editPathTopology", { op: "insert", index: target.index, t: target.t ?? 0.5 });
    return target.kind === "segment" ? new NoGesture() : null;
  }
  if (action === "remove") {
    if (target.kind === "node") store.act("editPathTopology", { op: "delete", index: target.index });
    return target.kind === "node" ? new NoGesture() : null;
  }
  if (action === "bend") {
    if (target.kind === "segment")
      return new PathPartDrag(ctx, e, { kind: "bend", index: target.index, t: target.t ?? 0.5 });
    if (target.kind === "in" || target.kind === "out")
      return new PathPartDrag(ctx, e, { kind: "handle", index: target.index, side: target.kind });
    return new PathPartDrag(ctx, e, { kind: "pull", index: target.index }, () =>
      store.act("toggleVertexSmooth", { index: target.index }),
    );
  }
  if (target.kind === "node") {
    if (e.shiftKey) {
      if (!selected.includes(target.index)) store.act("selectPathPoints", { indices: [...selected, target.index] });
    } else if (!selected.includes(target.index)) {
      store.act("selectPathPoints", { indices: [target.index] });
    }
    return new PathPartDrag(ctx, e, { kind: "vertices", index: target.index });
  }
  if (target.kind === "in" || target.kind === "out")
    return new PathPartDrag(ctx, e, { kind: "handle", index: target.index, side: target.kind });
  return null;
}

/** A press that did all it does at once. */
class NoGesture implements Gesture {
  move(): void {}
  up(): void {}
  cancel(): void {}
}

/**
 * A marquee over empty space in path mode selects the edited path's nodes inside it once it
 * has moved 3 screen pixels; a press without movement is a click on empty canvas.
 */
class PointMarquee implements Gesture {
  readonly #start: Point;
  readonly #press: { clientX: number; clientY: number };
  readonly #additive: boolean;
  #moved = false;

  constructor(
    private readonly ctx: CanvasContext,
    e: PointerEvent,
    private readonly clickLeaves: boolean,
  ) {
    this.#start = ctx.point(e);
    this.#press = { clientX: e.clientX, clientY: e.clientY };
    this.#additive = additiveKey(e);
  }

  move(e: PointerEvent): void {
    if (!this.#moved && !movedEnough(this.#press, e)) return;
    this.#moved = true;
    const p = this.ctx.point(e);
    const s = this.#start;
    this.ctx.marks.marquee.value = {
      left: Math.min(s.x, p.x),
      top: Math.min(s.y, p.y),
      right: Math.max(s.x, p.x),
      bottom: Math.max(s.y, p.y),
    };
  }

  up(e: PointerEvent): void {
    this.ctx.marks.marquee.value = null;
    const { store } = this.ctx;
    if (this.#moved) {
      store.act("marqueeSelectPoints", { start: this.#start, end: this.ctx.point(e), additive: this.#additive });
    } else if (this.clickLeaves) {
      // The select tool's click on empty canvas: what it does outside path mode.
      store.act("canvasClick", { at: this.#start, additive: this.#additive });
    } else if (!this.#additive) {
      store.act("selectPathPoints", { indices: [] });
    }
  }

  cancel(): void {
    this.ctx.marks.marquee.value = null;
  }
}
