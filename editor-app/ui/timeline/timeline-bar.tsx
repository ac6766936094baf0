// The timeline's own bar: play and pause, the current frame, zoom buttons and the
// overview strip of the visible range.

import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import { EasingButton } from "./easing-popover";
import { Overview } from "./overview";
import { TrackFilters } from "./track-filters";

export function TimelineBar({ store, baseWidth }: { store: EngineStore; baseWidth: number }) {
  const state = store.state.value;
  const zoom = (factor: number) => store.act("zoomTimeline", { zoom: state.timelineZoom * factor, baseWidth });
  return (
    <div class="tl-bar-row">
      <button class="tl-button" onClick={() => store.act("setPlaying", { playing: !state.playing })}>
        {state.playing ? "❚❚" : "▶"}
      </button>
      <span class="tl-frame" data-testid="timeline-frame">
        {state.playheadFrame} / {state.duration}
      </span>
      <button class="tl-button" title={t("缩小")} aria-label={t("缩小")} onClick={() => zoom(0.5)}>
        −
      </button>
      <button class="tl-button" title={t("放大")} aria-label={t("放大")} onClick={() => zoom(2)}>
        +
      </button>
      <EasingButton store={store} />
      <TrackFilters store={store} />
      <Overview store={store} baseWidth={baseWidth} />
    </div>
  );
}
