// Layer timing: start and end frames (rounded; the engine ignores values outside the
// composition or an empty range); disabled for locked layers.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { NumberField } from "./number-field";

type LayerPanel = NonNullable<PropertyPanelView["layer"]>;

export function TimingSection({ store, layer }: { store: EngineStore; layer: LayerPanel }) {
  const set = (field: "ip" | "op") => (value: number) => store.act("setLayerTiming", { id: layer.id, field, value });
  return (
    <section class="qm-section" aria-label={t("图层时间")}>
      <h3>{t("图层时间")}</h3>
      <div class="qm-row">
        <NumberField
          store={store}
          label={t("开始帧")}
          value={layer.ip.value}
          text={layer.ip.text}
          disabled={layer.locked}
          testId="timing-ip"
          onCommit={set("ip")}
        />
        <NumberField
          store={store}
          label={t("结束帧")}
          value={layer.op.value}
          text={layer.op.text}
          disabled={layer.locked}
          testId="timing-op"
          onCommit={set("op")}
        />
      </div>
    </section>
  );
}
