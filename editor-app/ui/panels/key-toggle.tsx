// The keyframe toggle beside an animatable control: filled when a key exists at the
// current frame; pressing it adds or removes that key.

import { t } from "../../i18n/catalogue";

export function KeyToggle({
  keyed,
  animated,
  onToggle,
  disabled,
  testId,
}: {
  keyed: boolean;
  animated: boolean;
  onToggle(): void;
  disabled?: boolean;
  testId?: string;
}) {
  const label = keyed ? t("删除当前帧关键帧") : t("在当前帧添加关键帧");
  return (
    <button
      class={`qm-key-toggle${keyed ? " is-keyed" : ""}${animated ? " is-animated" : ""}`}
      title={label}
      aria-label={label}
      aria-pressed={keyed}
      disabled={disabled}
      data-testid={testId}
      onClick={onToggle}
    >
      ◆
    </button>
  );
}
