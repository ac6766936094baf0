// The masks of the primary layer: per mask its name (choosing it shows its outline on the
// canvas), mode, invert, opacity and expansion, its path keyframe toggle, node editing of
// its path, and removal; the add buttons start the canvas's mask tool.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { KeyToggle } from "./key-toggle";
import { NumberField } from "./number-field";

type Masks = NonNullable<NonNullable<PropertyPanelView["layer"]>["masks"]>;

export function MasksSection({ store, masks, locked }: { store: EngineStore; masks: Masks; locked: boolean }) {
  const maskIndex = store.state.value.maskIndex;
  return (
    <section class="qm-section" aria-label={t("蒙版")}>
      <h3>{t("蒙版")}</h3>
      {masks.masks.map((m) => (
        <div class="qm-paint" key={m.index}>
          <div class="qm-row">
            <button
              class={`qm-select${maskIndex === m.index ? " is-on" : ""}`}
              onClick={() => store.act("setMaskIndex", { index: m.index })}
            >
              {m.name || t("蒙版 {0}", m.index + 1)}
            </button>
            <select
              value={m.mode}
              disabled={locked}
              aria-label={t("蒙版 {0} 模式", m.index + 1)}
              onChange={(e) =>
                store.act("setMaskField", {
                  index: m.index,
                  field: "mode",
                  mode: (e.currentTarget as HTMLSelectElement).value,
                })
              }
            >
              {masks.modes.map((mode) => (
                <option key={mode.mode} value={mode.mode}>
                  {t(mode.label)}
                </option>
              ))}
            </select>
            <button
              class={`qm-link${m.inverted ? " is-on" : ""}`}
              aria-pressed={m.inverted}
              title={t("反转蒙版")}
              disabled={locked}
              onClick={() => store.act("setMaskField", { index: m.index, field: "inverted" })}
            >
              ◐
            </button>
            <KeyToggle
              keyed={m.pathKeyed}
              animated={m.pathAnimated}
              disabled={locked}
              onToggle={() => store.act("toggleMaskPathKey", { index: m.index })}
            />
            <button
              class="qm-link"
              title={t("删除蒙版 {0}", m.name)}
              disabled={locked}
              onClick={() => store.act("removeMask", { index: m.index })}
            >
              −
            </button>
          </div>
          <div class="qm-row">
            <NumberField
              store={store}
              label={t("不透明度")}
              value={m.opacity.value}
              text={m.opacity.text}
              disabled={locked}
              onCommit={(value) => store.act("setMaskField", { index: m.index, field: "opacity", value })}
            />
            <NumberField
              store={store}
              label={t("扩展")}
              value={m.expansion.value}
              text={m.expansion.text}
              disabled={locked}
              onCommit={(value) => store.act("setMaskField", { index: m.index, field: "expansion", value })}
            />
            <button
              class="qm-link"
              title={t("蒙版路径")}
              disabled={locked}
              onClick={() => store.act("editMaskPath", { index: m.index })}
            >
              ✎
            </button>
          </div>
        </div>
      ))}
      <div class="qm-row">
        <button
          class="tl-button"
          disabled={locked}
          data-testid="mask-add-rectangle"
          onClick={() => store.act("beginMask", { shape: "rectangle" })}
        >
          {t("添加矩形蒙版")}
        </button>
        <button
          class="tl-button"
          disabled={locked}
          data-testid="mask-add-ellipse"
          onClick={() => store.act("beginMask", { shape: "ellipse" })}
        >
          {t("添加椭圆蒙版")}
        </button>
      </div>
    </section>
  );
}
