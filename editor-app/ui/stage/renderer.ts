// The Lottie renderer behind the stage: one player per editor page, drawing into the stage
// canvas. The player's WebAssembly comes from the page's own assets; without the URL set first
// it would try to fetch it from elsewhere, which the page's content policy refuses.
//
// Loading from text and setting a frame are synchronous once the player's module is ready, so
// the canvas holds the frame as soon as these calls return.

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

export class SceneRenderer {
  readonly #player: DotLottie;
  readonly #canvas: HTMLCanvasElement;
  #pixelRatio: number;
  #lastError: string | null = null;
  /** The frame on the canvas, or null when it must be drawn again (new scene or size). */
  #drawnFrame: number | null = null;
  #nudge = 0;

  private constructor(player: DotLottie, canvas: HTMLCanvasElement, pixelRatio: number) {
    this.#player = player;
    this.#canvas = canvas;
    this.#pixelRatio = pixelRatio;
    player.addEventListener("loadError", (event) => {
      this.#lastError = event.error?.message ?? "load error";
    });
  }

  /**
   * A renderer drawing into `canvas`, once the player's module has loaded. The backing size
   * follows the canvas's displayed size times `pixelRatio`.
   */
  static create(canvas: HTMLCanvasElement, pixelRatio = 1): Promise<SceneRenderer> {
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
        resolve(new SceneRenderer(player, canvas, pixelRatio));
      });
    });
  }

  get canvas(): HTMLCanvasElement {
    return this.#canvas;
  }

  get loaded(): boolean {
    return this.#player.isLoaded;
  }

  get totalFrames(): number {
    return this.#player.totalFrames;
  }

  /**
   * Loads a scene and draws `frame` (relative to the scene's in point). Throws RendererError
   * when the player refuses the scene; the canvas is then blank.
   */
  load(sceneText: string, frame: number, pixelRatio = this.#pixelRatio): void {
    this.#lastError = null;
    this.#drawnFrame = null;
    if (pixelRatio !== this.#pixelRatio) {
      this.#pixelRatio = pixelRatio;
      this.#player.setRenderConfig({ autoResize: false, freezeOnOffscreen: false, devicePixelRatio: pixelRatio });
    }
    this.#player.load({ data: sceneText, autoplay: false, loop: false, layout: { fit: "fill", align: [0.5, 0.5] } });
    if (!this.#player.isLoaded) throw new RendererError(this.#lastError ?? "The scene could not be loaded.");
    // Loading draws the player's first frame.
    this.#drawnFrame = this.#playerFrame();
    this.setFrame(frame);
  }

  /**
   * Draws a frame of the loaded scene (synchronously); a frame already on the canvas stays.
   * True when it drew.
   */
  setFrame(frame: number): boolean {
    if (!this.#player.isLoaded) return false;
    const last = Math.max(0, this.#player.totalFrames - 1);
    const clamped = Math.min(Math.max(0, frame), last);
    if (clamped === this.#drawnFrame) return false;
    if (this.#drawnFrame === null && clamped === this.#playerFrame()) {
      // The player draws only when its frame moves (see setSlotValues).
      this.#nudge = this.#nudge > 0 ? 0 : 1e-3;
      this.#player.setFrame(clamped + (clamped >= last ? -this.#nudge : this.#nudge));
    }
    this.#player.setFrame(clamped);
    this.#drawnFrame = clamped;
    return true;
  }

  /** Something else drew on the canvas: the next frame asked for is drawn again. */
  invalidate(): void {
    this.#drawnFrame = null;
  }

  #playerFrame(): number {
    return this.#player.currentFrame;
  }

  /**
   * Sets slot values of the loaded scene (two-number lists are vectors, numbers scalars) and
   * draws the frame again: a drag preview without reloading the scene.
   */
  setSlotValues(values: Record<string, number | number[]>, frame: number): void {
    if (!this.#player.isLoaded) return;
    // The same shape as the scene's own `slots`: one call, one render.
    const slots: Record<string, unknown> = {};
    for (const [id, value] of Object.entries(values)) slots[id] = { p: { a: 0, k: value } };
    this.#player.setSlots(slots);
    // The player draws again only when the frame moves: a thousandth of a frame away and
    // back alternately, which no animation shows.
    this.#nudge = this.#nudge > 0 ? 0 : 1e-3;
    const last = Math.max(0, this.#player.totalFrames - 1);
    this.#player.setFrame(Math.min(Math.max(0, frame), last) + (frame >= last ? -this.#nudge : this.#nudge));
    this.#drawnFrame = null;
  }

  /** Applies a new displayed size or pixel ratio to the backing canvas and redraws. */
  resize(pixelRatio: number): void {
    this.#drawnFrame = null;
    if (pixelRatio !== this.#pixelRatio) {
      this.#pixelRatio = pixelRatio;
      this.#player.setRenderConfig({ autoResize: false, freezeOnOffscreen: false, devicePixelRatio: pixelRatio });
    }
    this.#player.resize();
    // Resizing draws the player's frame again.
    if (this.#player.isLoaded) this.#drawnFrame = this.#playerFrame();
  }

  destroy(): void {
    this.#player.destroy();
  }
}
