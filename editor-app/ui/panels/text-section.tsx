// The text section of a plain text layer: content, font size, line and letter spacing,
// alignment and fill colour of the document at the current frame (the engine keys an
// animated document there, and keeps the line height's ratio when the size changes),
// with the text keyframe toggle.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { KeyToggle } from "./key-toggle";
import { NumberField } from "./number-field";

type Text = NonNullable<NonNullable<PropertyPanelView["layer"]>["text"]>;

const ALIGNMENTS = [
  [0, "左对齐", "⇤"],
  [2, "居中", "↔"],
  [1, "右对齐", "⇥"],
] as const;

export function TextSection({ store, text, locked }: { store: EngineStore; text: Text; locked: boolean }) {
  return (
    <section class="qm-section" aria-label={t("文字")}>
      <h3>
        {t("文字")}
        <KeyToggle
          keyed={false}
          animated={text.animated}
          disabled={locked}
          onToggle={() => store.act("toggleTextKey", {})}
        />
      </h3>
      <label class="qm-text-field">
        <span>{t("内容")}</span>
        <textarea
          value={text.content}
          disabled={locked}
          rows={2}
          onKeyDown={(e) => e.stopPropagation()}
          onInput={(e) =>
            store.act("setTextField", { field: "content", text: (e.currentTarget as HTMLTextAreaElement).value })
          }
        />
      </label>
      <NumberField
        store={store}
        label={t("字号")}
        value={text.size.value}
        text={text.size.text}
        disabled={locked}
        testId="text-size"
        onCommit={(value) => store.act("setTextField", { field: "size", value })}
      />
      <NumberField
        store={store}
        label={t("行距")}
        value={text.lineHeight.value}
        text={text.lineHeight.text}
        disabled={locked}
        testId="text-line-height"
        onCommit={(value) => store.act("setTextField", { field: "lineHeight", value })}
      />
      <NumberField
        store={store}
        label={t("字距")}
        value={text.letterSpacing.value}
        text={text.letterSpacing.text}
        disabled={locked}
        step={0.5}
        testId="text-letter-spacing"
        onCommit={(value) => store.act("setTextField", { field: "letterSpacing", value })}
      />
      <div class="qm-row" role="group" aria-label={t("对齐")}>
        <span class="qm-row-label">{t("对齐")}</span>
        {ALIGNMENTS.map(([j, label, glyph]) => (
          <button
            key={j}
            class={`tl-button${text.align === j ? " is-on" : ""}`}
            title={t(label)}
            aria-label={t(label)}
            aria-pressed={text.align === j}
            disabled={locked}
            onClick={() => store.act("setTextField", { field: "align", value: j })}
          >
            {glyph}
          </button>
        ))}
        <input
          type="color"
          class="qm-color"
          value={text.color}
          disabled={locked}
          aria-label={t("颜色")}
          onInput={(e) =>
            store.act("setTextField", { field: "color", text: (e.currentTarget as HTMLInputElement).value })
          }
        />
      </div>
    </section>
  );
}
