// The property panel beside the canvas: the primary layer's sections at the current
// frame, or the project settings without a selection.

import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import { AppearanceSection } from "./appearance-section";
import { EffectsSection } from "./effects-section";
import { ExportSection } from "./export-section";
import { GeometrySection } from "./geometry-section";
import { MasksSection } from "./masks-section";
import { MatteSection } from "./matte-section";
import { startImageCrop } from "../canvas/image-crop";
import { AssetPaintsSection, PrecompSection } from "./precomp-section";
import { ProjectSection } from "./project-section";
import { ShapeEffectsSection } from "./shape-effects-section";
import { TextSection } from "./text-section";
import { TimingSection } from "./timing-section";
import { TransformSection } from "./transform-section";
import "./panels.css";

export function PropertyPanel({ store }: { store: EngineStore }) {
  store.revision.value;
  const panel = store.query("propertyPanel");
  const layer = panel.layer;
  if (!layer)
    return (
      <div class="qm-panel">
        <ProjectSection store={store} project={panel.project} />
        <ExportSection store={store} />
      </div>
    );
  return (
    <div class="qm-panel" data-layer={layer.id}>
      <div class="qm-panel-title">{layer.name}</div>
      <TransformSection store={store} layer={layer} />
      {layer.appearance ? (
        <AppearanceSection store={store} appearance={layer.appearance} locked={layer.locked} />
      ) : null}
      {layer.geometry ? <GeometrySection store={store} geometry={layer.geometry} locked={layer.locked} /> : null}
      {layer.shapeEffects ? (
        <ShapeEffectsSection store={store} effects={layer.shapeEffects} locked={layer.locked} />
      ) : null}
      {layer.text ? <TextSection store={store} text={layer.text} locked={layer.locked} /> : null}
      {layer.precomp ? <PrecompSection store={store} precomp={layer.precomp} locked={layer.locked} /> : null}
      {layer.precomp?.assetPaints ? (
        <AssetPaintsSection store={store} paints={layer.precomp.assetPaints} locked={layer.locked} />
      ) : null}
      {layer.type === 2 ? (
        <section class="qm-section" aria-label={t("裁切")}>
          <button
            class="tl-button"
            disabled={layer.locked}
            data-testid="image-crop"
            onClick={() => startImageCrop(store)}
          >
            {t("裁切")}
          </button>
        </section>
      ) : null}
      {layer.effects ? <EffectsSection store={store} effects={layer.effects} locked={layer.locked} /> : null}
      {layer.masks ? <MasksSection store={store} masks={layer.masks} locked={layer.locked} /> : null}
      <MatteSection store={store} matte={layer.matte} locked={layer.locked} />
      <TimingSection store={store} layer={layer} />
      <ExportSection store={store} />
    </div>
  );
}
