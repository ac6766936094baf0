// The editor's keyboard shortcuts on the canvas. Keys are ignored inside text fields, while a
// modal dialog is open and while text is being composed; tool letters apply only without
// modifiers. Ctrl stands for Cmd on Apple keyboards.

import type { EngineStore } from "../../engine";
import type { CanvasController } from "./controller";
import { cropKey } from "./image-crop";
import { clampZoom } from "./view";
import type { Stage } from "../stage/stage";

const TOOL_KEYS: Record<string, string> = {
  V: "select",
  R: "rect",
  O: "ellipse",
  T: "text",
  G: "pen",
  B: "pencil",
  N: "node",
  H: "hand",
};

export function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  return !!el.closest("input, textarea, select, [contenteditable=''], [contenteditable='true']");
}

export class CanvasKeys {
  constructor(
    private readonly store: EngineStore,
    private readonly stage: Stage,
    private readonly controller: CanvasController,
  ) {}

  /** Handles a key press; true when it was a shortcut. */
  keydown(e: KeyboardEvent): boolean {
    if (e.isComposing || inTextField(e.target)) return false;
    const state = this.store.state.peek();
    if (state.modalOpen) return false;
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key.length === 1 ? e.key.toUpperCase() : e.key;
    const act = this.store.act.bind(this.store);
    if (cropKey(this.store, e)) return true;

    if (key === " " && !ctrl) {
      this.controller.spacePan = true;
      return true;
    }
    if (key === "Escape") return this.#escape();
    if (ctrl) {
      // A shape path or group selected: no layer copy, duplicate, group or cut.
      const sel = this.store.selection.peek();
      const inShape = sel.shapeGroup !== null || sel.shapePath !== null;
      if (inShape && ["C", "D", "G", "X"].includes(key)) return true;
      switch (key) {
        case "Z":
          this.controller.cancel();
          act(e.shiftKey ? "redo" : "undo", {});
          return true;
        case "Y":
          act("redo", {});
          return true;
        case "A":
          act("selectAll", {});
          return true;
        case "G":
          act(e.shiftKey ? "ungroupSelection" : "groupSelection", {});
          return true;
        case "D":
          if (e.shiftKey) act("splitSelected", {});
          else if (sel.selected !== null) act("duplicateLayer", { id: sel.selected });
          return true;
        default:
          if (key === "C" && e.shiftKey) {
            act("precomposeSelection", {});
            return true;
          }
          return false;
      }
    }
    if (e.altKey) return false;
    if (state.drawing) {
      if (key === "Enter") {
        act("finishDrawing", { closed: false });
        return true;
      }
      if (key === "Backspace" || key === "Delete") {
        act("penRemoveLast", {});
        return true;
      }
    }
    if (key in TOOL_KEYS) {
      const tool = TOOL_KEYS[key];
      if (state.drawing && tool !== "pen") {
        act("setNotice", { key: "请先完成或取消当前路径" });
        return true;
      }
      act("chooseTool", { tool: tool as "select" });
      if (tool === "pen" && !state.drawing) act("startDrawing", {});
      if (tool === "node") act("startNodeEditing", {});
      return true;
    }
    switch (key) {
      case "+":
      case "=":
        this.#zoomBy(1.2);
        return true;
      case "-":
        this.#zoomBy(1 / 1.2);
        return true;
      case "0":
        act("setView", { zoom: this.stage.zoom, panX: 0, panY: 0, fitted: true });
        return true;
      case "1":
        act("setView", { zoom: 100, panX: 0, panY: 0, fitted: false });
        return true;
      case "Delete":
      case "Backspace":
        if (this.store.selection.peek().selectedKeys.length > 0) act("deleteKey", {});
        else act("deleteSelected", {});
        return true;
      case "ArrowLeft":
      case "ArrowRight":
      case "ArrowUp":
      case "ArrowDown":
        return this.#arrow(key, e.shiftKey);
      default:
        return false;
    }
  }

  keyup(e: KeyboardEvent): void {
    if (e.key === " ") this.controller.spacePan = false;
  }

  #escape(): boolean {
    const act = this.store.act.bind(this.store);
    if (this.controller.cancel()) return true;
    const state = this.store.state.peek();
    if (state.interaction === "drag") {
      act("cancelInteraction", {});
      return true;
    }
    if (state.drawing) {
      act("cancelDrawing", {});
      return true;
    }
    if (state.interaction === "maskDrag") {
      act("cancelMask", {});
      return true;
    }
    const sel = this.store.selection.peek();
    if (sel.shapeGroup !== null || sel.shapePath !== null) {
      act("setSelection", { ids: sel.selectedIds });
      return true;
    }
    if (sel.groupPath.length > 0) {
      act("leaveGroup", {});
      return true;
    }
    act("setSelection", { ids: [] });
    if (state.tool === "node" || state.tool.startsWith("pen")) act("chooseTool", { tool: "select" });
    return true;
  }

  #arrow(key: string, shift: boolean): boolean {
    const act = this.store.act.bind(this.store);
    const sel = this.store.selection.peek();
    const later = key === "ArrowRight" || key === "ArrowUp";
    if (sel.selectedKeys.length > 0) {
      act("moveSelectedKeys", { delta: later ? 1 : -1 });
      return true;
    }
    const step = shift ? 10 : 1;
    const d = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[key] ?? [
      0, 0,
    ];
    act("nudgeSelection", { delta: { x: d[0], y: d[1] } });
    return true;
  }

  #zoomBy(factor: number): void {
    const s = this.store.state.peek();
    const zoom = this.stage.zoom;
    const next = clampZoom(zoom * factor);
    // About the stage centre: the pan scales with the zoom.
    const k = next / zoom;
    const panX = s.fitted ? 0 : s.pan.x;
    const panY = s.fitted ? 0 : s.pan.y;
    this.store.act("setView", { zoom: next, panX: panX * k, panY: panY * k, fitted: false });
  }
}
