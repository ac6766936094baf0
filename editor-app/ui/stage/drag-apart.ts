// A one-layer drag in a large composition, drawn apart: the layers below the dragged one and
// those above it are drawn once into two canvases under and over the stage canvas, and the
// stage canvas then holds the dragged layer alone, so each step of the drag draws one layer
// whatever the composition holds. The engine says when the picture stays exact that way.
// The two pictures stay until the next full scene is on the stage canvas.

import type { EngineStore } from "../../engine";
import type { SceneRenderer } from "./renderer";

/** Compositions of at least this many layers draw a one-layer drag apart. */
const APART_LAYERS = 100;

export class DragApart {
  readonly #surface: HTMLElement;
  readonly #canvas: HTMLCanvasElement;
  readonly #below: HTMLCanvasElement;
  readonly #above: HTMLCanvasElement;

  constructor(surface: HTMLElement, canvas: HTMLCanvasElement) {
    this.#surface = surface;
    this.#canvas = canvas;
    const part = (name: string) => {
      const c = canvas.ownerDocument.createElement("canvas");
      c.className = `stage-canvas-part stage-canvas-${name}`;
      return c;
    };
    this.#below = part("below");
    this.#above = part("above");
    canvas.before(this.#below);
    canvas.after(this.#above);
  }

  /** Whether the pictures are on the stage. */
  get shown(): boolean {
    return this.#surface.dataset.apart === "true";
  }

  /**
   * Loads the drag of `ids` apart: both pictures drawn, then the dragged layer's scene (with
   * its slots) left in the renderer. False, with nothing loaded, when the drag is not drawn
   * apart.
   */
  begin(store: EngineStore, renderer: SceneRenderer, ids: number[], frame: number, pixelRatio: number): boolean {
    if (ids.length !== 1 || store.layers.peek().length < APART_LAYERS) return false;
    const scene = (part: string) => store.text("dragPartScene", { ids, part });
    const below = scene("below");
    if (below === "null") return false;
    renderer.load(below, frame, pixelRatio);
    this.#copy(this.#below);
    renderer.load(scene("above"), frame, pixelRatio);
    this.#copy(this.#above);
    renderer.load(scene("dragged"), frame, pixelRatio);
    this.#surface.dataset.apart = "true";
    return true;
  }

  /** The whole scene is on the stage canvas again. */
  end(): void {
    if (!this.shown) return;
    delete this.#surface.dataset.apart;
    for (const c of [this.#below, this.#above]) c.width = c.height = 0;
  }

  #copy(into: HTMLCanvasElement): void {
    into.width = this.#canvas.width;
    into.height = this.#canvas.height;
    into.getContext("2d")?.drawImage(this.#canvas, 0, 0);
  }
}
