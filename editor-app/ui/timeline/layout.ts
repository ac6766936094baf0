// The timeline's fixed measures: the name column, row and ruler heights, and
// the inset each side of the track inside which keys, bars and ticks sit.

export const NAME_WIDTH = 220;
export const ROW_HEIGHT = 24;
export const RULER_HEIGHT = 28;
/** Half of the track inset the ruler leaves (the engine's ruler uses the track width minus 28). */
export const TRACK_INSET = 14;

/** The width keys and bars are laid out over, for a track `trackWidth` wide. */
export function innerWidth(trackWidth: number): number {
  return Math.max(1, trackWidth - 2 * TRACK_INSET);
}

/** The x of a fraction of the track, from the track's left edge. */
export function placeAt(fraction: number, trackWidth: number): number {
  return TRACK_INSET + fraction * innerWidth(trackWidth);
}
