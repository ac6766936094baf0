// The key marquee: a press on empty key-track space draws a box; after 3 pixels the keys
// whose centres lie in it are selected (added to the previous selection with Shift, Cmd
// or Ctrl). Which rows and which part of the track the box covers is measured here; the
// engine picks the keys. A press released in place sets the playhead there and clears
// the key selection unless additive.

import type { EngineStore } from "../../engine";
import { commitPendingField } from "./commit-fields";
import { innerWidth, NAME_WIDTH, ROW_HEIGHT, RULER_HEIGHT, TRACK_INSET } from "./layout";

const THRESHOLD = 3;

export function startMarquee(store: EngineStore, press: PointerEvent, trackWidth: number): void {
  const track = press.currentTarget as HTMLElement;
  const content = track.closest(".tl-content") as HTMLElement | null;
  if (!content) return;
  const additive = press.shiftKey || press.metaKey || press.ctrlKey;
  const base = store.selection.value.selectedKeys;
  const origin = content.getBoundingClientRect();
  const inner = innerWidth(trackWidth);
  const at = (e: PointerEvent) => ({ x: e.clientX - origin.left, y: e.clientY - origin.top });
  const start = at(press);
  let box: HTMLDivElement | null = null;
  let frame = 0;
  let last: PointerEvent | null = null;

  const apply = (e: PointerEvent) => {
    const p = at(e);
    const left = Math.min(start.x, p.x);
    const top = Math.min(start.y, p.y);
    if (!box) {
      box = document.createElement("div");
      box.className = "tl-marquee";
      content.appendChild(box);
    }
    Object.assign(box.style, {
      left: `${left}px`,
      top: `${top}px`,
      width: `${Math.abs(p.x - start.x)}px`,
      height: `${Math.abs(p.y - start.y)}px`,
    });
    const row = (y: number) => Math.max(0, Math.floor((y - RULER_HEIGHT) / ROW_HEIGHT));
    const fraction = (x: number) => (x - NAME_WIDTH - TRACK_INSET) / inner;
    store.act("selectKeysInBox", {
      firstRow: row(top),
      lastRow: row(Math.max(start.y, p.y)),
      from: fraction(left),
      to: fraction(Math.max(start.x, p.x)),
      additive,
      base: base.filter((k) => k.time !== null) as { layerId: number; prop: string; time: number }[],
    });
  };
  const onMove = (e: PointerEvent) => {
    if (!box && Math.hypot(e.clientX - press.clientX, e.clientY - press.clientY) < THRESHOLD) return;
    last = e;
    if (!frame)
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (last) apply(last);
      });
  };
  const onUp = (e: PointerEvent) => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", onUp);
    if (frame) cancelAnimationFrame(frame);
    if (box) {
      apply(e);
      box.remove();
      return;
    }
    commitPendingField();
    const left = track.getBoundingClientRect().left + TRACK_INSET;
    store.act("scrubTimeline", { x: e.clientX, left, width: inner });
    if (!additive) store.act("setSelectedKeys", { keys: [] });
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", onUp);
}
