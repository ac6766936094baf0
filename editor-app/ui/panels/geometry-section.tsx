// The geometry of an editable shape layer: a rectangle's or ellipse's width and height
// (two decimals) and a rectangle's corner radius; a star's or polygon's points and radii.
// The engine applies each control's clamp; each has its keyframe toggle.

import type { EngineStore } from "../../engine";
import type { GeometryControl, GeometryPanel } from "../../engine/views";
import { t } from "../../i18n/catalogue";
import { KeyToggle } from "./key-toggle";
import { NumberField } from "./number-field";

type Field = "width" | "height" | "radius" | "points" | "outer" | "inner";

const LABELS: Record<Field, string> = {
  width: "宽度",
  height: "高度",
  radius: "圆角半径",
  points: "点数",
  outer: "外半径",
  inner: "内半径",
};

export function GeometrySection({
  store,
  geometry,
  locked,
}: {
  store: EngineStore;
  geometry: GeometryPanel;
  locked: boolean;
}) {
  const fields = (["width", "height", "radius", "points", "outer", "inner"] as const).filter((f) => geometry[f]);
  if (fields.length === 0) return null;
  const row = (field: Field, control: GeometryControl, toggle: boolean) => (
    <div class="qm-row" key={field}>
      <NumberField
        store={store}
        label={t(LABELS[field])}
        value={control.value}
        text={control.text}
        disabled={locked}
        step={field === "points" ? 1 : 0.5}
        testId={`geometry-${field}`}
        onCommit={(value) => store.act("setShapeGeometry", { field, value })}
      />
      {toggle ? (
        <KeyToggle
          keyed={control.keyed}
          animated={control.animated}
          disabled={locked}
          onToggle={() => store.act("togglePropertyKey", { path: control.path })}
        />
      ) : null}
    </div>
  );
  return (
    <section class="qm-section" aria-label={t("尺寸")}>
      <h3>{t("尺寸")}</h3>
      {/* Width and height share one property (and one key toggle, on the height row). */}
      {fields.map((f) => row(f, geometry[f]!, f !== "width"))}
    </section>
  );
}
