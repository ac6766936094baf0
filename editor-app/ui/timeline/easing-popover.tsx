// The easing button and its panel: with a selected key that has a following key, the
// panel offers the presets and the curve editor. It opens left of and above the
// button (the engine keeps it inside the window) and closes when the key selection
// changes.

import { useEffect, useRef, useState } from "preact/hooks";
import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import { CurveEditor } from "./curve-editor";

const PRESETS = [
  ["linear", "线性"],
  ["easeIn", "缓入"],
  ["easeOut", "缓出"],
  ["easeInOut", "缓入缓出"],
  ["hold", "保持"],
] as const;

export function EasingButton({ store }: { store: EngineStore }) {
  store.revision.value;
  const easing = store.query("keyEasing");
  const button = useRef<HTMLButtonElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const keyId = easing.key ? `${easing.key.layerId}:${easing.key.prop}:${easing.key.time}` : "";
  const selectionId = store.selection.value.selectedKeys.map((k) => `${k.layerId}:${k.prop}:${k.time}`).join(",");

  // A new key selection closes the panel.
  useEffect(() => setPlace(null), [selectionId]);

  const open = () => {
    if (place) return setPlace(null);
    const box = button.current?.getBoundingClientRect();
    if (!box) return;
    setPlace(
      store.query("easingPanelPlace", {
        buttonRight: box.right,
        buttonTop: box.top,
        windowWidth: window.innerWidth,
        windowHeight: window.innerHeight,
      }),
    );
  };

  return (
    <>
      <button
        ref={button}
        class="tl-button"
        disabled={!easing.canEase}
        title={easing.key && !easing.canEase ? t("该关键帧没有下一帧，无法调整曲线。") : t("缓动曲线")}
        data-testid="easing-button"
        data-easing-key={keyId}
        onClick={open}
      >
        {t("缓动曲线")}
      </button>
      {place && easing.canEase && easing.curve ? (
        <div
          class="tl-easing"
          style={{ left: `${place.left}px`, top: `${place.top}px` }}
          role="group"
          aria-label={t("缓动预设")}
        >
          <div class="tl-easing-presets">
            {PRESETS.map(([id, label]) => (
              <button
                key={id}
                class="tl-button"
                data-preset={id}
                onClick={() => store.act("applyEasingPreset", { preset: id })}
              >
                {t(label)}
              </button>
            ))}
            <button class="tl-button" aria-label={t("关闭缓动曲线")} onClick={() => setPlace(null)}>
              ×
            </button>
          </div>
          <CurveEditor store={store} curve={easing.curve} />
        </div>
      ) : null}
    </>
  );
}
