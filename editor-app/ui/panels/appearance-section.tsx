// The appearance of an editable shape layer: its fill and stroke, each added or removed,
// with a solid colour, an opacity (the colour input carries no alpha, so the opacity
// field stands for it) and the stroke's width; a gradient paint shows its stops and points.

import type { EngineStore } from "../../engine";
import type { PaintControls } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { GradientControls } from "./gradient-controls";
import { NumberField } from "./number-field";
import { useStreamedPreview } from "./slot-previews";

type Paint = "fill" | "stroke";

function PaintRow({
  store,
  paint,
  controls,
  locked,
}: {
  store: EngineStore;
  paint: Paint;
  controls: PaintControls;
  locked: boolean;
}) {
  const colorPreview = useStreamedPreview(store, paint);
  return (
    <div class="qm-paint">
      <div class="qm-row">
        <span class="qm-row-label">{t(paint === "fill" ? "填充" : "描边")}</span>
        {controls.color !== null ? (
          <input
            ref={colorPreview.input}
            type="color"
            class="qm-color"
            value={controls.color}
            disabled={locked}
            aria-label={t("颜色")}
            data-testid={`${paint}-color`}
            onInput={(e) => {
              const color = (e.currentTarget as HTMLInputElement).value;
              colorPreview.step(() => store.act("setShapePaint", { paint, field: "color", color }));
            }}
          />
        ) : (
          <span class="qm-muted">{t(paint === "fill" ? "渐变填充" : "渐变描边")}</span>
        )}
        <button
          class="qm-link"
          disabled={locked}
          title={t("移除{0}", t(paint === "fill" ? "填充" : "描边"))}
          onClick={() => store.act("setShapePaintPresent", { paint, present: false })}
        >
          −
        </button>
      </div>
      {controls.gradient ? (
        <GradientControls store={store} paint={paint} gradient={controls.gradient} locked={locked} />
      ) : null}
      <div class="qm-row">
        <NumberField
          store={store}
          label={t("不透明度")}
          value={controls.opacity.value}
          text={controls.opacity.text}
          disabled={locked}
          testId={`${paint}-opacity`}
          preview={paint}
          onCommit={(value) => store.act("setShapePaint", { paint, field: "opacity", value })}
        />
        {controls.width ? (
          <NumberField
            store={store}
            label={t("粗细")}
            value={controls.width.value}
            text={controls.width.text}
            disabled={locked}
            step={0.5}
            testId="stroke-width"
            onCommit={(value) => store.act("setShapePaint", { paint, field: "width", value })}
          />
        ) : null}
      </div>
    </div>
  );
}

export function AppearanceSection({
  store,
  appearance,
  locked,
}: {
  store: EngineStore;
  appearance: { fill: PaintControls | null; stroke: PaintControls | null };
  locked: boolean;
}) {
  return (
    <section class="qm-section" aria-label={t("外观")}>
      <h3>{t("外观")}</h3>
      {(["fill", "stroke"] as const).map((paint) => {
        const controls = appearance[paint];
        if (controls) return <PaintRow key={paint} store={store} paint={paint} controls={controls} locked={locked} />;
        return (
          <button
            key={paint}
            class="tl-button"
            disabled={locked}
            onClick={() => store.act("setShapePaintPresent", { paint, present: true })}
          >
            {t("添加{0}", t(paint === "fill" ? "填充" : "描边"))}
          </button>
        );
      })}
    </section>
  );
}
