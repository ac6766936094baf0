// The language chooser. Its button label is bilingual on purpose: someone who landed in a
// language they cannot read must still find the way out.

import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { LANGUAGES, languageInfo, setLanguage, useLanguage } from "./catalogue";

export const MENU_WIDTH = 168;
export const MENU_ENTRY_HEIGHT = 34;
export const MENU_PADDING = 12;
export const MENU_GAP = 6;
export const MENU_MARGIN = 8;

export interface MenuPlacement {
  top: number;
  left: number;
}

/** Below the button, or above it when the list would come closer than the margin to the
 *  window bottom; right edges aligned; never closer than the margin to any window edge. */
export function placeLanguageMenu(
  button: { top: number; bottom: number; right: number },
  viewport: { width: number; height: number },
  entries = LANGUAGES.length,
): MenuPlacement {
  const height = entries * MENU_ENTRY_HEIGHT + MENU_PADDING;
  let top = button.bottom + MENU_GAP;
  if (top + height > viewport.height - MENU_MARGIN) top = button.top - MENU_GAP - height;
  top = Math.max(MENU_MARGIN, top);
  const maxLeft = viewport.width - MENU_MARGIN - MENU_WIDTH;
  const left = Math.max(MENU_MARGIN, Math.min(button.right - MENU_WIDTH, maxLeft));
  return { top, left };
}

function GlobeIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <g fill="none" stroke="currentColor" stroke-width="1.3">
        <circle cx="8" cy="8" r="6.3" />
        <ellipse cx="8" cy="8" rx="2.6" ry="6.3" />
        <path d="M1.9 5.8h12.2M1.9 10.2h12.2" />
      </g>
    </svg>
  );
}

export function LanguageMenu({ class: className }: { class?: string }) {
  const current = useLanguage();
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const open = placement !== null;

  function toggle() {
    const button = buttonRef.current;
    if (open || !button) {
      setPlacement(null);
      return;
    }
    const rect = button.getBoundingClientRect();
    setPlacement(placeLanguageMenu(rect, { width: window.innerWidth, height: window.innerHeight }));
  }

  // Installed before the browser paints the open list, so a press that follows at once still
  // finds the listeners (an effect would run only after the paint).
  useLayoutEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (listRef.current?.contains(target) || buttonRef.current?.contains(target))) return;
      setPlacement(null);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      setPlacement(null);
      buttonRef.current?.focus();
    };
    const onResize = () => setPlacement(null);
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("resize", onResize);
    };
  }, [open]);

  useLayoutEffect(() => {
    if (open) listRef.current?.querySelector<HTMLElement>("[aria-checked='true']")?.focus();
  }, [open]);

  function choose(code: string) {
    setPlacement(null);
    setLanguage(code);
    buttonRef.current?.focus();
  }

  function onListKeyDown(event: KeyboardEvent) {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const items = [...(listRef.current?.querySelectorAll<HTMLElement>("[role='menuitemradio']") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    items[(at + step + items.length) % items.length]?.focus();
  }

  return (
    <div class={`language-menu${className ? ` ${className}` : ""}`}>
      <button
        ref={buttonRef}
        type="button"
        class="language-menu-button"
        title={languageInfo(current).name}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={toggle}
      >
        <GlobeIcon />
        <span>Language / 语言</span>
      </button>
      {placement && (
        <ul
          ref={listRef}
          class="language-menu-list"
          role="menu"
          aria-label="Language / 语言"
          style={{ top: `${placement.top}px`, left: `${placement.left}px`, width: `${MENU_WIDTH}px` }}
          onKeyDown={onListKeyDown}
        >
          {LANGUAGES.map((language) => (
            <li key={language.code} role="none">
              <button
                type="button"
                role="menuitemradio"
                aria-checked={language.code === current}
                data-code={language.code}
                onClick={() => choose(language.code)}
              >
                <span class="language-menu-check" aria-hidden="true">
                  {language.code === current ? "✓" : ""}
                </span>
                {language.name}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
