// A value scrubbed in a panel previews through the stage's renderer slots, as canvas drags
// do: the scene is loaded once when the scrub starts and each step sets a few slot values,
// so a large document is not reloaded for every pixel the pointer moves.

import { createContext } from "preact";
import { useContext, useEffect, useRef } from "preact/hooks";
import type { EngineStore } from "../../engine";
import type { SlotKind, SlotPreviews } from "../stage/stage";

export type { SlotKind };

/** The stage's slot previews, where the panels sit beside a stage. */
export const SlotPreviewContext = createContext<SlotPreviews | null>(null);

/** A pause in a stream of changes this long (ms) ends its preview. */
const STREAM_PAUSE = 400;

/**
 * For a value that changes in a stream of input events with no end of its own (the native
 * colour picker): `step(apply)` applies one change, the first starting a slot preview of
 * `kind` on the selection. The input's change event (the picker closing) or a pause ends it.
 * `input` is the element's ref.
 */
export function useStreamedPreview(store: EngineStore, kind: SlotKind) {
  const previews = useContext(SlotPreviewContext);
  const input = useRef<HTMLInputElement>(null);
  const open = useRef<{ timer: ReturnType<typeof setTimeout> | null } | null>(null);
  const end = useRef(() => {
    const current = open.current;
    if (!current) return;
    open.current = null;
    if (current.timer !== null) clearTimeout(current.timer);
    previews?.endSlots();
  }).current;
  // A native listener: the page's JSX turns an input's onChange into onInput.
  useEffect(() => {
    const element = input.current;
    element?.addEventListener("change", end);
    return () => {
      element?.removeEventListener("change", end);
      end();
    };
  }, []);
  const step = (apply: () => void) => {
    if (!open.current && previews?.beginSlots(store.selection.peek().selectedIds, kind)) open.current = { timer: null };
    apply();
    const current = open.current;
    if (!current) return;
    previews?.updateSlots();
    if (current.timer !== null) clearTimeout(current.timer);
    current.timer = setTimeout(end, STREAM_PAUSE);
  };
  return { step, input };
}
