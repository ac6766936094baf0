// What a rendered export is given: the engine's plan (frames relative to the composition's in
// point, the output box, for MP4 the codec settings) and the scene to render.
import type { OutputBox } from "./export-renderer";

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
  transparent: boolean;
  background: string;
  loop: boolean;
  signal?: AbortSignal;
  onProgress?: (fraction: number) => void;
}
