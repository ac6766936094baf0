// The text section of a plain text layer: content, font size, line and letter spacing,
// alignment, fill colour with its alpha, font (family, weight, italic) and stroke of the
// document at the current frame (the engine keys an animated document there, and keeps the
// line height's ratio when the size changes), with the text keyframe toggle.

import type { EngineStore } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { ColorField } from "./color-field";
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
          keyed={text.keyed}
          testId="text-key"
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
      </div>
      <div class="qm-row">
        <span class="qm-row-label">{t("颜色")}</span>
        <ColorField
          store={store}
          color={text.color}
          alpha={text.alpha}
          disabled={locked}
          testId="text-color"
          onChange={(hex) => store.act("setTextField", { field: "color", text: hex })}
        />
      </div>
      <FontControls store={store} text={text} locked={locked} />
      <StrokeControls store={store} text={text} locked={locked} />
    </section>
  );
}

/** The family (the fixed list, the bundled fonts and the document's), weight and italic. */
function FontControls({ store, text, locked }: { store: EngineStore; text: Text; locked: boolean }) {
  const { font } = text;
  return (
    <>
      <label class="qm-font-row">
        <span class="qm-row-label">{t("字体")}</span>
        <select
          value={font.family}
          disabled={locked}
          data-testid="text-font"
          onChange={(e) => store.act("setTextFont", { family: (e.currentTarget as HTMLSelectElement).value })}
        >
          {font.families.map((family) => (
            <option key={family} value={family} style={{ fontFamily: family }}>
              {family}
            </option>
          ))}
        </select>
      </label>
      <div class="qm-font-row">
        <NumberField
          store={store}
          label={t("字重")}
          value={font.weight}
          text={String(font.weight)}
          disabled={locked}
          step={100}
          testId="text-weight"
          onCommit={(value) => store.act("setTextFont", { weight: value })}
        />
        <button
          class={`tl-button${font.italic ? " is-on" : ""}`}
          title={t("斜体")}
          aria-label={t("斜体")}
          aria-pressed={font.italic}
          disabled={locked}
          data-testid="text-italic"
          onClick={() => store.act("setTextFont", { italic: !font.italic })}
        >
          <i>I</i>
        </button>
      </div>
    </>
  );
}

/** The stroke's colour and width, added and removed. */
function StrokeControls({ store, text, locked }: { store: EngineStore; text: Text; locked: boolean }) {
  const stroke = text.stroke;
  const name = t("描边");
  if (!stroke) {
    return (
      <button
        class="tl-button"
        disabled={locked}
        data-testid="text-stroke-add"
        onClick={() => store.act("setTextStroke", { field: "color", color: "#000000" })}
      >
        {t("添加{0}", name)}
      </button>
    );
  }
  return (
    <div class="qm-font-row">
      <span class="qm-row-label">{name}</span>
      <input
        type="color"
        class="qm-color"
        value={stroke.color}
        disabled={locked}
        aria-label={t("颜色")}
        onInput={(e) =>
          store.act("setTextStroke", { field: "color", color: (e.currentTarget as HTMLInputElement).value })
        }
      />
      <NumberField
        store={store}
        label={t("粗细")}
        value={stroke.width.value}
        text={stroke.width.text}
        disabled={locked}
        step={0.5}
        testId="text-stroke-width"
        onCommit={(value) => store.act("setTextStroke", { field: "width", value })}
      />
      <button
        class="qm-link"
        disabled={locked}
        title={t("移除{0}", name)}
        onClick={() => store.act("setTextStroke", { field: "remove" })}
      >
        −
      </button>
    </div>
  );
}
