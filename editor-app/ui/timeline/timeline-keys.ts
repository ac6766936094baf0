// The timeline's keyboard table, for key presses while the timeline has focus
// (outside text fields, menus, dialogs and text composition). Every command is an
// engine action; this file only maps keys to them. Letters are read from the
// physical key when Alt is held, because Alt changes the character on many layouts.

import type { EngineStore } from "../../engine";

type TransformKey = "a" | "p" | "s" | "r" | "o";
const TRACK_LETTERS: Record<string, TransformKey> = { a: "a", p: "p", s: "s", r: "r", t: "o" };
const FILTER_LETTERS: Record<string, "animated" | "effects" | "mask"> = { u: "animated", e: "effects", m: "mask" };

/** The letter of a key press: from the physical key with Alt, else the character. */
export function letterOf(event: KeyboardEvent): string {
  if (event.altKey && /^Key[A-Z]$/.test(event.code)) return event.code.slice(3).toLowerCase();
  return event.key.length === 1 ? event.key.toLowerCase() : "";
}

/** Whether the key press is for the timeline at all (not typing, not composing). */
export function timelineOwnsKey(event: KeyboardEvent): boolean {
  if (event.isComposing) return false;
  const target = event.target as HTMLElement | null;
  if (!target) return true;
  if (
    target.closest(
      "input, textarea, select, [contenteditable=''], [contenteditable='true'], [role='menu'], [role='dialog']",
    )
  )
    return false;
  return true;
}

const STEPPING = new Set(["ArrowLeft", "ArrowRight", "PageUp", "PageDown"]);

/** Runs the command of a key press; true when the press was the timeline's. */
export function handleTimelineKey(store: EngineStore, event: KeyboardEvent, baseWidth: number): boolean {
  if (!timelineOwnsKey(event)) return false;
  // A held key repeats only the stepping commands.
  if (event.repeat && !STEPPING.has(event.key)) return false;
  const state = store.state.value;
  const selection = store.selection.value;
  const step = event.shiftKey ? 10 : 1;
  const mod = event.metaKey || event.ctrlKey;
  const seekBy = (frames: number) => store.act("seekTimelineFrame", { frame: state.playheadFrame + frames });
  const ids = selection.selectedIds;

  switch (event.key) {
    case " ":
      store.act("setPlaying", { playing: !state.playing });
      return true;
    case "ArrowLeft":
    case "ArrowRight": {
      const dir = event.key === "ArrowLeft" ? -1 : 1;
      if (event.altKey) store.act("moveSelectedKeys", { delta: dir * step });
      else if (mod || selection.selectedKeys.length === 0) seekBy(dir * step);
      else return false;
      return true;
    }
    case "PageUp":
    case "PageDown": {
      const dir = event.key === "PageUp" ? -1 : 1;
      if (event.altKey) store.act("nudgeLayerTiming", { delta: dir * step });
      else seekBy(dir * step);
      return true;
    }
    case "Home":
      store.act("seekTimelineFrame", { frame: 0 });
      return true;
    case "End":
      store.act("seekTimelineFrame", { frame: state.duration - 1 });
      return true;
    case "Delete":
    case "Backspace":
      if (selection.selectedKeys.length === 0) return false;
      store.act("deleteKey", {});
      return true;
    case "F9":
      if (mod && event.shiftKey) store.act("easeTimelineKeys", { side: "out" });
      else if (event.shiftKey) store.act("easeTimelineKeys", { side: "in" });
      else store.act("easeTimelineKeys", { side: "both" });
      return true;
    case "+":
    case "=":
      store.act("zoomTimeline", { zoom: state.timelineZoom * 2, baseWidth });
      return true;
    case "-":
      store.act("zoomTimeline", { zoom: state.timelineZoom / 2, baseWidth });
      return true;
    case "[":
    case "]":
      store.act("placeLayersAtPlayhead", { edge: event.key === "[" ? "start" : "end", trim: event.altKey });
      return true;
  }
  if (mod) return false;
  const letter = letterOf(event);
  if (event.code === "BracketLeft" || event.code === "BracketRight") {
    // Alt + [ or ] types another character on some layouts.
    store.act("placeLayersAtPlayhead", { edge: event.code === "BracketLeft" ? "start" : "end", trim: event.altKey });
    return true;
  }
  switch (letter) {
    case "j":
    case "k":
      store.act("stepTimelineKey", { forward: letter === "k", selectedOnly: event.shiftKey });
      return true;
    case "i":
      store.act("jumpToLayerEdge", { edge: "in" });
      return true;
    case "o":
      store.act("jumpToLayerEdge", { edge: "out" });
      return true;
  }
  const track = TRACK_LETTERS[letter];
  if (track) {
    for (const id of ids)
      store.act("setTimelineExpansion", { id, expanded: true, filters: [track], add: event.shiftKey });
    if (event.altKey) store.act("toggleTimelineTransformKeys", { key: track });
    return true;
  }
  const filter = FILTER_LETTERS[letter];
  if (filter && !event.altKey) {
    for (const id of ids)
      store.act("setTimelineExpansion", { id, expanded: true, filters: [filter], add: event.shiftKey });
    return true;
  }
  return false;
}
