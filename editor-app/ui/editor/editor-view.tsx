// The editor's screen: the canvas in the middle, the property panels on the right and the
// timeline below. Each region is its own component over the engine store; this file only
// lays them out.

import type { ComponentChildren } from "preact";
import type { EngineStore } from "../../engine";
import type { Stage } from "../stage/stage";
import { CanvasView } from "../canvas/canvas-view";
import { PropertyPanel } from "../panels/property-panel";
import { SlotPreviewContext } from "../panels/slot-previews";
import { Timeline } from "../timeline/timeline";
import "./editor-view.css";

export interface EditorViewProps {
  store: EngineStore;
  stage: Stage;
  /** Controls the workspace adds to the editor's bar (cloud save, ...). */
  actions?: ComponentChildren;
  /** Ctrl+S: the workspace's save (pending drafts written first). */
  onSave?: () => Promise<unknown>;
}

export function EditorView({ store, stage, actions, onSave }: EditorViewProps) {
  return (
    <div class="editor-view">
      {actions ? <div class="editor-actions">{actions}</div> : null}
      <main class="editor-canvas" aria-label="Canvas">
        <CanvasView store={store} stage={stage} onSave={onSave} />
      </main>
      <aside class="editor-panels" aria-label="Properties">
        <SlotPreviewContext.Provider value={stage}>
          <PropertyPanel store={store} />
        </SlotPreviewContext.Provider>
      </aside>
      <section class="editor-timeline" aria-label="Timeline">
        <Timeline store={store} />
      </section>
    </div>
  );
}
