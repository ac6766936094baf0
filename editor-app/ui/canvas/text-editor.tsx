// The in-place text editor: a double-click on a plain text layer opens a text field over it
// at the current frame; leaving the field commits the text (one undo step), Escape cancels.
// Keys typed into it, composed text included, never reach the canvas shortcuts. What is typed
// shows live in the text overlay (`textEditingText`), drawn as the canvas draws text.

import { signal } from "@preact/signals";
import { useEffect, useRef } from "preact/hooks";
import { createPortal } from "preact/compat";
import type { CanvasContext } from "./context";

export const textEditing = signal<number | null>(null);
/** The field's text while it differs from the layer's (null: the layer's own text). */
export const textEditingText = signal<string | null>(null);

export function TextEditor({ ctx }: { ctx: CanvasContext }) {
  const id = textEditing.value;
  const field = useRef<HTMLTextAreaElement>(null);
  const { store } = ctx;
  const info = id !== null ? store.query("textAtFrame", { id }) : null;
  useEffect(() => {
    if (id === null) return;
    if (!info) {
      textEditing.value = null;
      return;
    }
    textEditingText.value = null;
    store.act("beginInteraction", { kind: "textEdit" });
    field.current?.focus();
    field.current?.select();
    return () => {
      textEditingText.value = null;
      if (store.state.peek().interaction === "textEdit") store.act("endInteraction", {});
    };
  }, [id]);
  if (id === null || !info) return null;
  const geometry = store.query("selectedGeometry") as {
    combined: { bounds: { left: number; top: number; right: number; bottom: number } };
  } | null;
  const b = geometry?.combined.bounds;
  // The field lays its (see-through) text out in the layer's font, so that the caret and the
  // selection sit near the live preview's characters.
  const look = store.query("textOverlay", { previewId: id }).preview;
  const { width, height } = ctx.size();
  const scale = 1 / ctx.pixel();
  const close = (commit: boolean) => {
    const text = field.current?.value ?? info.text;
    textEditing.value = null;
    if (commit) store.act("setTextContent", { id, text });
  };
  const style = b
    ? {
        left: `${(b.left / width) * 100}%`,
        top: `${(b.top / height) * 100}%`,
        // The layer's box with room for a few more characters as the text grows.
        width: `${((b.right - b.left + 2 * info.size) / width) * 100}%`,
        height: `${((b.bottom - b.top) / height) * 100}%`,
        fontSize: `${info.size * scale}px`,
        lineHeight: `${info.lineHeight * scale}px`,
        ...(look
          ? {
              fontFamily: look.fontFamily,
              fontWeight: String(look.fontWeight),
              fontStyle: look.italic ? "italic" : "normal",
              letterSpacing: `${look.letterSpacing * scale}px`,
            }
          : {}),
        textAlign: info.justify === 2 ? "center" : info.justify === 1 ? "right" : "left",
      }
    : {};
  return createPortal(
    <textarea
      ref={field}
      class="canvas-text-editor"
      style={style}
      defaultValue={info.text}
      onBlur={() => close(true)}
      onInput={(e) => {
        textEditingText.value = (e.target as HTMLTextAreaElement).value;
      }}
      onKeyDown={(e) => {
        if (e.isComposing) return;
        if (e.key === "Escape") {
          e.preventDefault();
          textEditing.value = null;
        }
      }}
    />,
    ctx.stage.overlay,
  );
}
