// The overview strip: the visible part of the whole timeline. Dragging its middle
// moves the view, dragging an end changes the span (at least an eighth); the engine
// turns the chosen range into zoom and scroll.

import { useRef } from "preact/hooks";
import type { EngineStore } from "../../engine";
import { startDrag } from "./pointer-drag";

export function Overview({ store, baseWidth }: { store: EngineStore; baseWidth: number }) {
  store.revision.value;
  const strip = useRef<HTMLDivElement>(null);
  const span = store.query("timelineOverview", { baseWidth });

  const press = (part: "start" | "end" | "middle") => (event: PointerEvent) => {
    if (event.button !== 0 || !strip.current) return;
    event.stopPropagation();
    event.preventDefault();
    const width = strip.current.getBoundingClientRect().width || 1;
    const origin = { ...span };
    startDrag(store, event, {
      move: (dx) => {
        const d = dx / width;
        const start = part === "end" ? origin.start : origin.start + d;
        const end = part === "start" ? origin.end : origin.end + d;
        const shift = part === "middle" ? Math.min(Math.max(-origin.start, d), 1 - origin.end) : 0;
        const range = part === "middle" ? { start: origin.start + shift, end: origin.end + shift } : { start, end };
        store.act("setTimelineOverview", { ...range, baseWidth });
      },
    });
  };

  return (
    <div class="tl-overview" ref={strip}>
      <div
        class="tl-overview-range"
        style={{ left: `${span.start * 100}%`, width: `${(span.end - span.start) * 100}%` }}
        onPointerDown={press("middle")}
      >
        <span class="tl-overview-end is-start" onPointerDown={press("start")} />
        <span class="tl-overview-end is-end" onPointerDown={press("end")} />
      </div>
    </div>
  );
}
