// The page's side of the draft renderer: starts the worker where the page has module workers
// and off-screen canvases, sends it one scene at a time (see DraftQueue), and hands each
// bitmap to whoever asked, who draws it only if it is still current. A `failed` answer, or a
// worker that does not start, turns the draft renderer off for the page.

import { DraftQueue, type DraftReply, type DraftRequest, type DraftScene, type DraftWish } from "./draft-messages";

export type DraftBitmap = Extract<DraftReply, { type: "bitmap" }>;

/** Whether this page can run the draft renderer at all. */
export function draftRendererAvailable(scope: typeof globalThis = globalThis): boolean {
  return (
    typeof scope.Worker !== "undefined" &&
    typeof scope.OffscreenCanvas !== "undefined" &&
    typeof scope.OffscreenCanvas.prototype.transferToImageBitmap === "function"
  );
}

export class DraftRenderer {
  readonly #worker: Worker;
  readonly #queue = new DraftQueue();
  #onBitmap: ((reply: DraftBitmap) => void) | null = null;
  #failed: ((message: string) => void) | null;
  #enabled = true;
  #prepared: { width: number; height: number } | null = null;

  private constructor(worker: Worker, onFailed: (message: string) => void) {
    this.#worker = worker;
    this.#failed = onFailed;
    worker.onmessage = (event: MessageEvent<DraftReply>) => this.#answer(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      this.#disable(event.message || "The draft renderer did not start.");
    };
    worker.onmessageerror = () => this.#disable("The draft renderer sent a message that could not be read.");
  }

  /** The draft renderer, or null where the page cannot run it. `onFailed` is told once. */
  static start(onFailed: (message: string) => void): DraftRenderer | null {
    if (!draftRendererAvailable()) return null;
    let worker: Worker;
    try {
      worker = new Worker(new URL("./draft-worker.ts", import.meta.url), { type: "module" });
    } catch {
      return null;
    }
    return new DraftRenderer(worker, onFailed);
  }

  get enabled(): boolean {
    return this.#enabled;
  }

  /** The newest generation sent: a bitmap of an older one is late. */
  get generation(): number {
    return this.#queue.generation;
  }

  /** Whether a scene message is with the worker. */
  get busy(): boolean {
    return this.#queue.busy;
  }

  /** Gets the worker's renderer ready for pictures of this size. */
  prepare(width: number, height: number): void {
    if (this.#prepared?.width === width && this.#prepared.height === height) return;
    this.#prepared = { width, height };
    this.#post({ type: "prepare", width, height });
  }

  /** Asks for a picture; `onBitmap` gets every bitmap from now on until `release`. */
  render(wish: DraftWish, onBitmap: (reply: DraftBitmap) => void): void {
    if (!this.#enabled) return;
    if (!this.#prepared) this.prepare(wish.width, wish.height);
    this.#onBitmap = onBitmap;
    const message = this.#queue.want(wish);
    if (message) this.#post(message);
  }

  /** The worker lets go of its scene and renderer; bitmaps still on their way are stale. */
  release(): void {
    if (!this.#enabled || !this.#prepared) return;
    this.#prepared = null;
    this.#onBitmap = null;
    this.#queue.reset();
    this.#post({ type: "release" });
  }

  dispose(): void {
    this.#enabled = false;
    this.#failed = null;
    this.#onBitmap = null;
    this.#worker.terminate();
  }

  #answer(reply: DraftReply): void {
    if (!this.#enabled) return;
    if (reply.type === "failed") {
      this.#disable(reply.message);
      return;
    }
    const next = this.#queue.settled(reply.generation);
    if (next) this.#post(next);
    if (this.#onBitmap) this.#onBitmap(reply);
    else reply.bitmap.close();
  }

  #post(message: DraftRequest | DraftScene): void {
    this.#worker.postMessage(message);
  }

  #disable(message: string): void {
    if (!this.#enabled) return;
    this.#enabled = false;
    this.#onBitmap = null;
    this.#worker.terminate();
    const failed = this.#failed;
    this.#failed = null;
    failed?.(message);
  }
}
