// A press that becomes an engine drag after the movement threshold: the engine records the
// document at the start, every step applies the whole movement since the press, the release
// keeps it as one undo step and a cancel puts the document back. A press released before the
// threshold is a click and records nothing. Transform drags show their steps through renderer
// slots, so the scene is loaded once per drag rather than once per step.

import type { SlotKind } from "../stage/stage";
import { movedEnough, type CanvasContext, type Gesture, type Point } from "./context";

export abstract class EngineDrag implements Gesture {
  protected readonly start: Point;
  protected readonly press: { clientX: number; clientY: number };
  /** What the drag changes, when it previews through renderer slots. */
  protected readonly slotted: SlotKind | null = null;
  #started = false;
  #done = false;
  #slots = false;

  constructor(
    protected readonly ctx: CanvasContext,
    e: PointerEvent,
  ) {
    this.start = ctx.point(e);
    this.press = { clientX: e.clientX, clientY: e.clientY };
  }

  get started(): boolean {
    return this.#started;
  }

  /** Applies the drag for the pointer at `p` (canvas units). */
  protected abstract step(p: Point, e: PointerEvent): void;
  /** A release without movement. */
  protected click(_e: PointerEvent): void {}

  move(e: PointerEvent): void {
    if (this.#done) return;
    if (!this.#started) {
      if (!movedEnough(this.press, e)) return;
      this.ctx.store.act("beginInteraction", { kind: "drag" });
      this.#started = true;
      if (this.slotted)
        this.#slots = this.ctx.stage.beginSlots(this.ctx.store.selection.peek().selectedIds, this.slotted);
    }
    // Undo during the drag ended it in the engine: nothing more to apply.
    if (this.ctx.store.state.peek().interaction !== "drag") {
      this.cancel();
      return;
    }
    this.step(this.ctx.point(e), e);
    if (this.#slots) this.ctx.stage.updateSlots();
  }

  up(e: PointerEvent): void {
    if (this.#done) return;
    this.#done = true;
    this.ctx.marks.clear();
    if (!this.#started) {
      this.click(e);
      return;
    }
    if (this.ctx.store.state.peek().interaction === "drag") this.ctx.store.act("endInteraction", {});
    this.#endSlots();
  }

  cancel(): void {
    if (this.#done) return;
    this.#done = true;
    this.ctx.marks.clear();
    if (this.#started && this.ctx.store.state.peek().interaction === "drag")
      this.ctx.store.act("cancelInteraction", {});
    this.#endSlots();
  }

  #endSlots(): void {
    if (!this.#slots) return;
    this.#slots = false;
    this.ctx.stage.endSlots();
  }
}

export function delta(a: Point, b: Point): Point {
  return { x: b.x - a.x, y: b.y - a.y };
}
