// One shown track of an expanded layer: its label and its keys, drawn by easing
// class. Pressing a key selects it (Shift, Cmd or Ctrl toggles it) and moves the
// playhead there; dragging moves the selected keys, the engine clamping the blocks,
// as one undo step. A press on empty track space starts the key marquee.

import type { EngineStore } from "../../engine";
import type { KeyRef, TimelineKey, TimelineRow } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { innerWidth, placeAt } from "./layout";
import { startMarquee } from "./marquee";
import { dragMergeKey, startDrag } from "./pointer-drag";

type TrackRowData = Extract<TimelineRow, { kind: "track" }>;

export interface TrackRowProps {
  store: EngineStore;
  row: TrackRowData;
  selectedKeys: KeyRef[];
  trackWidth: number;
}

const EASING_LABEL: Record<TimelineKey["easing"], string> = { linear: "线性", eased: "缓动", hold: "保持" };

const additive = (e: PointerEvent) => e.shiftKey || e.metaKey || e.ctrlKey;

function isSelected(keys: KeyRef[], layerId: number, prop: string, time: number): boolean {
  return keys.some((k) => k.layerId === layerId && k.prop === prop && k.time === time);
}

export function TrackRow({ store, row, selectedKeys, trackWidth }: TrackRowProps) {
  const pressKey = (key: TimelineKey) => (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    const ref = { layerId: row.layerId, prop: row.key, time: key.time };
    const answer = store.act("pressTimelineKey", { key: ref, additive: additive(event) });
    if (answer.locked) return;
    const mergeKey = dragMergeKey(`keys:${row.layerId}`);
    let keys = answer.keys.filter((k) => k.time !== null) as { layerId: number; prop: string; time: number }[];
    let applied = 0;
    const width = innerWidth(trackWidth);
    startDrag(
      store,
      event,
      {
        move: (dx) => {
          const moved = store.act("dragTimelineKeys", { keys, applied, dx, trackWidth: width, mergeKey });
          keys = moved.keys.filter((k) => k.time !== null) as typeof keys;
          applied = moved.applied;
        },
      },
      2,
    );
  };

  const pressTrack = (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    startMarquee(store, event, trackWidth);
  };

  return (
    <>
      <div class="tl-name is-track">
        <span class="tl-track-label">{t(row.label)}</span>
      </div>
      <div class="tl-track is-keys" style={{ width: `${trackWidth}px` }} onPointerDown={pressTrack}>
        {row.keys.map((key) => (
          <span
            key={key.time}
            class={`tl-key is-${key.easing}${isSelected(selectedKeys, row.layerId, row.key, key.time) ? " is-selected" : ""}`}
            style={{ left: `${placeAt(key.at, trackWidth)}px` }}
            title={t(
              "{0} · 第 {1} 帧 · {2}，Shift 点击多选，拖动移动，Delete 删除",
              t(row.label),
              key.time,
              t(EASING_LABEL[key.easing]),
            )}
            data-key={`${row.layerId}:${row.key}:${key.time}`}
            onPointerDown={pressKey(key)}
          />
        ))}
      </div>
    </>
  );
}
