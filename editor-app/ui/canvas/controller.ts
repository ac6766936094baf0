// The canvas's pointer input: which gesture a press starts (by tool, path mode and what is
// under the pointer), pointer moves coalesced to one per animation frame, the wheel's zoom,
// panning with Space or the middle button, and the gesture abandoned when the window loses
// focus, the page is hidden or an undo ended the drag.

import { effect } from "@preact/signals";
import type { CanvasContext, Gesture } from "./context";
import { pathPress, PenGesture } from "./pen-gestures";
import { activeCrop, CropGesture } from "./image-crop";
import { MaskGesture } from "./mask-gesture";
import { selectPress } from "./select-press";
import { PanGesture, PencilGesture, ShapeGesture } from "./simple-gestures";
import { menuRequest } from "./context-menu";
import { inTextField } from "./keyboard";
import { textEditing } from "./text-editor";
import { wheelFactor, zoomAbout } from "./view";

const SHAPES = new Set(["rect", "ellipse", "polygon", "star"]);

export class CanvasController {
  #gesture: Gesture | null = null;
  #pointerId: number | null = null;
  #pending: PointerEvent | null = null;
  #frame = 0;
  #space = false;
  readonly #stops: (() => void)[] = [];

  constructor(private readonly ctx: CanvasContext) {
    const el = ctx.stage.element;
    const on = <K extends keyof HTMLElementEventMap>(
      target: HTMLElement,
      type: K,
      fn: (e: HTMLElementEventMap[K]) => void,
      opts?: AddEventListenerOptions,
    ) => {
      target.addEventListener(type, fn as EventListener, opts);
      this.#stops.push(() => target.removeEventListener(type, fn as EventListener, opts));
    };
    on(el, "pointerdown", (e) => this.#down(e));
    on(el, "pointermove", (e) => this.#move(e));
    on(el, "pointerup", (e) => this.#up(e));
    on(el, "pointercancel", () => this.cancel());
    on(el, "wheel", (e) => this.#wheel(e), { passive: false });
    on(el, "contextmenu", (e) => this.#menu(e));
    on(el, "dblclick", (e) => this.#doubleClick(e));
    const blur = () => {
      this.#space = false;
      this.cancel();
    };
    const hidden = () => {
      if (document.visibilityState === "hidden") blur();
    };
    window.addEventListener("blur", blur);
    document.addEventListener("visibilitychange", hidden);
    this.#stops.push(
      () => window.removeEventListener("blur", blur),
      () => document.removeEventListener("visibilitychange", hidden),
      // Undo during a drag cancels it in the engine; the gesture follows.
      effect(() => {
        const interaction = ctx.store.state.value.interaction;
        if (this.#gesture && interaction === "" && this.#dragStarted()) this.cancel();
      }),
    );
  }

  get busy(): boolean {
    return this.#gesture !== null;
  }

  /** Space held: presses pan. */
  set spacePan(on: boolean) {
    this.#space = on;
    this.ctx.stage.element.dataset.pan = on ? "on" : "";
  }

  get spacePan(): boolean {
    return this.#space;
  }

  /** Abandons the gesture in progress (Escape, blur, hidden page). */
  cancel(): boolean {
    const g = this.#gesture;
    if (!g) return false;
    this.#drop();
    g.cancel();
    return true;
  }

  dispose(): void {
    this.cancel();
    for (const stop of this.#stops.splice(0)) stop();
  }

  #dragStarted(): boolean {
    return (this.#gesture as { started?: boolean } | null)?.started === true;
  }

  #drop(): void {
    if (this.#frame) cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    this.#pending = null;
    if (this.#pointerId !== null && this.ctx.stage.element.hasPointerCapture?.(this.#pointerId)) {
      this.ctx.stage.element.releasePointerCapture(this.#pointerId);
    }
    this.#pointerId = null;
    this.#gesture = null;
  }

  #down(e: PointerEvent): void {
    if (this.#gesture || !this.ctx.stage.ready.peek()) return;
    if (e.button !== 0 && e.button !== 1 && e.button !== 2) return;
    // The press takes no focus (its default is prevented): a field being edited is left
    // here, which commits it.
    const active = document.activeElement as HTMLElement | null;
    if (active && active !== document.body && inTextField(active)) active.blur();
    const gesture = this.#start(e);
    if (!gesture) return;
    e.preventDefault();
    this.#gesture = gesture;
    this.#pointerId = e.pointerId;
    try {
      this.ctx.stage.element.setPointerCapture?.(e.pointerId);
    } catch {
      // A pointer the browser no longer knows (it was lifted already): moves still arrive.
    }
  }

  #start(e: PointerEvent): Gesture | null {
    const { ctx } = this;
    const state = ctx.store.state.peek();
    if (e.button === 1 || this.#space || state.tool === "hand") return new PanGesture(ctx, e);
    if (e.button === 2) {
      // The context menu's press: select what is under the pointer, keeping a multi-selection.
      ctx.store.act("canvasClick", { at: ctx.point(e), keepMulti: true });
      return null;
    }
    const tool = state.tool;
    if (state.drawing) return new PenGesture(ctx, e);
    if (state.interaction === "maskDrag") return new MaskGesture(ctx, e);
    if (state.interaction === "imageCrop") return activeCrop(ctx.store) ? CropGesture.press(ctx, e) : null;
    if (state.pathMode) {
      const g = pathPress(ctx, e);
      if (g) return g;
      if (tool !== "select") return null;
    }
    if (SHAPES.has(tool)) return new ShapeGesture(ctx, e, tool as "rect" | "ellipse" | "polygon" | "star");
    if (tool === "pencil") return new PencilGesture(ctx, e);
    if (tool === "text") {
      ctx.store.act("placeText", { at: ctx.point(e) });
      return null;
    }
    if (tool.startsWith("pen")) return new PenGesture(ctx, e);
    return selectPress(ctx, e);
  }

  #move(e: PointerEvent): void {
    if (!this.#gesture || e.pointerId !== this.#pointerId) return;
    this.#pending = e;
    if (this.#frame) return;
    this.#frame = requestAnimationFrame(() => {
      this.#frame = 0;
      const pending = this.#pending;
      this.#pending = null;
      if (pending) this.#gesture?.move(pending);
    });
  }

  #up(e: PointerEvent): void {
    const g = this.#gesture;
    if (!g || e.pointerId !== this.#pointerId) return;
    // The last movement lands before the release.
    const pending = this.#pending;
    this.#drop();
    if (pending) g.move(pending);
    g.move(e);
    g.up(e);
  }

  #menu(e: MouseEvent): void {
    e.preventDefault();
    const { ctx } = this;
    if (!ctx.stage.ready.peek() || this.#gesture) return;
    const hits = ctx.store.query("layersAt", { at: ctx.point(e) }).ids;
    menuRequest.value = { x: e.clientX, y: e.clientY, hits };
  }

  #doubleClick(e: MouseEvent): void {
    const { ctx } = this;
    const state = ctx.store.state.peek();
    if (state.tool !== "select" || state.drawing || !ctx.stage.ready.peek()) return;
    const answer = ctx.store.act("canvasDoubleClick", { at: ctx.point(e) });
    if (answer.kind === "text" && answer.layerId !== undefined) textEditing.value = answer.layerId;
  }

  #wheel(e: WheelEvent): void {
    e.preventDefault();
    if (this.#gesture || this.ctx.store.state.peek().drawing) return;
    const { ctx } = this;
    const stageBox = ctx.stage.element.getBoundingClientRect();
    const s = ctx.store.state.peek();
    const view = { zoom: ctx.stage.zoom, panX: s.fitted ? 0 : s.pan.x, panY: s.fitted ? 0 : s.pan.y, fitted: s.fitted };
    const next = zoomAbout(
      view,
      view.zoom * wheelFactor(e.deltaY, e.deltaMode, stageBox.height),
      { x: e.clientX, y: e.clientY },
      { x: stageBox.left + stageBox.width / 2, y: stageBox.top + stageBox.height / 2 },
    );
    ctx.store.act("setView", next);
  }
}
