// Where a preview navigation lands: the absolute frame an action aims at, from the playhead,
// the timeline rows the user has expanded and the layers' time ranges.

import type { EditorStateView, LayerSummary, TrackRow } from "../../engine";
import { ToolError } from "../tool-error";

export { ToolError };

export type PreviewAction =
  | "play"
  | "pause"
  | "seek"
  | "capture"
  | "step"
  | "previousKeyframe"
  | "nextKeyframe"
  | "layerIn"
  | "layerOut"
  | "firstFrame"
  | "lastFrame";

export interface PreviewInput {
  projectId: string;
  compPath: string[];
  action: PreviewAction;
  frame?: number;
  offset?: number;
  layerIds?: number[];
}

/** The navigation actions: they clamp to the composition and stop playback. */
export const NAVIGATION: ReadonlySet<PreviewAction> = new Set([
  "step",
  "previousKeyframe",
  "nextKeyframe",
  "layerIn",
  "layerOut",
  "firstFrame",
  "lastFrame",
]);
const LAYER_JUMPS: ReadonlySet<PreviewAction> = new Set(["previousKeyframe", "nextKeyframe", "layerIn", "layerOut"]);

const invalid = (message: string) => new ToolError("INVALID_INPUT", message);

/** What navigation reads; the lists are read only by the actions that need them. */
export interface Composition {
  state: EditorStateView;
  layers: () => LayerSummary[];
  rows: () => { id: number; tracks: TrackRow[] }[];
  selectedIds: () => number[];
}

/** The argument rules beyond the schema, checked before anything moves. */
export function checkPreviewInput(input: PreviewInput, comp: Composition): void {
  if (input.action === "seek" && input.frame === undefined) throw invalid("Seek requires an absolute frame.");
  if (input.frame !== undefined) checkFrame(input.frame, comp.state);
  if (input.offset !== undefined && input.action !== "step") throw invalid("offset is only for step.");
  if (input.layerIds !== undefined && !LAYER_JUMPS.has(input.action))
    throw invalid("layerIds are only for keyframe or layer boundary jumps.");
}

export function checkFrame(frame: number, state: EditorStateView): void {
  if (frame < state.ip || frame >= state.op) {
    throw new ToolError("INVALID_FRAME", `Use an absolute frame from ${state.ip} up to, but excluding, ${state.op}.`);
  }
}

function checkLayers(ids: readonly number[], comp: Composition): void {
  const present = new Set(comp.layers().map((layer) => layer.id));
  for (const id of ids)
    if (!present.has(id)) throw new ToolError("LAYER_NOT_FOUND", `Layer ${id} is not in the active composition.`);
}

/** Whether a track shows in its layer's timeline row under the row's expansion. */
export function trackVisible(expansion: unknown, track: TrackRow): boolean {
  if (expansion === undefined || expansion === null || expansion === false) return false;
  if (!Array.isArray(expansion)) return true;
  return expansion.some((filter) => {
    if (filter === "animated") return track.keys.length > 0;
    if (filter === "effects") return track.key.startsWith("ef.");
    if (filter === "mask") return track.key.startsWith("masksProperties.") && track.key.endsWith(".pt");
    return track.key === filter;
  });
}

/** The absolute frame the action aims at, or undefined when it has none. */
export function previewTarget(input: PreviewInput, comp: Composition): number | undefined {
  const { state } = comp;
  const from = input.frame ?? state.frame;
  switch (input.action) {
    case "step":
      if (input.offset === undefined) throw invalid("Step requires a signed frame offset.");
      return from + input.offset;
    case "previousKeyframe":
    case "nextKeyframe": {
      if (input.layerIds) checkLayers(input.layerIds, comp);
      const only = input.layerIds ? new Set(input.layerIds) : null;
      const later = input.action === "nextKeyframe";
      let best: number | undefined;
      for (const row of comp.rows()) {
        if (only && !only.has(row.id)) continue;
        const expansion = state.timelineExpansion[String(row.id)];
        for (const track of row.tracks) {
          if (!trackVisible(expansion, track)) continue;
          for (const { time } of track.keys) {
            if (
              later
                ? time > from && (best === undefined || time < best)
                : time < from && (best === undefined || time > best)
            )
              best = time;
          }
        }
      }
      if (best !== undefined) return best;
      return later ? state.ip + Math.max(1, Math.round(state.op - state.ip)) - 1 : state.ip;
    }
    case "layerIn":
    case "layerOut": {
      const ids = input.layerIds ?? comp.selectedIds();
      if (ids.length === 0) throw invalid("Select layers or supply layerIds to jump to a layer boundary.");
      checkLayers(ids, comp);
      const wanted = new Set(ids);
      const layers = comp.layers().filter((layer) => wanted.has(layer.id));
      return input.action === "layerIn"
        ? Math.min(...layers.map((layer) => layer.ip))
        : Math.max(...layers.map((layer) => layer.op)) - 1;
    }
    case "firstFrame":
      return state.ip;
    case "lastFrame":
      return state.ip + state.duration - 1;
    default:
      return input.frame;
  }
}
