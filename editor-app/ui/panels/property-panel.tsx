// The property panel beside the canvas: the primary layer's sections at the current
// frame, or the project settings without a selection.

import type { EngineStore } from "../../engine";
import { ProjectSection } from "./project-section";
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
      </div>
    );
  return (
    <div class="qm-panel" data-layer={layer.id}>
      <div class="qm-panel-title">{layer.name}</div>
      <TransformSection store={store} layer={layer} />
      <TimingSection store={store} layer={layer} />
    </div>
  );
}
