// A precomposition layer's time remapping: enable (a static remap showing what the layer
// shows now), disable, the seconds at the current frame and the remap keyframe toggle.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { KeyToggle } from "./key-toggle";
import { NumberField } from "./number-field";

type Precomp = NonNullable<NonNullable<PropertyPanelView["layer"]>["precomp"]>;

export function PrecompSection({ store, precomp, locked }: { store: EngineStore; precomp: Precomp; locked: boolean }) {
  return (
    <section class="qm-section" aria-label={t("时间重映射")}>
      <h3>{t("时间重映射")}</h3>
      <button
        class="tl-button"
        disabled={locked}
        onClick={() => store.act("setTimeRemap", { enabled: !precomp.remap })}
        data-testid="time-remap"
      >
        {precomp.remap ? t("关闭时间重映射") : t("启用时间重映射")}
      </button>
      {precomp.remap ? (
        <div class="qm-row">
          <NumberField
            store={store}
            label={t("时间重映射秒数")}
            value={precomp.seconds.value}
            text={precomp.seconds.text}
            disabled={locked}
            step={0.1}
            onCommit={(value) => store.act("setTimeRemapSeconds", { value })}
          />
          <KeyToggle
            keyed={precomp.keyed}
            animated={precomp.animated}
            disabled={locked}
            onToggle={() => store.act("toggleTimeRemapKey", {})}
          />
        </div>
      ) : null}
    </section>
  );
}
