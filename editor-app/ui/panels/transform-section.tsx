// The transform section: position, anchor, scale, rotation and opacity at the current
// frame through `updateProp` (opacity clamp, scale link and anchor compensation are
// the engine's), each with its keyframe toggle, the scale link and anchor presets.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { KeyToggle } from "./key-toggle";
import { NumberField } from "./number-field";
import type { SlotKind } from "./slot-previews";

type LayerPanel = NonNullable<PropertyPanelView["layer"]>;

const LABELS: Record<string, string> = { p: "位置", a: "锚点", s: "缩放", r: "旋转", o: "不透明度" };
const AXES = ["X", "Y"];
/**
 * What scrubbing each field changes on the canvas. An anchor change keeps the layer where it
 * is, so it has nothing to preview.
 */
const PREVIEWS: Record<string, SlotKind | undefined> = { p: "transform", s: "transform", r: "transform", o: "opacity" };
const PRESETS = ["nw", "n", "ne", "w", "c", "e", "sw", "s", "se"] as const;

export function TransformSection({ store, layer }: { store: EngineStore; layer: LayerPanel }) {
  return (
    <section class="qm-section" aria-label={t("变换")}>
      <h3>{t("变换")}</h3>
      {layer.transform.map((field) => {
        // A locked layer keeps only its opacity editable.
        const disabled = layer.locked && field.key !== "o";
        // A one-number field scrubs by its name; a pair by each axis letter.
        const single = field.components.length === 1;
        return (
          <div class="qm-row" key={field.key}>
            {single ? null : <span class="qm-row-label">{t(LABELS[field.key])}</span>}
            {field.components.map((c, i) => (
              <NumberField
                key={i}
                store={store}
                label={single ? t(LABELS[field.key]) : AXES[i]}
                labelClass={single ? "qm-row-label" : undefined}
                value={c.value}
                text={c.text}
                disabled={disabled}
                testId={`prop-${field.key}-${i}`}
                preview={PREVIEWS[field.key]}
                onCommit={(value) => store.act("updateProp", { key: field.key, component: i, value })}
              />
            ))}
            {field.key === "s" ? (
              <button
                class={`qm-link${layer.scaleLinked ? " is-on" : ""}`}
                aria-pressed={layer.scaleLinked}
                disabled={disabled}
                onClick={() => store.act("toggleScaleLink", {})}
              >
                ⛓
              </button>
            ) : null}
            <KeyToggle
              keyed={field.keyed}
              animated={field.animated}
              disabled={disabled}
              testId={`key-${field.key}`}
              onToggle={() => store.act("toggleKey", { key: field.key })}
            />
          </div>
        );
      })}
      <div class="qm-anchor-presets" role="group">
        {PRESETS.map((preset) => (
          <button
            key={preset}
            disabled={layer.locked}
            onClick={() => store.act("setAnchorPreset", { preset })}
            data-preset={preset}
          />
        ))}
      </div>
    </section>
  );
}
