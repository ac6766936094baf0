// What the canvas's gestures share: the store, the stage, the mapping from the pointer into
// canvas units, and the transient marks the overlay draws while a gesture runs.

import { signal } from "@preact/signals";
import type { EngineStore } from "../../engine";
import type { Stage } from "../stage/stage";
import { toCanvas, type ScreenPoint } from "./view";

export type Point = ScreenPoint;

export interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Marks the overlay shows for the gesture in progress (canvas units). */
export class OverlayMarks {
  readonly guides = signal<{ x?: number; y?: number }>({});
  readonly marquee = signal<Bounds | null>(null);
  readonly drawBox = signal<{ kind: string; box: Bounds } | null>(null);
  readonly pencil = signal<Point[]>([]);
  /** Where the pointer is while the pen draws (the rubber band from the last node). */
  readonly penPointer = signal<Point | null>(null);

  clear(): void {
    this.guides.value = {};
    this.marquee.value = null;
    this.drawBox.value = null;
    this.pencil.value = [];
  }
}

/** One pointer gesture from press to release. */
export interface Gesture {
  move(e: PointerEvent): void;
  up(e: PointerEvent): void;
  /** Escape, undo, blur or a hidden page: the gesture is abandoned. */
  cancel(): void;
}

export class CanvasContext {
  readonly marks = new OverlayMarks();
  constructor(
    readonly store: EngineStore,
    readonly stage: Stage,
  ) {}

  /** The canvas size in units. */
  size(): { width: number; height: number } {
    const state = this.store.state.peek();
    return { width: Number(state.width) || 1, height: Number(state.height) || 1 };
  }

  /** A pointer position in canvas units. */
  point(e: { clientX: number; clientY: number }): Point {
    const { width, height } = this.size();
    return toCanvas({ x: e.clientX, y: e.clientY }, this.stage.overlay.getBoundingClientRect(), width, height);
  }

  /** One screen pixel in canvas units. */
  pixel(): number {
    const box = this.stage.overlay.getBoundingClientRect();
    return box.width > 0 ? this.size().width / box.width : 1;
  }
}

/** Movement in screen pixels before a press becomes a drag. */
export const DRAG_THRESHOLD = 3;

export function movedEnough(
  start: { clientX: number; clientY: number },
  e: { clientX: number; clientY: number },
): boolean {
  return Math.abs(e.clientX - start.clientX) >= DRAG_THRESHOLD || Math.abs(e.clientY - start.clientY) >= DRAG_THRESHOLD;
}

export function additiveKey(e: { shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): boolean {
  return e.shiftKey || e.ctrlKey || e.metaKey;
}
