// What a rendered export is given: the engine's plan (frames relative to the composition's in
// point, the output box, for MP4 the codec settings), the scene to render and the overlay text.
import type { OutputBox } from "./export-renderer";
import type { ExportTextOverlay } from "./text-overlay-paint";

export interface RenderPlan extends OutputBox {
  fps: number;
  frames: number[];
  codec?: string;
  bitrate?: number;
  keyInterval?: number;
  frameMicros?: number;
}

export interface RenderJob {
  sceneText: string;
  plan: RenderPlan;
  /** The text the canvas draws above the renderer, per frame; null when there is none. */
  textOverlay: ExportTextOverlay | null;
  transparent: boolean;
  background: string;
  loop: boolean;
  signal?: AbortSignal;
  onProgress?: (fraction: number) => void;
}
