// The track matte controls: the source ("None" and the layers that may be a source; a
// source that names no layer shows as a disabled "Missing layer" entry) and the mode
// (disabled without a matte). Choosing a source keeps the mode, or uses an alpha matte
// when there was none; "None" removes the matte.

import { memo } from "preact/compat";
import { useMemo } from "preact/hooks";
import type { EngineStore, QueryResult } from "../../engine";
import type { PropertyPanelView } from "../../engine/views";
import { t } from "../../i18n/catalogue";

type Matte = NonNullable<PropertyPanelView["layer"]>["matte"];

const MODES = [
  [1, "Alpha 遮罩"],
  [2, "Alpha 反转"],
  [3, "亮度遮罩"],
  [4, "亮度反转"],
] as const;

type Candidates = QueryResult<"matteCandidates">;

// One option per layer of the composition: re-drawn only when that list changes, not at
// every step of a drag elsewhere.
const SourceOptions = memo(function SourceOptions({
  candidates,
  unnamed,
}: {
  candidates: Candidates;
  unnamed: string;
}) {
  return (
    <>
      {candidates.map((c) => (
        <option key={c.id} value={String(c.id)}>
          {c.name || unnamed}
        </option>
      ))}
    </>
  );
});

export function MatteSection({ store, matte, locked }: { store: EngineStore; matte: Matte; locked: boolean }) {
  const source = matte.source ?? (matte.missing !== null ? `missing` : "");
  // The list grows with the composition: asked for only when its key moves.
  const candidates = useMemo(() => store.query("matteCandidates"), [store, matte.candidatesKey]);
  const chooseSource = (value: string) => {
    if (value === "") store.act("setLayerMatte", { mode: 0 });
    else store.act("setLayerMatte", { mode: matte.mode || 1, source: Number(value) });
  };
  return (
    <section class="qm-section" aria-label={t("轨道遮罩")}>
      <h3>{t("轨道遮罩")}</h3>
      <label class="qm-text-field">
        <span>{t("来源")}</span>
        <select
          value={String(source)}
          disabled={locked}
          data-testid="matte-source"
          onChange={(e) => chooseSource((e.currentTarget as HTMLSelectElement).value)}
        >
          <option value="">{t("无")}</option>
          {matte.missing !== null ? (
            <option value="missing" disabled>
              {t("缺失的图层 {0}", matte.missing)}
            </option>
          ) : null}
          <SourceOptions candidates={candidates} unnamed={t("未命名图层")} />
        </select>
      </label>
      <label class="qm-text-field">
        <span>{t("模式")}</span>
        <select
          value={String(matte.mode)}
          disabled={locked || matte.mode === 0}
          onChange={(e) =>
            store.act("setLayerMatte", {
              mode: Number((e.currentTarget as HTMLSelectElement).value),
              ...(matte.source !== null ? { source: matte.source } : {}),
            })
          }
        >
          {matte.mode === 0 ? <option value="0">{t("无")}</option> : null}
          {MODES.map(([mode, label]) => (
            <option key={mode} value={String(mode)}>
              {t(label)}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}
