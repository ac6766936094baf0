// A colour with its alpha: the native colour input has none, so the alpha is a percentage
// field beside the swatch, and both are handed on as #rrggbbaa (the engine decides how the
// alpha is stored). The swatch shows the colour over a checkerboard at its alpha.

import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import { NumberField } from "./number-field";

/** #rrggbb and an alpha in 0..1 as #rrggbbaa. */
export function withAlpha(color: string, alpha: number): string {
  const a = Math.round(Math.min(1, Math.max(0, alpha)) * 255);
  return `${color.slice(0, 7)}${a.toString(16).padStart(2, "0")}`;
}

export function ColorField({
  store,
  color,
  alpha,
  disabled,
  testId,
  onChange,
}: {
  store: EngineStore;
  color: string;
  /** 0..1 */
  alpha: number;
  disabled?: boolean;
  testId?: string;
  onChange(hex: string): void;
}) {
  const percent = Math.round(alpha * 1000) / 10;
  return (
    <span class="qm-color-field" data-testid={testId}>
      <span class="qm-color-swatch">
        <input
          type="color"
          class="qm-color"
          style={{ opacity: alpha }}
          value={color}
          disabled={disabled}
          aria-label={t("颜色")}
          onInput={(e) => onChange(withAlpha((e.currentTarget as HTMLInputElement).value, alpha))}
        />
      </span>
      <NumberField
        store={store}
        label={t("透明度")}
        value={percent}
        text={String(percent)}
        disabled={disabled}
        testId={testId ? `${testId}-alpha` : undefined}
        onCommit={(value) => onChange(withAlpha(color, Math.min(100, Math.max(0, value)) / 100))}
      />
    </span>
  );
}
