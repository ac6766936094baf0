// Trim paths and repeaters of a shape layer: add buttons, and per item its values at the
// current frame (the engine clamps trim ends to 0..100 and copies to at least 0), each
// with its keyframe toggle, and a remove button.

import type { EngineStore } from "../../engine";
import type { ShapeEffectControls } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { KeyToggle } from "./key-toggle";
import { NumberField } from "./number-field";

const LABELS: Record<string, Record<string, string>> = {
  trim: { s: "修剪起点", e: "修剪终点", o: "修剪偏移" },
  repeater: { c: "中继副本", o: "中继偏移", "tr.so": "中继起始透明", "tr.eo": "中继结束透明" },
};

export function ShapeEffectsSection({
  store,
  effects,
  locked,
}: {
  store: EngineStore;
  effects: ShapeEffectControls[];
  locked: boolean;
}) {
  return (
    <section class="qm-section" aria-label={t("形状效果")}>
      <h3>{t("形状效果")}</h3>
      {effects.map((effect) => (
        <div class="qm-paint" key={effect.path}>
          <div class="qm-row">
            <span class="qm-row-label">{t(effect.kind === "trim" ? "修剪路径" : "中继器")}</span>
            <button
              class="qm-link"
              disabled={locked}
              title={t("移除{0}", t(effect.kind === "trim" ? "修剪路径" : "中继器"))}
              onClick={() => store.act("removeShapeEffect", { path: effect.path })}
            >
              −
            </button>
          </div>
          {effect.fields.map((f) => (
            <div class="qm-row" key={f.path}>
              <NumberField
                store={store}
                label={t(LABELS[effect.kind][f.field] ?? f.field)}
                value={f.value}
                text={f.text}
                disabled={locked}
                onCommit={(value) => store.act("setShapeEffectValue", { path: f.path, value })}
              />
              <KeyToggle
                keyed={f.keyed}
                animated={f.animated}
                disabled={locked}
                onToggle={() => store.act("togglePropertyKey", { path: f.path })}
              />
            </div>
          ))}
        </div>
      ))}
      <div class="qm-row">
        <button class="tl-button" disabled={locked} onClick={() => store.act("addShapeEffect", { kind: "trim" })}>
          {t("修剪路径")}
        </button>
        <button class="tl-button" disabled={locked} onClick={() => store.act("addShapeEffect", { kind: "repeater" })}>
          {t("中继器")}
        </button>
      </div>
    </section>
  );
}
