// The ruler over the tracks: ticks with "seconds:frames" labels from the engine, and
// scrubbing: a press stops playback, commits a pending field and moves the playhead;
// moving follows once per animation frame; releasing sets the final position.

import type { EngineStore } from "../../engine";
import { commitPendingField } from "./commit-fields";
import { innerWidth, placeAt, TRACK_INSET } from "./layout";

export interface RulerProps {
  store: EngineStore;
  trackWidth: number;
}

export function Ruler({ store, trackWidth }: RulerProps) {
  store.revision.value;
  const { ticks } = store.query("timelineRuler", { trackWidth });

  const scrubTo = (event: PointerEvent, track: Element) => {
    const left = track.getBoundingClientRect().left + TRACK_INSET;
    store.act("scrubTimeline", { x: event.clientX, left, width: innerWidth(trackWidth) });
  };

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const track = event.currentTarget as HTMLElement;
    event.preventDefault();
    commitPendingField();
    scrubTo(event, track);
    track.setPointerCapture(event.pointerId);
    let frame = 0;
    let last: PointerEvent | null = null;
    const onMove = (e: PointerEvent) => {
      last = e;
      if (!frame)
        frame = requestAnimationFrame(() => {
          frame = 0;
          if (last) scrubTo(last, track);
        });
    };
    const onUp = (e: PointerEvent) => {
      if (frame) cancelAnimationFrame(frame);
      scrubTo(e, track);
      track.removeEventListener("pointermove", onMove);
      track.removeEventListener("pointerup", onUp);
      track.removeEventListener("pointercancel", onUp);
    };
    track.addEventListener("pointermove", onMove);
    track.addEventListener("pointerup", onUp);
    track.addEventListener("pointercancel", onUp);
  };

  return (
    <div
      class="tl-ruler"
      style={{ width: `${trackWidth}px` }}
      onPointerDown={onPointerDown}
      data-testid="timeline-ruler"
    >
      {ticks.map((tick) => (
        <div class="tl-tick" key={tick.frame} style={{ left: `${placeAt(tick.at, trackWidth)}px` }}>
          <span>{tick.label}</span>
        </div>
      ))}
    </div>
  );
}
