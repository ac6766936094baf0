// The timeline below the canvas: the ruler, one row per layer with its time bar,
// and for expanded layers one row per shown track with its keys. Only the rows on
// screen are asked of the engine, so a long layer list costs what is visible. One
// scroll box holds everything: the ruler sticks to the top, the names to the left.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import { LayerRow } from "./layer-row";
import { NAME_WIDTH, placeAt, ROW_HEIGHT, RULER_HEIGHT } from "./layout";
import { Ruler } from "./ruler";
import { handleTimelineKey } from "./timeline-keys";
import { TimelineBar } from "./timeline-bar";
import { TrackRow } from "./track-row";
import "./timeline.css";

export interface TimelineProps {
  store: EngineStore;
}

/**
 * Room kept clear at the right: overlay scroll bars lie over the content, and a bar's
 * end handle under one could not be grabbed.
 */
const SCROLLBAR_ROOM = 16;
/** Rows drawn beyond the visible ones, so a small scroll shows no gap. */
const OVERSCAN = 4;

export function Timeline({ store }: TimelineProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState({ width: 800, height: 200 });
  const [scrollTop, setScrollTop] = useState(0);
  const state = store.state.value;
  const selection = store.selection.value;

  // The visible width of the track area is the base width; zoom multiplies it. A
  // scroll bar coming or going changes it without resizing the box, so every render
  // checks it too.
  const measure = () => {
    const el = scroller.current;
    if (!el) return;
    const next = { width: Math.max(1, el.clientWidth - NAME_WIDTH - SCROLLBAR_ROOM), height: el.clientHeight };
    setBox((old) => (old.width === next.width && old.height === next.height ? old : next));
  };
  useLayoutEffect(measure);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // The engine owns the horizontal scroll (zoom keeps the playhead in place).
  useEffect(() => {
    const el = scroller.current;
    if (el && Math.abs(el.scrollLeft - state.timelineScroll) > 0.5) el.scrollLeft = state.timelineScroll;
  }, [state.timelineScroll, state.timelineZoom]);

  const trackWidth = box.width * state.timelineZoom;
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const count = Math.ceil(box.height / ROW_HEIGHT) + 2 * OVERSCAN;
  const view = store.query("timelineView", { start: first, count });
  const selectedIds = new Set(selection.selectedIds);
  const playheadX = NAME_WIDTH + placeAt(state.playheadFrame / Math.max(1, state.duration), trackWidth);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    setScrollTop(el.scrollTop);
    if (Math.abs(el.scrollLeft - state.timelineScroll) > 0.5)
      store.act("setTimelineView", { zoom: state.timelineZoom, scroll: el.scrollLeft });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (handleTimelineKey(store, event, box.width)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  return (
    <div class="timeline" tabIndex={0} onKeyDown={onKeyDown} aria-label={t("时间轴")} data-testid="timeline">
      <TimelineBar store={store} baseWidth={box.width} />
      <div class="tl-scroller" ref={scroller} onScroll={onScroll}>
        {/* One row more than there are, so the last one can scroll clear of the scroll bar. */}
        <div
          class="tl-content"
          style={{ width: `${NAME_WIDTH + trackWidth}px`, height: `${RULER_HEIGHT + (view.total + 1) * ROW_HEIGHT}px` }}
        >
          <div class="tl-ruler-row">
            <div class="tl-corner">{state.frame}</div>
            <Ruler store={store} trackWidth={trackWidth} />
          </div>
          {view.rows.map((row, i) => {
            const top = RULER_HEIGHT + (view.start + i) * ROW_HEIGHT;
            const key = row.kind === "layer" ? `l${row.layerId}` : `t${row.layerId}:${row.key}`;
            return (
              <div class={`tl-row is-${row.kind}`} key={key} style={{ top: `${top}px` }}>
                {row.kind === "layer" ? (
                  <LayerRow store={store} row={row} selected={selectedIds.has(row.layerId)} trackWidth={trackWidth} />
                ) : (
                  <TrackRow store={store} row={row} selectedKeys={selection.selectedKeys} trackWidth={trackWidth} />
                )}
              </div>
            );
          })}
          <div class="tl-playhead" style={{ left: `${playheadX}px` }} />
        </div>
      </div>
    </div>
  );
}
