// A layer's row: its name with the expand, lock and visibility buttons, and its time
// bar. Dragging the bar moves the layer (keys along), dragging an end trims it; the
// engine turns the pointer distance into clamped frames, and the whole drag is one
// undo step.

import type { EngineStore } from "../../engine";
import type { TimelineRow } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { dragMergeKey, startDrag } from "./pointer-drag";
import { innerWidth, placeAt } from "./layout";

type LayerRowData = Extract<TimelineRow, { kind: "layer" }>;

export interface LayerRowProps {
  store: EngineStore;
  row: LayerRowData;
  selected: boolean;
  trackWidth: number;
}

function LayerName({ store, row, selected }: Omit<LayerRowProps, "trackWidth">) {
  const id = row.layerId;
  const hideBlocked = !row.hidden && row.matteSource;
  return (
    <div class={`tl-name${selected ? " is-selected" : ""}`}>
      {row.hasTracks ? (
        <button
          class="tl-expand"
          aria-expanded={row.expanded}
          onClick={() => store.act("setTimelineExpansion", { id, expanded: !row.expanded })}
        >
          {row.expanded ? "▾" : "▸"}
        </button>
      ) : (
        <span class="tl-expand" />
      )}
      <button
        class="tl-select"
        onClick={(e) => store.act("selectLayer", { id, additive: e.shiftKey || e.metaKey || e.ctrlKey })}
      >
        {row.name || t("未命名图层")}
      </button>
      <button
        class={`tl-switch${row.locked ? " is-on" : ""}`}
        title={row.locked ? t("解锁图层") : t("锁定图层")}
        aria-label={row.locked ? t("解锁图层") : t("锁定图层")}
        onClick={() => store.act("toggleLayerLock", { id })}
      >
        {row.locked ? "L" : "·"}
      </button>
      <button
        class={`tl-switch${row.hidden ? "" : " is-on"}`}
        title={hideBlocked ? t("该图层正在作为轨道遮罩来源，请先移除引用") : row.hidden ? t("显示图层") : t("隐藏图层")}
        aria-label={row.hidden ? t("显示图层") : t("隐藏图层")}
        disabled={hideBlocked}
        onClick={() => store.act("toggleLayerVisibility", { id })}
      >
        {row.hidden ? "◌" : "●"}
      </button>
    </div>
  );
}

function LayerBar({ store, row, trackWidth }: Omit<LayerRowProps, "selected">) {
  const left = placeAt(row.start, trackWidth);
  const width = Math.max(1, placeAt(row.end, trackWidth) - left);

  const press = (mode: "move" | "start" | "end") => (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    const answer = store.act("pressLayerBar", { id: row.layerId });
    if (answer.locked) return;
    const mergeKey = dragMergeKey(`bar:${row.layerId}`);
    const origin = { originIp: row.ip, originOp: row.op };
    const width = innerWidth(trackWidth);
    startDrag(store, event, {
      move: (dx) => {
        store.act("dragLayerBar", { id: row.layerId, mode, ...origin, dx, trackWidth: width, mergeKey });
      },
    });
  };

  return (
    <div
      class={`tl-bar${row.locked ? " is-locked" : ""}`}
      style={{ left: `${left}px`, width: `${width}px` }}
      title={row.locked ? t("已锁定") : t("拖动整体平移图层时间，拖动两端裁剪")}
      data-layer-bar={row.layerId}
      onPointerDown={press("move")}
    >
      <span class="tl-bar-end is-start" title={t("裁剪开始帧")} onPointerDown={press("start")} />
      <span class="tl-bar-end is-end" title={t("裁剪结束帧")} onPointerDown={press("end")} />
    </div>
  );
}

export function LayerRow(props: LayerRowProps) {
  return (
    <>
      <LayerName {...props} />
      <div class="tl-track" style={{ width: `${props.trackWidth}px` }}>
        <LayerBar {...props} />
      </div>
    </>
  );
}
