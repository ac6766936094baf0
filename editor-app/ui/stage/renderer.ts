// The Lottie renderer behind the stage: one player per editor page, drawing into the stage
// canvas. The player's WebAssembly comes from the page's own assets; without the URL set first
// it would try to fetch it from elsewhere, which the page's content policy refuses.
//
// Loading from text and setting a frame are synchronous once the player's module is ready, so
// the canvas holds the frame as soon as these calls return.
//
// A scene can make the player's WebAssembly trap (a slotted anchor does), and a player that
// trapped fails every later call. The renderer then starts a fresh player on the same canvas
// and tells `onRestart`; until it is ready the renderer reads as not loaded.

import { DotLottie } from "@lottiefiles/dotlottie-web";
import playerWasmUrl from "@lottiefiles/dotlottie-web/dotlottie-player.wasm?url";

let wasmUrlSet = false;

export function usePlayerWasm(): void {
  if (wasmUrlSet) return;
  DotLottie.setWasmUrl(playerWasmUrl);
  wasmUrlSet = true;
}

export class RendererError extends Error {
  override readonly name = "RendererError";
}

/**
 * A new player drawing into `canvas` (the stage's, or a worker's off-screen one), once the
 * player's module has loaded.
 */
export function startPlayer(canvas: HTMLCanvasElement | OffscreenCanvas, pixelRatio: number): Promise<DotLottie> {
  usePlayerWasm();
  return new Promise((resolve, reject) => {
    let settled = false;
    const player = new DotLottie({
      canvas,
      autoplay: false,
      loop: false,
      layout: { fit: "fill", align: [0.5, 0.5] },
      // The stage decides the size and when to draw: no observers of its own.
      renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: pixelRatio },
    });
    // Attached before anything can fail: a module that does not load reports it here.
    player.addEventListener("loadError", (event) => {
      if (settled) return;
      settled = true;
      player.destroy();
      reject(new RendererError(event.error?.message ?? "The renderer could not start."));
    });
    player.addEventListener("ready", () => {
      if (settled) return;
      settled = true;
      resolve(player);
    });
  });
}

/** The player's WebAssembly stopped on a fault: that player cannot be used again. */
function isTrap(error: unknown): boolean {
  return typeof WebAssembly !== "undefined" && error instanceof WebAssembly.RuntimeError;
}

export class SceneRenderer {
  #player: DotLottie;
  readonly #canvas: HTMLCanvasElement;
  #pixelRatio: number;
  #lastError: string | null = null;
  /** The frame on the canvas, or null when it must be drawn again (new scene or size). */
  #drawnFrame: number | null = null;
  #nudge = 0;
  /** True from a trap until the fresh player is ready. */
  #restarting = false;
  #destroyed = false;
  /** Called when a fresh player has replaced one that trapped; it has no scene loaded. */
  onRestart: (() => void) | null = null;

  private constructor(player: DotLottie, canvas: HTMLCanvasElement, pixelRatio: number) {
    this.#player = player;
    this.#canvas = canvas;
    this.#pixelRatio = pixelRatio;
    this.#listen(player);
  }

  /**
   * A renderer drawing into `canvas`, once the player's module has loaded. The backing size
   * follows the canvas's displayed size times `pixelRatio`.
   */
  static async create(canvas: HTMLCanvasElement, pixelRatio = 1): Promise<SceneRenderer> {
    return new SceneRenderer(await startPlayer(canvas, pixelRatio), canvas, pixelRatio);
  }

  #listen(player: DotLottie): void {
    player.addEventListener("loadError", (event) => {
      this.#lastError = event.error?.message ?? "load error";
    });
  }

  /** Runs a call on the player; a trap starts a fresh player and gives `fallback`. */
  #call<T>(call: (player: DotLottie) => T, fallback: T): T {
    if (this.#restarting || this.#destroyed) return fallback;
    try {
      return call(this.#player);
    } catch (error) {
      if (!isTrap(error)) throw error;
      console.warn("renderer: the player stopped on a fault and is started again", error);
      this.#restart();
      return fallback;
    }
  }

  #restart(): void {
    this.#restarting = true;
    this.#drawnFrame = null;
    try {
      this.#player.destroy();
    } catch {
      // The trapped player may fail this too; it is let go either way.
    }
    startPlayer(this.#canvas, this.#pixelRatio).then(
      (player) => {
        if (this.#destroyed) {
          player.destroy();
          return;
        }
        this.#player = player;
        this.#listen(player);
        this.#restarting = false;
        this.onRestart?.();
      },
      (error: unknown) => console.warn("renderer: the player could not be started again", error),
    );
  }

  get canvas(): HTMLCanvasElement {
    return this.#canvas;
  }

  /** True from a trap until a fresh player is ready (`onRestart`). */
  get restarting(): boolean {
    return this.#restarting;
  }

  get loaded(): boolean {
    return this.#call((player) => player.isLoaded, false);
  }

  get totalFrames(): number {
    return this.#call((player) => player.totalFrames, 0);
  }

  /**
   * Loads a scene and draws `frame` (relative to the scene's in point). Throws RendererError
   * when the player refuses the scene, or stops on it; the canvas is then blank.
   */
  load(sceneText: string, frame: number, pixelRatio = this.#pixelRatio): void {
    this.#lastError = null;
    this.#drawnFrame = null;
    const loaded = this.#call((player) => {
      if (pixelRatio !== this.#pixelRatio) {
        this.#pixelRatio = pixelRatio;
        player.setRenderConfig({ autoResize: false, freezeOnOffscreen: false, devicePixelRatio: pixelRatio });
      }
      player.load({ data: sceneText, autoplay: false, loop: false, layout: { fit: "fill", align: [0.5, 0.5] } });
      return player.isLoaded;
    }, false);
    if (this.#restarting) throw new RendererError("The renderer stopped on this scene.");
    if (!loaded) throw new RendererError(this.#lastError ?? "The scene could not be loaded.");
    // Loading draws the player's first frame.
    this.#drawnFrame = this.#playerFrame();
    this.setFrame(frame);
  }

  /**
   * Draws a frame of the loaded scene (synchronously); a frame already on the canvas stays.
   * True when it drew.
   */
  setFrame(frame: number): boolean {
    return this.#call((player) => {
      if (!player.isLoaded) return false;
      const last = Math.max(0, player.totalFrames - 1);
      const clamped = Math.min(Math.max(0, frame), last);
      if (clamped === this.#drawnFrame) return false;
      if (this.#drawnFrame === null && clamped === player.currentFrame) {
        // The player draws only when its frame moves (see setSlotValues).
        this.#nudge = this.#nudge > 0 ? 0 : 1e-3;
        player.setFrame(clamped + (clamped >= last ? -this.#nudge : this.#nudge));
      }
      player.setFrame(clamped);
      this.#drawnFrame = clamped;
      return true;
    }, false);
  }

  /** Something else drew on the canvas: the next frame asked for is drawn again. */
  invalidate(): void {
    this.#drawnFrame = null;
  }

  #playerFrame(): number | null {
    return this.#call((player) => player.currentFrame, null);
  }

  /**
   * Sets slot values of the loaded scene (two-number lists are vectors, numbers scalars) and
   * draws the frame again: a drag preview without reloading the scene.
   */
  setSlotValues(values: Record<string, number | number[]>, frame: number): void {
    this.#call((player) => {
      if (!player.isLoaded) return;
      // The same shape as the scene's own `slots`: one call, one render.
      const slots: Record<string, unknown> = {};
      for (const [id, value] of Object.entries(values)) slots[id] = { p: { a: 0, k: value } };
      player.setSlots(slots);
      // The player draws again only when the frame moves: a thousandth of a frame away and
      // back alternately, which no animation shows.
      this.#nudge = this.#nudge > 0 ? 0 : 1e-3;
      const last = Math.max(0, player.totalFrames - 1);
      player.setFrame(Math.min(Math.max(0, frame), last) + (frame >= last ? -this.#nudge : this.#nudge));
    }, undefined);
    this.#drawnFrame = null;
  }

  /** Applies a new displayed size or pixel ratio to the backing canvas and redraws. */
  resize(pixelRatio: number): void {
    this.#drawnFrame = null;
    this.#call((player) => {
      if (pixelRatio !== this.#pixelRatio) {
        this.#pixelRatio = pixelRatio;
        player.setRenderConfig({ autoResize: false, freezeOnOffscreen: false, devicePixelRatio: pixelRatio });
      }
      player.resize();
      // Resizing draws the player's frame again.
      if (player.isLoaded) this.#drawnFrame = player.currentFrame;
    }, undefined);
  }

  destroy(): void {
    if (this.#destroyed) return;
    this.#destroyed = true;
    if (!this.#restarting) this.#player.destroy();
  }
}
