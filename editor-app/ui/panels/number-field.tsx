// A number field: shows the value to three decimals (the engine writes the text);
// on Enter or leaving, the engine's rule decides whether the typed text commits (a
// finite number different from the value when editing began). Escape puts the value
// back and leaves without a commit. Dragging the label scrubs the value, one undo step a drag. While the
// user is not typing, a new value (an agent's edit, an undo) shows at once.

import { useContext, useEffect, useRef, useState } from "preact/hooks";
import type { EngineStore } from "../../engine";
import { COMMIT_ON_SAVE } from "../timeline/commit-fields";
import { SlotPreviewContext, type SlotKind } from "./slot-previews";

export interface NumberFieldProps {
  store: EngineStore;
  label: string;
  value: number | null;
  text: string;
  onCommit(value: number): void;
  disabled?: boolean;
  /** Scrub step per pixel of label drag. */
  step?: number;
  testId?: string;
  /** An extra class for the label, to line it up with row labels. */
  labelClass?: string;
  /** What a label scrub of this field changes, when it can preview through renderer slots. */
  preview?: SlotKind;
}

export function NumberField({
  store,
  label,
  value,
  text,
  onCommit,
  disabled,
  step = 1,
  testId,
  labelClass,
  preview,
}: NumberFieldProps) {
  const previews = useContext(SlotPreviewContext);
  const input = useRef<HTMLInputElement>(null);
  const [draft, setDraft] = useState(text);
  const typing = useRef(false);
  const start = useRef({ text, value: value ?? 0 });
  const escaped = useRef(false);

  // Values from elsewhere show unless the user is typing in this field.
  useEffect(() => {
    if (!typing.current) setDraft(text);
  }, [text]);

  const begin = () => {
    start.current = { text, value: value ?? 0 };
    escaped.current = false;
  };
  const commit = () => {
    const typed = input.current?.value ?? draft;
    typing.current = false;
    const rule = store.query("numberField", { typed, startText: start.current.text, start: start.current.value });
    if (rule.commit && rule.value !== null) onCommit(rule.value);
    setDraft(text);
    start.current = { text, value: value ?? 0 };
  };

  const onKeyDown = (event: KeyboardEvent) => {
    event.stopPropagation(); // typing is not a timeline or canvas shortcut
    if (event.key === "Enter") {
      commit();
      begin();
    } else if (event.key === "Escape") {
      escaped.current = true;
      typing.current = false;
      setDraft(start.current.text);
      if (input.current) input.current.value = start.current.text;
      input.current?.blur();
    }
  };
  const onBlur = () => {
    if (escaped.current) {
      escaped.current = false;
      typing.current = false;
      setDraft(text);
      return;
    }
    commit();
  };

  // Dragging the label scrubs: one commit per move inside one drag interaction, so the
  // whole drag is one undo step (however long it pauses) and Escape puts the value back.
  const onLabelDown = (event: PointerEvent) => {
    if (disabled || event.button !== 0 || value === null) return;
    event.preventDefault();
    const x0 = event.clientX;
    const from = value;
    let last = value;
    let dragging = false;
    let slotted = false;
    const target = event.currentTarget as HTMLElement;
    target.setPointerCapture(event.pointerId);
    const move = (e: PointerEvent) => {
      const next = from + Math.round(e.clientX - x0) * step;
      if (!Number.isFinite(next) || next === last) return;
      if (!dragging) {
        dragging = true;
        store.act("beginInteraction", { kind: "drag" });
        if (preview && previews) slotted = previews.beginSlots(store.selection.peek().selectedIds, preview);
      }
      // An undo during the drag ended it in the engine: nothing more to apply.
      if (store.state.peek().interaction !== "drag") return finish(false);
      last = next;
      onCommit(next);
      if (slotted) previews?.updateSlots();
    };
    const keydown = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      finish(true);
    };
    const finish = (cancelled: boolean) => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", up);
      target.removeEventListener("pointercancel", cancel);
      window.removeEventListener("keydown", keydown, true);
      if (target.hasPointerCapture(event.pointerId)) target.releasePointerCapture(event.pointerId);
      if (dragging && store.state.peek().interaction === "drag")
        store.act(cancelled ? "cancelInteraction" : "endInteraction", {});
      if (slotted) previews?.endSlots();
      slotted = false;
    };
    const up = () => finish(false);
    const cancel = () => finish(true);
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", up);
    target.addEventListener("pointercancel", cancel);
    window.addEventListener("keydown", keydown, true);
  };

  return (
    <label class="qm-number">
      <span class={labelClass ? `qm-number-label ${labelClass}` : "qm-number-label"} onPointerDown={onLabelDown}>
        {label}
      </span>
      <input
        ref={input}
        type="text"
        inputMode="decimal"
        value={draft}
        disabled={disabled}
        data-testid={testId}
        {...{ [COMMIT_ON_SAVE]: "" }}
        onFocus={begin}
        onInput={(e) => {
          typing.current = true;
          setDraft((e.currentTarget as HTMLInputElement).value);
        }}
        onKeyDown={onKeyDown}
        onBlur={onBlur}
      />
    </label>
  );
}
