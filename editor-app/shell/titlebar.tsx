// The window has no system frame, so this bar is the only way to move, minimise, maximise or
// close it. The web view has no CSS drag region either: a press on the bar asks the host to
// start the move itself.

import type { ComponentType } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n/catalogue";
import { getHostWindow, ignoreFailure, insideShell, type HostWindow, type UnlistenFn } from "./host";
import type { RestartAnswer } from "./update-flow";

export type PrepareForRestart = () => Promise<RestartAnswer>;
export type UpdatesControl = ComponentType<{ prepareForRestart: PrepareForRestart }>;

export interface TitleBarProps {
  /** Given by the root view once the editor can be restarted safely; enables the updates
   *  control. The loading placeholder leaves it out. */
  prepareForRestart?: PrepareForRestart;
  /** The updates button and dialog, shown only inside the shell and with `prepareForRestart`. */
  updates?: UpdatesControl;
  /** Tests and previews may hand a window; by default it is the host's, or none. */
  hostWindow?: HostWindow | null;
}

/** Two presses closer than this (and this close together) make a double-click. */
const DOUBLE_PRESS_MS = 500;
const DOUBLE_PRESS_DISTANCE = 4;

function MinimiseIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" focusable="false">
      <path d="M0 5.5h10" stroke="currentColor" stroke-width="1" fill="none" />
    </svg>
  );
}

function MaximiseIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" focusable="false">
      <rect x="0.5" y="0.5" width="9" height="9" stroke="currentColor" stroke-width="1" fill="none" />
    </svg>
  );
}

function RestoreIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" focusable="false">
      <g stroke="currentColor" stroke-width="1" fill="none">
        <rect x="0.5" y="2.5" width="7" height="7" />
        <path d="M2.5 2.5V0.5h7v7h-2" />
      </g>
    </svg>
  );
}

function CloseIcon() {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" focusable="false">
      <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" stroke="currentColor" stroke-width="1" fill="none" />
    </svg>
  );
}

/** Follows the window's maximised state: read at mount and after every resize. Only the
 *  newest answer counts, and nothing lands after unmount. */
function useMaximised(win: HostWindow | null): boolean {
  const [maximised, setMaximised] = useState(false);
  useEffect(() => {
    if (!win) return;
    let mounted = true;
    let asked = 0;
    let unlisten: UnlistenFn | null = null;
    const refresh = () => {
      const ask = ++asked;
      void ignoreFailure(() => win.isMaximized()).then((answer) => {
        if (mounted && ask === asked && typeof answer === "boolean") setMaximised(answer);
      });
    };
    refresh();
    void ignoreFailure(() => win.onResized(refresh)).then((stop) => {
      if (typeof stop !== "function") return;
      if (mounted) unlisten = stop;
      else stop();
    });
    return () => {
      mounted = false;
      if (unlisten) ignoreFailure(unlisten);
    };
  }, [win]);
  return maximised;
}

export function TitleBar({ prepareForRestart, updates: Updates, hostWindow }: TitleBarProps) {
  const win = hostWindow === undefined ? getHostWindow() : hostWindow;
  const maximised = useMaximised(win);
  const lastPress = useRef<{ time: number; x: number; y: number } | null>(null);

  function onMouseDown(event: MouseEvent) {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest("button, a, input, select, textarea, [data-no-drag]")) return;
    event.preventDefault(); // no text selection or focus change from dragging the bar
    if (!win) return;
    // Our own double-press detection: once the host has taken the pointer for a move, the
    // page may not see the release, so the browser's click count cannot be trusted.
    const press = { time: event.timeStamp, x: event.clientX, y: event.clientY };
    const previous = lastPress.current;
    const double =
      previous !== null &&
      press.time - previous.time < DOUBLE_PRESS_MS &&
      Math.abs(press.x - previous.x) <= DOUBLE_PRESS_DISTANCE &&
      Math.abs(press.y - previous.y) <= DOUBLE_PRESS_DISTANCE;
    if (double) {
      lastPress.current = null;
      void ignoreFailure(() => win.toggleMaximize());
    } else {
      lastPress.current = press;
      void ignoreFailure(() => win.startDragging());
    }
  }

  const maximiseLabel = maximised ? t("还原") : t("最大化");
  const showUpdates = Boolean(prepareForRestart && Updates && insideShell());

  return (
    <header class="desktop-titlebar" data-maximised={maximised ? "true" : "false"} onMouseDown={onMouseDown}>
      <div class="desktop-titlebar-brand">
        <img src="/brand/quillmote-symbol.svg" width={16} height={16} alt="" draggable={false} />
        <span>QuillMote</span>
      </div>
      <div class="desktop-titlebar-actions">
        {showUpdates && Updates && prepareForRestart && <Updates prepareForRestart={prepareForRestart} />}
        <button
          type="button"
          class="desktop-titlebar-button desktop-titlebar-minimise"
          aria-label={t("最小化")}
          title={t("最小化")}
          onClick={() => win && ignoreFailure(() => win.minimize())}
        >
          <MinimiseIcon />
        </button>
        <button
          type="button"
          class="desktop-titlebar-button desktop-titlebar-maximise"
          aria-label={maximiseLabel}
          title={maximiseLabel}
          onClick={() => win && ignoreFailure(() => win.toggleMaximize())}
        >
          {maximised ? <RestoreIcon /> : <MaximiseIcon />}
        </button>
        <button
          type="button"
          class="desktop-titlebar-button desktop-titlebar-close"
          aria-label={t("关闭窗口")}
          title={t("关闭窗口")}
          onClick={() => win && ignoreFailure(() => win.close())}
        >
          <CloseIcon />
        </button>
      </div>
    </header>
  );
}
