// What the stage asks of its draft renderer and what it does with the answers: which scene
// the worker is given (the layers changed since the base it has, or a new base), whether a
// bitmap that comes back is still current, and drawing a current one over the stage canvas.
// When the stage drafts (edits, heavy playback) is the stage's own decision.

import type { EngineStore } from "../../engine";
import { isCurrent, type DraftLayer, type DraftWish } from "./draft-messages";
import { DraftRenderer, type DraftBitmap } from "./draft-renderer";

/** "none" where the page has no draft renderer, "failed" once it failed. */
export type DraftStatus = "none" | "ready" | "failed";

/** What became of a draft bitmap: drawn, or dropped because it was no longer current. */
export type DraftOutcome = "drawn" | "dropped";

export class StageDrafts {
  readonly #store: EngineStore;
  readonly #canvas: HTMLCanvasElement;
  #renderer: DraftRenderer | null;
  #status: DraftStatus;
  /** The content revision of the base scene the worker has (0: none). */
  #base = 0;
  /** Bitmaps drawn and dropped, and a listener told of each as it happens (tests, tools). */
  readonly stats = { drawn: 0, dropped: 0 };
  listener: ((outcome: DraftOutcome, stamp: DraftBitmap) => void) | null = null;

  /** Starts the worker where the page can run one; `onFailed` is told when it fails. */
  constructor(store: EngineStore, canvas: HTMLCanvasElement, onFailed: () => void) {
    this.#store = store;
    this.#canvas = canvas;
    this.#renderer = DraftRenderer.start((message) => {
      console.warn("stage: the draft renderer failed; the main renderer draws everything", message);
      this.#renderer = null;
      this.#status = "failed";
      this.#base = 0;
      onFailed();
    });
    this.#status = this.#renderer ? "ready" : "none";
    // The worker's renderer starts now, so the first edit finds it ready.
    this.#renderer?.prepare(Math.max(1, canvas.width), Math.max(1, canvas.height));
  }

  get status(): DraftStatus {
    return this.#status;
  }

  /** The worker's side while it works, or null. */
  get renderer(): DraftRenderer | null {
    return this.#renderer;
  }

  get enabled(): boolean {
    return this.#renderer?.enabled === true;
  }

  get busy(): boolean {
    return this.#renderer?.busy === true;
  }

  /** Whether the worker's base is the scene at the current content revision. */
  get baseIsCurrent(): boolean {
    return this.#base === this.#store.contentRevision.peek();
  }

  /**
   * Sends the next picture: the layers that changed since the base the worker has, or a new
   * base when that is not a few layers. False without a document.
   */
  render(frame: number, size: { width: number; height: number }, answer: (reply: DraftBitmap) => void): boolean {
    const renderer = this.#renderer;
    if (!renderer) return false;
    const revision = this.#store.contentRevision.peek();
    const wish: DraftWish = { document: this.#documentKey(), frame, width: size.width, height: size.height };
    if (this.#base !== revision) {
      // Read as text: the memo of parsed answers would keep one for every base there ever was.
      const changed =
        this.#base > 0
          ? (JSON.parse(this.#store.text("draftChange", { base: this.#base })) as DraftLayer[] | null)
          : null;
      if (changed) wish.layers = changed;
      else {
        try {
          wish.base = this.#store.text("draftBase");
        } catch {
          return false;
        }
        this.#base = revision;
      }
    }
    renderer.render(wish, answer);
    return true;
  }

  /** Whether a bitmap shows the current document at `frame` and is the newest asked for. */
  isCurrent(reply: DraftBitmap, frame: number): boolean {
    const renderer = this.#renderer;
    return renderer !== null && isCurrent(reply, renderer.generation, { document: this.#documentKey(), frame });
  }

  /** Draws a current bitmap over the canvas (scaled to it), drops a stale one; true if drawn. */
  settle(reply: DraftBitmap, current: boolean): boolean {
    const context = current ? this.#canvas.getContext("2d") : null;
    if (context) {
      // The picture replaces what is there: its transparent parts show the stage behind it.
      context.clearRect(0, 0, this.#canvas.width, this.#canvas.height);
      context.drawImage(reply.bitmap, 0, 0, this.#canvas.width, this.#canvas.height);
      this.stats.drawn++;
    } else this.stats.dropped++;
    this.listener?.(context ? "drawn" : "dropped", reply);
    reply.bitmap.close();
    return context !== null;
  }

  /** The next picture comes with a base of its own, whatever the worker has. */
  forgetBase(): void {
    this.#base = 0;
  }

  /** The worker lets go of its scene until it is next asked for a picture. */
  release(): void {
    if (this.#base === 0) return;
    this.#base = 0;
    this.#renderer?.release();
  }

  dispose(): void {
    this.#renderer?.dispose();
    this.#renderer = null;
  }

  /** Which document and content a draft shows: a change of either makes its bitmaps stale. */
  #documentKey(): string {
    const state = this.#store.state.peek();
    return `${state.activeProjectId}/${state.compPath.join("/")}@${this.#store.contentRevision.peek()}`;
  }
}
