// The text the renderer cannot draw faithfully (the engine hides it in the renderer's scene),
// drawn above the renderer's canvas and under the selection marks; and the live text of the
// in-place editor drawn the same way on top of the editor's field (class `text-preview`, which
// preview captures draw too).

import { createPortal } from "preact/compat";
import type { TextOverlayItem } from "../../engine/views";
import type { CanvasContext } from "./context";
import { textEditing, textEditingText } from "./text-editor";
import { textOverlayMarkup } from "./text-overlay-markup";
import "./text-overlay.css";

interface OverlayAnswer {
  items: TextOverlayItem[];
  preview: TextOverlayItem | null;
}

function overlayAnswer(ctx: CanvasContext, editing: number | null, text: string | null): OverlayAnswer {
  try {
    const input =
      editing === null ? {} : text === null ? { previewId: editing } : { previewId: editing, previewText: text };
    return ctx.store.query("textOverlay", input);
  } catch {
    // No document, or the edited layer has just gone: nothing to draw.
    return { items: [], preview: null };
  }
}

export function TextOverlay({ ctx }: { ctx: CanvasContext }) {
  // Read for the subscription: every state change (the frame included) may move the text.
  ctx.store.state.value;
  const editing = textEditing.value;
  const answer = overlayAnswer(ctx, editing, textEditingText.value);
  const { width, height } = ctx.size();
  const viewBox = `0 0 ${width} ${height}`;
  return createPortal(
    <>
      <svg
        class="text-overlay"
        viewBox={viewBox}
        preserveAspectRatio="none"
        data-testid="text-overlay"
        dangerouslySetInnerHTML={{ __html: textOverlayMarkup(answer.items, "stage-text") }}
      />
      {answer.preview ? (
        <svg
          class="text-overlay text-preview"
          viewBox={viewBox}
          preserveAspectRatio="none"
          data-testid="text-preview"
          dangerouslySetInnerHTML={{ __html: textOverlayMarkup([answer.preview], "stage-preview") }}
        />
      ) : null}
    </>,
    ctx.stage.overlay,
  );
}
