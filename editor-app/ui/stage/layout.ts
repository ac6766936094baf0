// The stage's sizes: the zoom that fits the composition into the stage, and the backing size
// of the renderer canvas for a displayed size (sharp on high-density screens, but never more
// than 4096 pixels a side or 8 million pixels in all).

export const MIN_ZOOM = 10;
export const MAX_ZOOM = 500;
const MAX_SIDE = 4096;
const MAX_PIXELS = 8_000_000;

/** The fitting zoom in percent, with room for the stage's margins. */
export function fitZoom(stageWidth: number, stageHeight: number, width: number, height: number): number {
  if (!(width > 0 && height > 0)) return 100;
  const zoom = Math.floor(Math.min((stageWidth - 80) / width, (stageHeight - 96) / height) * 100);
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Number.isFinite(zoom) ? zoom : MIN_ZOOM));
}

/** Backing pixels per displayed pixel for a canvas shown at `width` x `height`. */
export function backingRatio(width: number, height: number, devicePixelRatio: number): number {
  if (!(width > 0 && height > 0)) return 1;
  return Math.min(devicePixelRatio || 1, MAX_SIDE / width, MAX_SIDE / height, Math.sqrt(MAX_PIXELS / (width * height)));
}

/** The backing canvas size for a displayed size: floored, at least 1 pixel a side. */
export function backingSize(
  width: number,
  height: number,
  devicePixelRatio: number,
): { width: number; height: number } {
  const ratio = backingRatio(width, height, devicePixelRatio);
  return { width: Math.max(1, Math.floor(width * ratio)), height: Math.max(1, Math.floor(height * ratio)) };
}

/** Playback above this many backing pixels, or slower than this per frame, draws smaller. */
const PLAYBACK_PIXELS = 1_500_000;
const PLAYBACK_FRAME_MS = 12;
const PLAYBACK_LONG_SIDE = 1280;

/** Whether playback is heavy: more than 1.5 million backing pixels, or frames slower than 12 ms. */
export function heavyPlayback(width: number, height: number, pixelRatio: number, lastFrameMs: number): boolean {
  return width * height * pixelRatio * pixelRatio > PLAYBACK_PIXELS || lastFrameMs > PLAYBACK_FRAME_MS;
}

/**
 * The pixel ratio playback draws at: the stage's own, unless playback is heavy, then at most
 * 1280 backing pixels on the long side.
 */
export function playbackRatio(width: number, height: number, pixelRatio: number, lastFrameMs: number): number {
  const longSide = Math.max(width, height);
  if (!heavyPlayback(width, height, pixelRatio, lastFrameMs) || !(longSide > 0)) return pixelRatio;
  return Math.min(pixelRatio, PLAYBACK_LONG_SIDE / longSide);
}
