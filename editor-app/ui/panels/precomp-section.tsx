// A precomposition layer's time remapping: enable (a static remap showing what the layer
// shows now), disable, the seconds at the current frame and the remap keyframe toggle; and
// the paints of the layers inside it, edited in the precomposition itself.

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

/** The fills and strokes of the layers inside the precomposition. */
export function AssetPaintsSection({
  store,
  paints,
  locked,
}: {
  store: EngineStore;
  paints: NonNullable<Precomp["assetPaints"]>;
  locked: boolean;
}) {
  if (paints.paints.length === 0) return null;
  return (
    <section class="qm-section" aria-label={t("外观")} data-testid="asset-paints">
      <h3>{t("外观")}</h3>
      {paints.paints.map((p) => (
        <div class="qm-font-row" key={p.key}>
          <span class="qm-row-label" title={p.layer}>
            {p.layer || t(p.kind === "fill" ? "填充" : "描边")} · {t(p.kind === "fill" ? "填充" : "描边")}
          </span>
          <input
            type="color"
            class="qm-color"
            value={p.color}
            disabled={locked}
            aria-label={t("颜色")}
            onInput={(e) =>
              store.act("setAssetPaint", {
                paintKey: p.key,
                field: "color",
                color: (e.currentTarget as HTMLInputElement).value,
              })
            }
          />
          <NumberField
            store={store}
            label={t("不透明度")}
            value={p.opacity.value}
            text={p.opacity.text}
            disabled={locked}
            onCommit={(value) => store.act("setAssetPaint", { paintKey: p.key, field: "opacity", value })}
          />
        </div>
      ))}
    </section>
  );
}
