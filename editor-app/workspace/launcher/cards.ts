// What the launcher lists: one card per local project (the open tabs and the kept ones, the
// active first), their sync badges, the search over local and cloud names, and the items of a
// card's menu. Plain data in, plain data out.

export interface CardLink {
  id: string;
  version: number;
  updatedAt?: string;
}

export interface ProjectCard {
  id: string;
  name: string;
  width: number;
  height: number;
  frameRate: number;
  layers: number;
  stageBg: string;
  cloud: CardLink | null;
  cloudDirty: boolean;
  /** A kept (closed) project: its record is only in storage. */
  kept: boolean;
}

export type SyncState = "local" | "cloud" | "cloud-dirty";

export function syncState(card: Pick<ProjectCard, "cloud" | "cloudDirty">): SyncState {
  if (!card.cloud) return "local";
  return card.cloudDirty ? "cloud-dirty" : "cloud";
}

/** Badge text and title per state (catalogue keys). */
export const SYNC_BADGES: Record<SyncState, { label: string; title: string }> = {
  "cloud-dirty": { label: "云端 · 待上传", title: "本地有修改尚未上传到云端" },
  cloud: { label: "云端", title: "已同步到云端" },
  local: { label: "本地", title: "仅保存在当前浏览器" },
};

/** The open tabs then the kept projects, with the active one moved to the front. */
export function orderCards(open: ProjectCard[], kept: ProjectCard[], activeId: string): ProjectCard[] {
  const all = [...open, ...kept];
  const active = all.findIndex((c) => c.id === activeId);
  if (active <= 0) return all;
  return [all[active]!, ...all.slice(0, active), ...all.slice(active + 1)];
}

/** Whether a name matches the search text: trimmed, case-insensitive; an empty search matches all. */
export function matchesSearch(name: string, search: string): boolean {
  const wanted = search.trim().toLocaleLowerCase();
  return wanted === "" || name.toLocaleLowerCase().includes(wanted);
}

/** Items whose display name matches; unnamed items are searched as `untitled`. */
export function filterByName<T>(items: T[], nameOf: (item: T) => string, search: string, untitled: string): T[] {
  return items.filter((item) => matchesSearch(nameOf(item) || untitled, search));
}

export type CardAction = "open" | "rename" | "duplicate" | "saveJson" | "saveCloud" | "updateCloud" | "delete";

export interface MenuItem<A extends string = string> {
  action: A;
  /** Catalogue key. */
  label: string;
  danger?: boolean;
}

/** A local card's menu: "Update cloud project" only when it is linked to a cloud project that exists. */
export function cardMenu(
  card: ProjectCard,
  options: { cloud: boolean; linkedExists: boolean },
): MenuItem<CardAction>[] {
  const items: MenuItem<CardAction>[] = [
    { action: "open", label: "打开" },
    { action: "rename", label: "重命名" },
    { action: "duplicate", label: "创建副本" },
    { action: "saveJson", label: "保存 JSON" },
  ];
  if (options.cloud) items.push({ action: "saveCloud", label: "保存到云端" });
  if (options.cloud && card.cloud && options.linkedExists) items.push({ action: "updateCloud", label: "更新云端项目" });
  items.push({ action: "delete", label: "删除项目", danger: true });
  return items;
}

export type CloudAction = "open" | "delete";

export const CLOUD_MENU: MenuItem<CloudAction>[] = [
  { action: "open", label: "打开" },
  { action: "delete", label: "删除云端项目", danger: true },
];

export const MENU_WIDTH = 196;
export const MENU_ITEM_HEIGHT = 33;
export const MENU_MARGIN = 8;

/** Where a menu of `count` items opens for a pointer at (x, y): kept 8 pixels inside the window. */
export function placeMenu(
  x: number,
  y: number,
  count: number,
  width: number,
  height: number,
): { left: number; top: number } {
  const menuHeight = count * MENU_ITEM_HEIGHT;
  const left = Math.max(MENU_MARGIN, Math.min(x, width - MENU_WIDTH - MENU_MARGIN));
  const top = Math.max(MENU_MARGIN, Math.min(y, height - menuHeight - MENU_MARGIN));
  return { left, top };
}

/** The next item index for a menu key (arrows wrap, Home and End jump); null for other keys. */
export function menuKeyIndex(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case "ArrowDown":
      return (current + 1) % count;
    case "ArrowUp":
      return (current - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

/** The first dropped file, if any: a drop of several files imports only the first. */
export function firstDroppedFile(transfer: Pick<DataTransfer, "files"> | null | undefined): File | null {
  return transfer?.files?.[0] ?? null;
}
