// One local project in the launcher: its thumbnail (drawn once the card is near the viewport
// and the page is visible), name, size, frame rate, layer count and badges.

import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../../i18n/catalogue";
import { SYNC_BADGES, syncState, type ProjectCard } from "./cards";

/** How near the viewport a card must come before its thumbnail is drawn. */
export const THUMBNAIL_MARGIN_PX = 80;

export interface CardProps {
  card: ProjectCard;
  active: boolean;
  disabled: boolean;
  thumbnail: (card: ProjectCard) => Promise<string | undefined>;
  onOpen: (card: ProjectCard) => void;
  onMenu: (card: ProjectCard, x: number, y: number, from: HTMLElement) => void;
}

function useNearViewport(ref: { current: Element | null }): boolean {
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = ref.current;
    if (!element || near) return;
    if (typeof IntersectionObserver === "undefined") {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setNear(true);
      },
      { rootMargin: `${THUMBNAIL_MARGIN_PX}px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [near]);
  return near;
}

function usePageVisible(): boolean {
  const [visible, setVisible] = useState(document.visibilityState !== "hidden");
  useEffect(() => {
    const update = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", update);
    return () => document.removeEventListener("visibilitychange", update);
  }, []);
  return visible;
}

export function ProjectCardView({ card, active, disabled, thumbnail, onOpen, onMenu }: CardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const near = useNearViewport(ref);
  const visible = usePageVisible();
  const [url, setUrl] = useState<string | undefined>(undefined);
  // A new revision of the card (renamed, edited) asks again; the cache answers unchanged ones.
  useEffect(() => {
    if (!near || !visible) return;
    let current = true;
    void thumbnail(card).then((found) => {
      if (current) setUrl(found);
    });
    return () => {
      current = false;
    };
  }, [near, visible, card]);
  const state = syncState(card);
  const badge = SYNC_BADGES[state];
  const name = card.name || t("未命名项目");
  return (
    <div
      ref={ref}
      class={active ? "launcher-card launcher-card-active" : "launcher-card"}
      data-project-id={card.id}
      onContextMenu={(event) => {
        event.preventDefault();
        if (!disabled)
          onMenu(
            card,
            event.clientX,
            event.clientY,
            event.currentTarget.querySelector("button") ?? event.currentTarget,
          );
      }}
    >
      <button
        type="button"
        class="launcher-card-open"
        disabled={disabled}
        aria-label={name}
        onClick={() => onOpen(card)}
        onKeyDown={(event) => {
          if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
            event.preventDefault();
            const box = event.currentTarget.getBoundingClientRect();
            onMenu(card, box.left + 16, box.top + 16, event.currentTarget);
          }
        }}
      >
        <span class={`launcher-thumb launcher-thumb-${card.stageBg}`}>
          {url ? (
            <img src={url} alt="" draggable={false} class="launcher-thumb-image" />
          ) : (
            <span class="launcher-thumb-icon" aria-hidden="true" />
          )}
        </span>
        <span class="launcher-card-body">
          <span class="launcher-card-name" title={name}>
            {name}
          </span>
          <span class="launcher-card-facts">
            <span>{`${card.width} × ${card.height}`}</span>
            <span>{`${card.frameRate}${t(" fps")}`}</span>
            <span>{`${card.layers}${t("个图层")}`}</span>
          </span>
          <span class="launcher-card-badges">
            {active ? <span class="launcher-badge launcher-badge-last">{t("上次打开")}</span> : null}
            <span class={`launcher-badge launcher-badge-${state}`} title={t(badge.title)}>
              {t(badge.label)}
            </span>
          </span>
        </span>
      </button>
    </div>
  );
}
