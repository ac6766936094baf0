// The stage: the composition being edited, rendered at the playhead into one canvas, with the
// overlay layer above it. The scene text is read from the engine once per content revision
// (reloads throttled), the playhead is drawn whenever it moves, and playback advances the
// playhead while the store says it is playing.
//
// `readPreviewCanvas()` is what previews capture: the canvas at the current frame, or null
// while the renderer is not loaded, an interaction or playback is in progress, or the scene on
// screen is not the current one.

import { effect, signal, type ReadonlySignal } from "@preact/signals";
import type { EngineStore } from "../../engine";
import { backingRatio, fitZoom } from "./layout";
import { SceneRenderer } from "./renderer";

/** Reloads at most this often after a document change (ms); slower during interactions. */
const RELOAD_INTERVAL = 40;
const RELOAD_INTERVAL_INTERACTING = 80;
/**
 * A large scene takes long to load: between two reloads the page stays free for at least this
 * many times the last load's cost, so a burst of edits (an agent's calls) is not held up by
 * reloads of every one of them.
 */
const RELOAD_IDLE_FACTOR = 2;
/** Window resizes are applied after this pause (ms). */
const RESIZE_PAUSE = 140;

export type StageStatus = "starting" | "ready" | "failed";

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
  /** The stage's size, measured when it changes (not on every playhead move). */
  #box: { width: number; height: number } | null = null;
  #pixelRatio = 1;
  #stops: (() => void)[] = [];
  #playback: { frame: number; at: number; handle: number } | null = null;
  #disposed = false;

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
    this.#status.value = "ready";
    this.#stops.push(
      effect(() => {
        this.#store.contentRevision.value;
        this.#scheduleReload();
      }),
      effect(() => {
        const state = this.#store.state.value;
        this.surface.dataset.bg = state.stageBg;
        this.#layout();
        this.#followPlayback(state.playing);
        if (this.#shownRevision === this.#store.contentRevision.peek()) this.#renderer?.setFrame(state.playheadFrame);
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

  dispose(): void {
    this.#disposed = true;
    for (const stop of this.#stops.splice(0)) stop();
    if (this.#reloadTimer !== null) clearTimeout(this.#reloadTimer);
    if (this.#resizeTimer !== null) clearTimeout(this.#resizeTimer);
    this.#stopPlayback();
    this.#renderer?.destroy();
    this.#renderer = null;
  }

  #scheduleReload(): void {
    if (this.#reloadTimer !== null) return;
    const state = this.#store.state.peek();
    const base = state.interaction !== "" ? RELOAD_INTERVAL_INTERACTING : RELOAD_INTERVAL;
    const interval = Math.max(base, this.#lastReloadCost * (1 + RELOAD_IDLE_FACTOR));
    const wait = Math.max(0, this.#lastReload + interval - performance.now());
    this.#reloadTimer = setTimeout(() => {
      this.#reloadTimer = null;
      this.#reload();
    }, wait);
  }

  #reload(): void {
    const renderer = this.#renderer;
    if (!renderer || this.#disposed) return;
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
      this.#loadFailed.value = false;
      this.#ready.value = true;
    } catch (error) {
      console.warn("stage: the scene could not be rendered", error);
      this.#loadFailed.value = true;
      this.#ready.value = false;
    }
    this.#shownRevision = revision;
    this.#lastReloadCost = performance.now() - this.#lastReload;
    // The document moved on while this one loaded: load again.
    if (this.#store.contentRevision.peek() !== revision) this.#scheduleReload();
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
    this.#playback = { frame: state.playheadFrame, at: performance.now(), handle: requestAnimationFrame(tick) };
  }

  #stopPlayback(): void {
    if (!this.#playback) return;
    cancelAnimationFrame(this.#playback.handle);
    this.#playback = null;
  }
}
