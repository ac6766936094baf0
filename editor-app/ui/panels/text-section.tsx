// The text section of a plain text layer: content, font size and line spacing of the
// document at the current frame (the engine keys an animated document there, and keeps
// the line height's ratio when the size changes), with the text keyframe toggle.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { KeyToggle } from "./key-toggle";
import { NumberField } from "./number-field";

type Text = NonNullable<NonNullable<PropertyPanelView["layer"]>["text"]>;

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
    </section>
  );
}
