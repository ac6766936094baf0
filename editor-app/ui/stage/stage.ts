// The stage: the composition being edited, rendered at the playhead into one canvas, with the
// overlay layer above it. The scene text is read from the engine once per content revision
// (reloads throttled), the playhead is drawn whenever it moves, and playback advances the
// playhead while the store says it is playing.
//
// A draft renderer in a worker (where the page has one) takes work off the page: during a
// layer edit it shows each change before the throttled reload does, and it draws heavy
// playback at a reduced size. Its bitmaps are drawn only while they are still current.
//
// `readPreviewCanvas()` is what previews capture: the canvas at the current frame, or null
// while the renderer is not loaded, an interaction or playback is in progress, or the scene on
// screen is not the current one.

import { effect, signal, type ReadonlySignal } from "@preact/signals";
import type { EngineStore, QueryInput } from "../../engine";
import { DragApart } from "./drag-apart";
import { draftSize, PATH_EDIT_LONG_SIDE } from "./draft-messages";
import type { DraftBitmap, DraftRenderer } from "./draft-renderer";
import { backingRatio, fitZoom, heavyPlayback, playbackRatio } from "./layout";
import { SceneRenderer } from "./renderer";
import { StageDrafts, type DraftOutcome, type DraftStatus } from "./stage-drafts";

export type { DraftOutcome, DraftStatus } from "./stage-drafts";

/** Reloads at most this often after a document change (ms); slower during interactions. */
const RELOAD_INTERVAL = 40;
const RELOAD_INTERVAL_INTERACTING = 80;
/** A change the draft renderer shows is reloaded after this long (ms). */
const RELOAD_AFTER_DRAFT = 140;
/**
 * A large scene takes long to load: between two reloads the page stays free for at least this
 * many times the last load's cost, so a burst of edits (an agent's calls) is not held up by
 * reloads of every one of them.
 */
const RELOAD_IDLE_FACTOR = 2;
/** Window resizes are applied after this pause (ms). */
const RESIZE_PAUSE = 140;

export type StageStatus = "starting" | "ready" | "failed";

/** What a slot preview binds (see `beginSlots`). */
export type SlotKind = NonNullable<QueryInput<"slotScene">["kind"]>;

/** What edits previewed through renderer slots need of the stage. */
export type SlotPreviews = Pick<Stage, "beginSlots" | "updateSlots" | "endSlots">;

/** What previews need of the stage. */
export interface PreviewSource {
  readPreviewCanvas(): HTMLCanvasElement | null;
}

export class Stage implements PreviewSource {
  readonly element: HTMLDivElement;
  readonly surface: HTMLDivElement;
  readonly canvas: HTMLCanvasElement;
  readonly overlay: HTMLDivElement;
  readonly #store: EngineStore;
  readonly #status = signal<StageStatus>("starting");
  readonly #loadFailed = signal(false);
  readonly #ready = signal(false);
  /** "starting" until the renderer's module is loaded; "failed" when it cannot start. */
  readonly status: ReadonlySignal<StageStatus> = this.#status;
  /** True while the shown scene could not be loaded (the user sees the load-failed notice). */
  readonly loadFailed: ReadonlySignal<boolean> = this.#loadFailed;
  /** True once a scene is on screen (picking and previews may start). */
  readonly ready: ReadonlySignal<boolean> = this.#ready;

  #renderer: SceneRenderer | null = null;
  #shownRevision = -1;
  #lastReload = -Infinity;
  /** How long the last reload took (ms). */
  #lastReloadCost = 0;
  #reloadTimer: ReturnType<typeof setTimeout> | null = null;
  #resizeTimer: ReturnType<typeof setTimeout> | null = null;
  #displayed = { width: 0, height: 0 };
  #zoom = 100;
  /** The stage's size, measured when it changes (not on every playhead move). */
  #box: { width: number; height: number } | null = null;
  #pixelRatio = 1;
  #stops: (() => void)[] = [];
  #playback: {
    frame: number;
    at: number;
    handle: number;
    /** The draft renderer's picture size when it draws the playback, and the frame last asked. */
    draft: { width: number; height: number; asked: number } | null;
  } | null = null;
  #disposed = false;
  /** What is bound to renderer slots while an edit is previewed through them. */
  #slotted: { ids: number[]; kind: SlotKind } | null = null;
  /** The content revision whose scene made the renderer stop on a fault. */
  #faultedRevision: number | null = null;
  /** How long the last frame took to draw, and the pixel ratio playback draws at if reduced. */
  #lastFrameMs = 0;
  #playbackRatio: number | null = null;
  #drafts: StageDrafts | null = null;
  readonly #apart: DragApart;

  constructor(store: EngineStore, doc: Document = document) {
    this.#store = store;
    this.element = doc.createElement("div");
    this.element.className = "stage";
    this.surface = doc.createElement("div");
    this.surface.className = "stage-surface";
    this.canvas = doc.createElement("canvas");
    this.canvas.className = "stage-canvas";
    this.overlay = doc.createElement("div");
    this.overlay.className = "canvas-overlay";
    this.surface.append(this.canvas, this.overlay);
    this.element.append(this.surface);
    this.#apart = new DragApart(this.surface, this.canvas);
  }

  /** Starts the renderer and follows the store. Resolves when the renderer is loaded or failed. */
  async start(): Promise<void> {
    this.#layout();
    let renderer: SceneRenderer;
    try {
      renderer = await SceneRenderer.create(this.canvas, this.#pixelRatio);
    } catch (error) {
      console.warn("stage: the renderer could not start", error);
      if (!this.#disposed) this.#status.value = "failed";
      return;
    }
    if (this.#disposed) {
      renderer.destroy();
      return;
    }
    this.#renderer = renderer;
    renderer.onRestart = () => this.#rendererRestarted();
    this.#status.value = "ready";
    this.#drafts = new StageDrafts(this.#store, this.canvas, () => this.#draftFailed());
    this.#stops.push(
      effect(() => {
        this.#store.contentRevision.value;
        this.#scheduleReload();
        this.#draftEdit();
      }),
      effect(() => {
        const state = this.#store.state.value;
        this.surface.dataset.bg = state.stageBg;
        this.#layout();
        this.#followPlayback(state.playing);
        if (state.interaction === "") this.#endDraftEdit();
        // Draft playback draws its own frames.
        if (this.#playback?.draft) return;
        if (this.#shownRevision === this.#store.contentRevision.peek() && this.#renderer) {
          const started = performance.now();
          if (this.#renderer.setFrame(state.playheadFrame)) this.#lastFrameMs = performance.now() - started;
        }
      }),
    );
    if (typeof ResizeObserver !== "undefined") {
      const observer = new ResizeObserver(() => {
        this.#box = null;
        this.#layout();
      });
      observer.observe(this.element);
      this.#stops.push(() => observer.disconnect());
    }
  }

  /** The zoom on screen in percent: the fitting zoom while the view follows the window. */
  get zoom(): number {
    return this.#zoom;
  }

  /** Whether the page has a draft renderer and it has not failed. */
  get draftStatus(): DraftStatus {
    return this.#drafts?.status ?? "none";
  }

  /** The draft renderer while it works (tests reach it through here). */
  get draftRenderer(): DraftRenderer | null {
    return this.#drafts?.renderer ?? null;
  }

  /** Draft bitmaps drawn and dropped so far. */
  get draftStats(): { drawn: number; dropped: number } {
    return this.#drafts?.stats ?? { drawn: 0, dropped: 0 };
  }

  /** Told of each draft bitmap as it is drawn or dropped (tests, tools). */
  set draftListener(listener: ((outcome: DraftOutcome, stamp: DraftBitmap) => void) | null) {
    if (this.#drafts) this.#drafts.listener = listener;
  }

  /** Lays the stage out again now (after a view change that must show at once). */
  relayout(): void {
    this.#layout();
  }

  readPreviewCanvas(): HTMLCanvasElement | null {
    const renderer = this.#renderer;
    if (!renderer || !renderer.loaded || this.#loadFailed.peek()) return null;
    if (this.#shownRevision !== this.#store.contentRevision.peek()) return null;
    // A new size is waiting to be applied: the frame on the canvas is about to be redrawn.
    if (this.#resizeTimer !== null) return null;
    const state = this.#store.state.peek();
    if (state.playing || state.interaction !== "") return null;
    renderer.setFrame(state.playheadFrame);
    return this.canvas;
  }

  /**
   * Starts a preview of an edit through renderer slots: the scene is loaded once with the
   * properties `kind` edits bound to slots (the layers' transforms unless given), and
   * reloads wait until `endSlots`. False when the renderer or the slots cannot show the edit.
   */
  beginSlots(ids: number[], kind: SlotKind = "transform"): boolean {
    const renderer = this.#renderer;
    if (!renderer || !renderer.loaded || ids.length === 0) return false;
    // Nothing bound (an edited layer the slots cannot show): the edit previews by reloads.
    if (Object.keys(this.#store.query("slotValues", { ids, kind })).length === 0) return false;
    const frame = this.#store.state.peek().playheadFrame;
    try {
      // A large composition draws a one-layer drag apart from the layers around it.
      const apart = kind === "transform" && this.#apart.begin(this.#store, renderer, ids, frame, this.#pixelRatio);
      if (!apart) renderer.load(this.#store.text("slotScene", { ids, kind }), frame, this.#pixelRatio);
    } catch {
      this.#apart.end();
      this.#slotted = null;
      this.#scheduleReload();
      return false;
    }
    this.#slotted = { ids, kind };
    if (this.#reloadTimer !== null) clearTimeout(this.#reloadTimer);
    this.#reloadTimer = null;
    return true;
  }

  /** What the renderer's slots preview now, or null. */
  get slotKind(): SlotKind | null {
    return this.#slotted?.kind ?? null;
  }

  /** The edited properties' current values into the slots. */
  updateSlots(): void {
    const slotted = this.#slotted;
    if (!slotted || !this.#renderer) return;
    const values = this.#store.query("slotValues", slotted) as Record<string, number | number[]>;
    this.#renderer.setSlotValues(values, this.#store.state.peek().playheadFrame);
  }

  /** Ends the drag preview: the document's own scene is loaded again. */
  endSlots(): void {
    if (!this.#slotted) return;
    this.#slotted = null;
    this.#shownRevision = -1;
    this.#scheduleReload();
  }

  dispose(): void {
    this.#disposed = true;
    for (const stop of this.#stops.splice(0)) stop();
    if (this.#reloadTimer !== null) clearTimeout(this.#reloadTimer);
    if (this.#resizeTimer !== null) clearTimeout(this.#resizeTimer);
    this.#stopPlayback();
    this.#drafts?.dispose();
    this.#drafts = null;
    this.#renderer?.destroy();
    this.#renderer = null;
  }

  #scheduleReload(): void {
    // Draft playback draws the document as it changes; the reload waits for its end.
    if (this.#reloadTimer !== null || this.#slotted || this.#playback?.draft) return;
    const state = this.#store.state.peek();
    const base = state.interaction !== "" ? RELOAD_INTERVAL_INTERACTING : RELOAD_INTERVAL;
    const interval = Math.max(base, this.#lastReloadCost * (1 + RELOAD_IDLE_FACTOR));
    let wait = Math.max(0, this.#lastReload + interval - performance.now());
    // The draft renderer is about to show the change: the reload can wait longer.
    if (this.#draftsEdits()) wait = Math.max(wait, RELOAD_AFTER_DRAFT);
    this.#reloadTimer = setTimeout(() => {
      this.#reloadTimer = null;
      this.#reload();
    }, wait);
  }

  #reload(): void {
    const renderer = this.#renderer;
    // A renderer starting again after a fault reloads when it is ready.
    if (!renderer || this.#disposed || renderer.restarting) return;
    this.#lastReload = performance.now();
    const revision = this.#store.contentRevision.peek();
    let scene: string;
    try {
      scene = this.#store.text("scene");
    } catch {
      // No document is open: nothing to show.
      this.#shownRevision = -1;
      this.#ready.value = false;
      return;
    }
    this.#layout();
    try {
      renderer.load(scene, this.#store.state.peek().playheadFrame, this.#pixelRatio);
      this.#apart.end();
      this.#loadFailed.value = false;
      this.#ready.value = true;
    } catch (error) {
      console.warn("stage: the scene could not be rendered", error);
      this.#loadFailed.value = true;
      this.#ready.value = false;
      if (renderer.restarting) this.#faultedRevision = revision;
    }
    this.#shownRevision = revision;
    this.#lastReloadCost = performance.now() - this.#lastReload;
    // The document moved on while this one loaded: load again.
    if (this.#store.contentRevision.peek() !== revision) this.#scheduleReload();
  }

  /**
   * A fresh player took over from one that stopped on a fault. The scene it stopped on would
   * stop it again: only a later revision of the document is loaded.
   */
  #rendererRestarted(): void {
    this.#apart.end();
    if (this.#store.contentRevision.peek() === this.#faultedRevision) return;
    this.#shownRevision = -1;
    this.#scheduleReload();
  }

  /** Sizes the canvas to the composition at the stage's zoom; new backing sizes after a pause. */
  #layout(): void {
    const state = this.#store.state.peek();
    const width = Number(state.width) || 0;
    const height = Number(state.height) || 0;
    const box = this.#box ?? this.#measure();
    const zoom = state.fitted || !(state.zoom > 0) ? fitZoom(box.width, box.height, width, height) : state.zoom;
    const displayed = {
      width: Math.max(1, Math.round((width * zoom) / 100)),
      height: Math.max(1, Math.round((height * zoom) / 100)),
    };
    // The pan moves the surface off the stage's centre (screen pixels).
    const panX = state.fitted ? 0 : Number(state.pan?.x) || 0;
    const panY = state.fitted ? 0 : Number(state.pan?.y) || 0;
    const translate = `translate(calc(${panX}px - 50%), calc(${panY}px - 50%))`;
    if (this.surface.style.transform !== translate) this.surface.style.transform = translate;
    this.#zoom = zoom;
    if (displayed.width === this.#displayed.width && displayed.height === this.#displayed.height) return;
    const first = this.#displayed.width === 0;
    this.#displayed = displayed;
    this.surface.style.width = `${displayed.width}px`;
    this.surface.style.height = `${displayed.height}px`;
    this.#pixelRatio = backingRatio(displayed.width, displayed.height, globalThis.devicePixelRatio ?? 1);
    if (first || !this.#renderer) return;
    if (this.#resizeTimer !== null) clearTimeout(this.#resizeTimer);
    this.#resizeTimer = setTimeout(() => {
      this.#resizeTimer = null;
      this.#renderer?.resize(this.#pixelRatio);
    }, RESIZE_PAUSE);
  }

  #measure(): { width: number; height: number } {
    const { width, height } = this.element.getBoundingClientRect();
    // Not laid out yet: measure again next time.
    if (width > 0 && height > 0) this.#box = { width, height };
    return { width, height };
  }

  /** While the store is playing, advances its playhead in real time, looping at the end. */
  #followPlayback(playing: boolean): void {
    if (!playing) {
      this.#stopPlayback();
      return;
    }
    if (this.#playback) return;
    const { width, height } = this.#displayed;
    // Heavy canvases play at a reduced size, drawn by the draft renderer where there is one;
    // the full size comes back when playback stops.
    const reduced = playbackRatio(width, height, this.#pixelRatio, this.#lastFrameMs);
    const heavy =
      heavyPlayback(width, height, this.#pixelRatio, this.#lastFrameMs) && this.#store.layers.peek().length > 0;
    if (heavy && this.#drafts?.enabled && this.#renderer?.loaded) {
      this.#startDraftPlayback(reduced);
      return;
    }
    if (reduced < this.#pixelRatio && this.#renderer) {
      this.#playbackRatio = reduced;
      this.#renderer.resize(reduced);
    }
    const state = this.#store.state.peek();
    const tick = (now: number) => {
      const playback = this.#playback;
      if (!playback) return;
      const current = this.#store.state.peek();
      const fps = Number(current.fr) > 0 ? Number(current.fr) : 30;
      const duration = Math.max(1, current.duration);
      const frame = (playback.frame + Math.floor(((now - playback.at) * fps) / 1000)) % duration;
      if (frame !== current.playheadFrame) this.#store.act("setFrame", { frame });
      playback.handle = requestAnimationFrame(tick);
    };
    this.#playback = {
      frame: state.playheadFrame,
      at: performance.now(),
      handle: requestAnimationFrame(tick),
      draft: null,
    };
  }

  /** The playhead's frame by the clock since playback started, looping at the end. */
  #clockFrame(now: number): number {
    const playback = this.#playback;
    const current = this.#store.state.peek();
    if (!playback) return current.playheadFrame;
    const fps = Number(current.fr) > 0 ? Number(current.fr) : 30;
    const duration = Math.max(1, current.duration);
    return (playback.frame + Math.floor(((now - playback.at) * fps) / 1000)) % duration;
  }

  /**
   * Playback drawn by the draft renderer at `ratio`: the clock says which frame is due, the
   * worker draws it, and the playhead moves to each frame as it is drawn, so what the stage
   * shows and the playhead agree.
   */
  #startDraftPlayback(ratio: number): void {
    const size = {
      width: Math.max(1, Math.floor(this.#displayed.width * ratio)),
      height: Math.max(1, Math.floor(this.#displayed.height * ratio)),
    };
    // A base of its own: the scene as it is, whatever an edit left with the worker.
    this.#drafts?.forgetBase();
    const state = this.#store.state.peek();
    const tick = () => {
      const playback = this.#playback;
      if (!playback) return;
      this.#askPlaybackFrame();
      playback.handle = requestAnimationFrame(tick);
    };
    this.#playback = {
      frame: state.playheadFrame,
      at: performance.now(),
      handle: requestAnimationFrame(tick),
      draft: { ...size, asked: -1 },
    };
    this.#askPlaybackFrame();
  }

  /** Asks the worker for the frame the clock says, unless it is busy or has just drawn it. */
  #askPlaybackFrame(): void {
    const playback = this.#playback;
    const drafts = this.#drafts;
    if (!playback?.draft || !drafts?.enabled || drafts.busy) return;
    const frame = this.#clockFrame(performance.now());
    if (frame === playback.draft.asked) return;
    if (drafts.render(frame, playback.draft, (reply) => this.#drawPlaybackDraft(reply))) playback.draft.asked = frame;
  }

  #drawPlaybackDraft(reply: DraftBitmap): void {
    const playback = this.#playback;
    const current =
      playback?.draft != null &&
      this.#drafts?.isCurrent(reply, playback.draft.asked) === true &&
      this.#renderer !== null;
    if (current && playback?.draft) {
      const { width, height } = playback.draft;
      // The canvas takes the picture's size while playback lasts (the page then scales it
      // on screen for free); the renderer restores its own size when playback stops.
      if (this.canvas.width !== width || this.canvas.height !== height) {
        this.canvas.width = width;
        this.canvas.height = height;
      }
      if (reply.frame !== this.#store.state.peek().playheadFrame) this.#store.act("setFrame", { frame: reply.frame });
    }
    this.#settleDraft(reply, current);
    this.#askPlaybackFrame();
  }

  #stopPlayback(): void {
    if (this.#playback?.draft) {
      this.#playback.draft = null;
      this.#drafts?.release();
      if (this.#renderer) {
        this.#renderer.resize(this.#pixelRatio);
        this.#renderer.invalidate();
        this.#renderer.setFrame(this.#store.state.peek().playheadFrame);
      }
      if (this.#shownRevision !== this.#store.contentRevision.peek()) this.#scheduleReload();
    }
    if (this.#playbackRatio !== null) {
      this.#playbackRatio = null;
      this.#renderer?.resize(this.#pixelRatio);
    }
    if (!this.#playback) return;
    cancelAnimationFrame(this.#playback.handle);
    this.#playback = null;
  }

  /** Whether the draft renderer shows the document's changes now: during a layer edit. */
  #draftsEdits(): boolean {
    const state = this.#store.state.peek();
    return (
      this.#drafts?.enabled === true &&
      !this.#slotted &&
      !this.#playback &&
      state.interaction !== "" &&
      this.#renderer?.loaded === true
    );
  }

  /** During a layer edit, the change just made, drawn by the draft renderer. */
  #draftEdit(): void {
    const drafts = this.#drafts;
    const state = this.#store.state.peek();
    if (!drafts || !this.#draftsEdits() || this.#shownRevision === this.#store.contentRevision.peek()) return;
    const longSide = state.pathMode ? PATH_EDIT_LONG_SIDE : Infinity;
    const size = draftSize(this.canvas.width, this.canvas.height, longSide);
    drafts.render(state.playheadFrame, size, (reply) => this.#drawEditDraft(reply));
  }

  #drawEditDraft(reply: DraftBitmap): void {
    const revision = this.#store.contentRevision.peek();
    // Late when the reload already shows this revision, or a drag preview took over.
    const current =
      this.#drafts?.isCurrent(reply, this.#store.state.peek().playheadFrame) === true &&
      this.#shownRevision !== revision &&
      !this.#slotted &&
      !this.#playback;
    this.#settleDraft(reply, current);
  }

  /** The edit is over: the worker lets go of its base until the next one. */
  #endDraftEdit(): void {
    if (!this.#playback?.draft) this.#drafts?.release();
  }

  /** Draws a current bitmap over the canvas, drops a stale one. */
  #settleDraft(reply: DraftBitmap, current: boolean): void {
    if (this.#drafts?.settle(reply, current)) this.#renderer?.invalidate();
  }

  #draftFailed(): void {
    // Draft playback goes on with the main renderer at its reduced size.
    if (this.#playback?.draft) {
      this.#stopPlayback();
      this.#followPlayback(this.#store.state.peek().playing);
    }
    this.#scheduleReload();
  }
}
