// A gradient fill's or stroke's controls: each stop's position and its colour with alpha,
// and the start and end points. The engine reads the gradient whole, applies the edit and
// writes it back, keeping the stops in order.

import type { EngineStore } from "../../engine";
import type { GradientControls as Gradient } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { ColorField } from "./color-field";
import { NumberField } from "./number-field";

export function GradientControls({
  store,
  paint,
  gradient,
  locked,
}: {
  store: EngineStore;
  paint: "fill" | "stroke";
  gradient: Gradient;
  locked: boolean;
}) {
  const edit = (input: Record<string, unknown>) => store.act("setShapeGradient", { paint, ...input } as never);
  const point = (which: "start" | "end", axis: 0 | 1) => {
    const p = gradient[which];
    const label = t(`${which === "start" ? "起点" : "终点"} ${axis === 0 ? "X" : "Y"}`);
    return (
      <NumberField
        store={store}
        label={label}
        value={p[axis]}
        text={String(Math.round(p[axis] * 1000) / 1000)}
        disabled={locked}
        testId={`${paint}-gradient-${which}-${axis === 0 ? "x" : "y"}`}
        onCommit={(value) => {
          const next: [number, number] = [p[0], p[1]];
          next[axis] = value;
          edit({ field: which, point: next });
        }}
      />
    );
  };
  return (
    <div class="qm-gradient" data-testid={`${paint}-gradient`}>
      {gradient.stops.map((stop, i) => (
        <div class="qm-font-row" key={i}>
          <span class="qm-row-label">{t("色标 {0}", String(i + 1))}</span>
          <NumberField
            store={store}
            label={t("色标位置")}
            value={stop.position.value}
            text={stop.position.text}
            disabled={locked}
            step={0.1}
            testId={`${paint}-stop-${i}-position`}
            onCommit={(value) => edit({ field: "stopPosition", stop: i, value })}
          />
          <ColorField
            store={store}
            color={stop.color}
            alpha={stop.alpha}
            disabled={locked}
            testId={`${paint}-stop-${i}-color`}
            onChange={(hex) => edit({ field: "stopColor", stop: i, color: hex })}
          />
        </div>
      ))}
      <div class="qm-font-row">
        {point("start", 0)}
        {point("start", 1)}
      </div>
      <div class="qm-font-row">
        {point("end", 0)}
        {point("end", 1)}
      </div>
    </div>
  );
}
