// The canvas view on screen: zoom limits, zooming about a point, the wheel's zoom factor, and
// mapping pointer positions into canvas units. The view itself (zoom, pan, fit flag) lives
// in the engine's editor state; these are the screen-side sums around it.

import { MAX_ZOOM, MIN_ZOOM } from "../stage/layout";

export interface CanvasView {
  zoom: number;
  panX: number;
  panY: number;
  fitted: boolean;
}

export interface ScreenPoint {
  x: number;
  y: number;
}

/** Zoom in percent kept within 10..500 and rounded to hundredths. */
export function clampZoom(zoom: number): number {
  const z = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
  return Math.round(z * 100) / 100;
}

/**
 * The view after zooming to `zoom` about the screen point `at`, with `centre` the stage's
 * centre: the canvas point under `at` stays under it.
 */
export function zoomAbout(view: CanvasView, zoom: number, at: ScreenPoint, centre: ScreenPoint): CanvasView {
  const next = clampZoom(zoom);
  const k = next / view.zoom;
  return {
    zoom: next,
    panX: at.x - centre.x - (at.x - centre.x - view.panX) * k,
    panY: at.y - centre.y - (at.y - centre.y - view.panY) * k,
    fitted: false,
  };
}

/** The zoom factor of one wheel event: lines count 16 pixels, pages the stage height. */
export function wheelFactor(deltaY: number, deltaMode: number, stageHeight: number): number {
  const scale = deltaMode === 1 ? 16 : deltaMode === 2 ? stageHeight : 1;
  const delta = Math.max(-300, Math.min(300, deltaY * scale));
  return Math.exp(-0.002 * delta);
}

/** A pointer position in canvas units, from the overlay's box on screen and the canvas size. */
export function toCanvas(
  client: ScreenPoint,
  box: { left: number; top: number; width: number; height: number },
  width: number,
  height: number,
): ScreenPoint {
  return {
    x: ((client.x - box.left) * width) / (box.width || 1),
    y: ((client.y - box.top) * height) / (box.height || 1),
  };
}
