// A card's context menu: placed at the pointer and kept inside the window, moved through with
// the arrow keys, Home and End; Escape or Tab closes it and gives focus back.

import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import { MENU_WIDTH, menuKeyIndex, placeMenu, type MenuItem } from "./cards";

export interface MenuRequest<A extends string> {
  x: number;
  y: number;
  items: MenuItem<A>[];
  /** Where focus goes back to. */
  returnFocus: HTMLElement | null;
  onChoose: (action: A) => void;
}

export function ContextMenu<A extends string>({ request, onClose }: { request: MenuRequest<A>; onClose: () => void }) {
  const [active, setActive] = useState(0);
  const latest = useRef(0);
  const list = useRef<HTMLDivElement>(null);
  const close = () => {
    onClose();
    request.returnFocus?.focus();
  };
  const choose = (action: A) => {
    close();
    request.onChoose(action);
  };
  useEffect(() => {
    list.current?.querySelectorAll<HTMLElement>("[role=menuitem]")[active]?.focus();
  }, [active]);
  useEffect(() => {
    const outside = (event: MouseEvent) => {
      if (!list.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("mousedown", outside, true);
    window.addEventListener("blur", onClose);
    return () => {
      window.removeEventListener("mousedown", outside, true);
      window.removeEventListener("blur", onClose);
    };
  }, [onClose]);
  const { left, top } = placeMenu(request.x, request.y, request.items.length, window.innerWidth, window.innerHeight);
  return (
    <div
      ref={list}
      class="launcher-menu"
      role="menu"
      style={{ left: `${left}px`, top: `${top}px`, width: `${MENU_WIDTH}px` }}
      onKeyDown={(event) => {
        if (event.key === "Escape" || event.key === "Tab") {
          event.preventDefault();
          event.stopPropagation();
          close();
          return;
        }
        if (event.key === "Enter" || event.key === " ") {
          // The item the keys have reached, even when its focus has not landed yet.
          event.preventDefault();
          const item = request.items[latest.current];
          if (item) choose(item.action);
          return;
        }
        const next = menuKeyIndex(event.key, latest.current, request.items.length);
        if (next !== null) {
          event.preventDefault();
          // From the latest index: keys pressed faster than the menu renders all count.
          latest.current = next;
          setActive(next);
        }
      }}
    >
      {request.items.map((item, index) => (
        <button
          key={item.action}
          type="button"
          role="menuitem"
          tabIndex={index === active ? 0 : -1}
          class={item.danger ? "launcher-menu-item launcher-danger" : "launcher-menu-item"}
          onMouseEnter={() => {
            latest.current = index;
            setActive(index);
          }}
          onClick={() => choose(item.action)}
        >
          {t(item.label)}
        </button>
      ))}
    </div>
  );
}
