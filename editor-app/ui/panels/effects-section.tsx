// Layer effects: an add menu with the effect kinds, and per recognised effect its keyed
// parameters (numbers as shown, the engine clamping and scaling them; colours; option
// lists) and a remove button. Animated parameters show their value but are not edited.

import type { EngineStore } from "../../engine";
import type { EffectControls } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { NumberField } from "./number-field";

type Effects = { kinds: { kind: string; label: string }[]; effects: EffectControls[] };
type Kind = "dropShadow" | "gaussianBlur" | "fill" | "tint";

function Parameter({
  store,
  effect,
  p,
  locked,
}: {
  store: EngineStore;
  effect: EffectControls;
  p: EffectControls["parameters"][number];
  locked: boolean;
}) {
  const disabled = locked || !p.editable;
  if (p.kind === "color")
    return (
      <label class="qm-text-field">
        <span>{t(p.label)}</span>
        <input
          type="color"
          class="qm-color"
          value={p.color ?? "#000000"}
          disabled={disabled}
          onInput={(e) =>
            store.act("setEffectParameter", {
              index: effect.index,
              key: p.key,
              color: (e.currentTarget as HTMLInputElement).value,
            })
          }
        />
      </label>
    );
  if (p.kind === "options")
    return (
      <label class="qm-text-field">
        <span>{t(p.label)}</span>
        <select
          value={String(p.value)}
          disabled={disabled}
          onChange={(e) =>
            store.act("setEffectParameter", {
              index: effect.index,
              key: p.key,
              value: Number((e.currentTarget as HTMLSelectElement).value),
            })
          }
        >
          {p.options.map((o) => (
            <option key={o.value} value={String(o.value)}>
              {t(o.label)}
            </option>
          ))}
        </select>
      </label>
    );
  return (
    <NumberField
      store={store}
      label={t(p.label)}
      value={p.value}
      text={p.text}
      disabled={disabled}
      step={p.step}
      onCommit={(value) => store.act("setEffectParameter", { index: effect.index, key: p.key, value })}
    />
  );
}

export function EffectsSection({ store, effects, locked }: { store: EngineStore; effects: Effects; locked: boolean }) {
  return (
    <section class="qm-section" aria-label={t("特效")}>
      <h3>{t("特效")}</h3>
      {effects.effects.map((effect) => (
        <div class="qm-paint" key={effect.index}>
          <div class="qm-row">
            <span class="qm-row-label">{t(effect.label)}</span>
            <button
              class="qm-link"
              disabled={locked}
              title={t("移除{0}", t(effect.label))}
              onClick={() => store.act("removeEffect", { index: effect.index })}
            >
              −
            </button>
          </div>
          {effect.parameters.map((p) => (
            <Parameter key={p.key} store={store} effect={effect} p={p} locked={locked} />
          ))}
        </div>
      ))}
      <select
        value=""
        disabled={locked}
        aria-label={t("添加图层效果")}
        onChange={(e) => {
          const kind = (e.currentTarget as HTMLSelectElement).value as Kind;
          if (kind) store.act("addEffect", { kind });
          (e.currentTarget as HTMLSelectElement).value = "";
        }}
      >
        <option value="">{t("添加图层效果")}</option>
        {effects.kinds.map((k) => (
          <option key={k.kind} value={k.kind}>
            {t(k.label)}
          </option>
        ))}
      </select>
    </section>
  );
}
