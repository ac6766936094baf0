// The draft renderer's messages and the page's bookkeeping of them. The page keeps at most one
// scene message with the worker at a time: a newer request waiting behind it replaces the one
// waiting before (only the newest picture matters), keeping a base scene the replaced one
// carried, because the worker renders every later change against that base.

/** A changed layer of the base scene: its index in the layer list and its new value. */
export interface DraftLayer {
  index: number;
  layer: unknown;
}

/** What a bitmap is stamped with: which request, which document and which frame. */
export interface DraftStamp {
  generation: number;
  document: string;
  frame: number;
}

/**
 * A picture to render. With `base` the worker takes that scene as its new base; with `layers`
 * it renders the base with those layers replaced; with neither, the scene it has.
 */
export interface DraftScene extends DraftStamp {
  type: "scene";
  width: number;
  height: number;
  base?: string;
  layers?: DraftLayer[];
}

export type DraftRequest = { type: "prepare"; width: number; height: number } | DraftScene | { type: "release" };

export type DraftReply = (DraftStamp & { type: "bitmap"; bitmap: ImageBitmap }) | { type: "failed"; message: string };

/** Path edits preview at most this many pixels on the long side. */
export const PATH_EDIT_LONG_SIDE = 640;

/** A backing size scaled down, if needed, to at most `longSide` pixels on its long side. */
export function draftSize(width: number, height: number, longSide = Infinity): { width: number; height: number } {
  const scale = Math.min(1, longSide / Math.max(width, height, 1));
  return { width: Math.max(1, Math.floor(width * scale)), height: Math.max(1, Math.floor(height * scale)) };
}

/** A scene to render, as the page asks for it (the generation is given when it is sent). */
export type DraftWish = Omit<DraftScene, "type" | "generation">;

/**
 * Generations and the one-at-a-time rule. `want` answers the message to send now, or null
 * when one is still with the worker; `settled` answers the waiting one, if any, once the
 * worker has answered the one it has. Only a bitmap of the newest generation sent can be current.
 */
export class DraftQueue {
  #generation = 0;
  /** The generation with the worker, if any. */
  #inFlight: number | null = null;
  #waiting: DraftWish | null = null;

  /** The newest generation handed out. */
  get generation(): number {
    return this.#generation;
  }

  get busy(): boolean {
    return this.#inFlight !== null;
  }

  want(wish: DraftWish): DraftScene | null {
    if (this.#inFlight !== null) {
      this.#waiting = this.#waiting ? replaceWaiting(this.#waiting, wish) : wish;
      return null;
    }
    return this.#send(wish);
  }

  /** The worker answered `generation`; an answer to a message from before a reset changes nothing. */
  settled(generation: number): DraftScene | null {
    if (generation !== this.#inFlight) return null;
    this.#inFlight = null;
    const next = this.#waiting;
    this.#waiting = null;
    return next ? this.#send(next) : null;
  }

  /** Forgets what is waiting (a release, a failure): later bitmaps are all stale. */
  reset(): void {
    this.#waiting = null;
    this.#inFlight = null;
    this.#generation++;
  }

  #send(wish: DraftWish): DraftScene {
    this.#inFlight = ++this.#generation;
    return { type: "scene", ...wish, generation: this.#inFlight };
  }
}

/**
 * The wish that replaces a waiting one. What the waiting one would have given the worker must
 * still reach it: its base, on which the newer layers are drawn, and for a wish of the scene
 * as it is (a new frame), its layers too.
 */
function replaceWaiting(waiting: DraftWish, newer: DraftWish): DraftWish {
  if (newer.base !== undefined) return newer;
  if (newer.layers !== undefined) return waiting.base === undefined ? newer : { ...newer, base: waiting.base };
  return { ...newer, base: waiting.base, layers: waiting.layers };
}

/** Whether a bitmap is still what the stage should show. */
export function isCurrent(stamp: DraftStamp, latestGeneration: number, now: { document: string; frame: number }) {
  return stamp.generation === latestGeneration && stamp.document === now.document && stamp.frame === now.frame;
}
