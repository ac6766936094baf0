// Track filters for the selected layers' rows: every track, only the tracks with keys,
// effect tracks, mask path tracks, or one transform track (Shift adds to what is shown).

import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";

type Filter = "animated" | "effects" | "mask" | "a" | "p" | "s" | "r" | "o";

const FILTERS: [Filter, string, string][] = [
  ["animated", "U", "有关键帧的属性"],
  ["effects", "E", "特效"],
  ["mask", "M", "蒙版路径"],
  ["a", "A", "锚点"],
  ["p", "P", "位置"],
  ["s", "S", "缩放"],
  ["r", "R", "旋转"],
  ["o", "T", "不透明度"],
];

export function TrackFilters({ store }: { store: EngineStore }) {
  const ids = store.selection.value.selectedIds;
  const expansion = store.state.value.timelineExpansion;
  const primary = ids.length ? expansion[String(ids[0])] : undefined;
  const shown = Array.isArray(primary) ? primary : [];
  const apply = (filter: Filter | null, add: boolean) => {
    for (const id of ids)
      store.act("setTimelineExpansion", { id, expanded: true, ...(filter ? { filters: [filter], add } : {}) });
  };
  return (
    <div class="tl-filters" role="group">
      {FILTERS.map(([filter, letter, label]) => (
        <button
          key={filter}
          class={`tl-button${shown.includes(filter) ? " is-on" : ""}`}
          title={t(label)}
          aria-label={t(label)}
          aria-pressed={shown.includes(filter)}
          disabled={ids.length === 0}
          onClick={(e) => apply(filter, e.shiftKey)}
        >
          {letter}
        </button>
      ))}
      <button
        class={`tl-button${primary === true ? " is-on" : ""}`}
        disabled={ids.length === 0}
        onClick={() => apply(null, false)}
      >
        ∗
      </button>
    </div>
  );
}
