// The canvas's context menus: on a layer, the layer menu with every layer under the pointer;
// on empty canvas, the canvas menu. Menus open at the pointer, kept inside the window.

import { signal } from "@preact/signals";
import { useEffect } from "preact/hooks";
import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";
import { shortcutLabel } from "./shortcut-label";
import "./context-menu.css";

export interface MenuRequest {
  x: number;
  y: number;
  /** Layers under the pointer, topmost first; empty for the canvas menu. */
  hits: number[];
}

export const menuRequest = signal<MenuRequest | null>(null);

/** Where a menu opens: 4 pixels inside the window, and room for its height below. */
export function menuPosition(
  req: MenuRequest,
  window: { width: number; height: number },
): { left: number; top: number } {
  const room = req.hits.length === 0 ? 160 : 390;
  const left = Math.max(4, Math.min(req.x, window.width - 168));
  const top = Math.max(4, Math.min(req.y, window.height - room));
  return { left, top };
}

interface Item {
  label: string;
  shortcut?: string;
  run: () => void;
  disabled?: boolean;
}

function layerItems(store: EngineStore): Item[] {
  const sel = store.selection.peek();
  const id = sel.selected;
  const act = store.act.bind(store);
  if (id === null) return [];
  return [
    { label: t("创建副本"), shortcut: shortcutLabel("mod+D"), run: () => act("duplicateLayer", { id }) },
    { label: t("复制"), shortcut: shortcutLabel("mod+C"), run: () => act("copyLayer", { id }) },
    {
      label: t("粘贴"),
      shortcut: shortcutLabel("mod+V"),
      run: () => act("pasteLayer", {}),
      disabled: store.state.peek().layerClipboard === 0,
    },
    { label: t("打组"), shortcut: shortcutLabel("mod+G"), run: () => act("groupSelection", {}) },
    { label: t("解散组"), shortcut: shortcutLabel("mod+shift+G"), run: () => act("ungroupSelection", {}) },
    { label: t("预合成"), shortcut: shortcutLabel("mod+shift+C"), run: () => act("precomposeSelection", {}) },
    { label: t("拆分图层"), shortcut: shortcutLabel("mod+shift+D"), run: () => act("splitSelected", {}) },
    { label: t("上层"), run: () => act("moveLayer", { id, step: -1 }) },
    { label: t("下层"), run: () => act("moveLayer", { id, step: 1 }) },
    { label: t("隐藏"), run: () => act("toggleLayerVisibility", { id }) },
    { label: t("锁定图层"), run: () => act("toggleLayerLock", { id }) },
    { label: t("删除图层"), shortcut: "Delete", run: () => act("deleteSelected", {}) },
  ];
}

function canvasItems(store: EngineStore, zoom: () => number): Item[] {
  const act = store.act.bind(store);
  const state = store.state.peek();
  return [
    {
      label: t("粘贴"),
      shortcut: shortcutLabel("mod+V"),
      run: () => act("pasteLayer", {}),
      disabled: state.layerClipboard === 0,
    },
    { label: t("全选"), shortcut: shortcutLabel("mod+A"), run: () => act("selectAll", {}) },
    {
      label: t("适应窗口"),
      shortcut: "0",
      run: () => act("setView", { zoom: zoom(), panX: 0, panY: 0, fitted: true }),
    },
    { label: t("实际大小"), shortcut: "1", run: () => act("setView", { zoom: 100, panX: 0, panY: 0, fitted: false }) },
    { label: t("撤销"), shortcut: shortcutLabel("mod+Z"), run: () => act("undo", {}), disabled: !state.canUndo },
    { label: t("重做"), shortcut: shortcutLabel("mod+shift+Z"), run: () => act("redo", {}), disabled: !state.canRedo },
  ];
}

export function CanvasMenu({ store, zoom }: { store: EngineStore; zoom: () => number }) {
  const req = menuRequest.value;
  useEffect(() => {
    if (!req) return;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== "Escape") return;
      if (e.target instanceof Node && document.querySelector(".canvas-menu")?.contains(e.target)) return;
      menuRequest.value = null;
    };
    document.addEventListener("pointerdown", close, true);
    document.addEventListener("keydown", close, true);
    window.addEventListener("blur", close);
    return () => {
      document.removeEventListener("pointerdown", close, true);
      document.removeEventListener("keydown", close, true);
      window.removeEventListener("blur", close);
    };
  }, [req]);
  if (!req) return null;
  const { left, top } = menuPosition(req, { width: window.innerWidth, height: window.innerHeight });
  const items = req.hits.length > 0 ? layerItems(store) : canvasItems(store, zoom);
  const layers = req.hits.length > 0 ? store.layers.peek().filter((l) => req.hits.includes(l.id)) : [];
  const choose = (run: () => void) => {
    menuRequest.value = null;
    run();
  };
  return (
    <div class="canvas-menu" role="menu" style={{ left: `${left}px`, top: `${top}px` }}>
      {layers.length > 0 ? (
        <div class="canvas-menu-hits">
          <div class="canvas-menu-title">{t("选择图层")}</div>
          {layers.map((l) => (
            <button
              key={l.id}
              role="menuitem"
              class="canvas-menu-item"
              onClick={() => choose(() => store.act("selectLayer", { id: l.id }))}
            >
              {l.name}
            </button>
          ))}
        </div>
      ) : null}
      {items.map((item) => (
        <button
          key={item.label}
          role="menuitem"
          class="canvas-menu-item"
          disabled={item.disabled}
          onClick={() => choose(item.run)}
        >
          <span>{item.label}</span>
          {item.shortcut ? <span class="canvas-menu-shortcut">{item.shortcut}</span> : null}
        </button>
      ))}
    </div>
  );
}
