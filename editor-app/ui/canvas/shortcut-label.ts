// Shortcut texts for menus: the platform's own modifier names (Cmd symbols on Apple
// keyboards, "Ctrl" and "Shift" elsewhere).

export function isApplePlatform(): boolean {
  const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
  const platform = nav?.userAgentData?.platform ?? nav?.platform ?? "";
  return /mac|iphone|ipad/i.test(platform);
}

/** "mod+shift+Z" -> "Ctrl+Shift+Z" (or "⇧⌘Z" on Apple platforms). */
export function shortcutLabel(spec: string, apple = isApplePlatform()): string {
  const parts = spec.split("+");
  const key = parts.pop() ?? "";
  const mods = new Set(parts);
  if (apple) return `${mods.has("shift") ? "⇧" : ""}${mods.has("alt") ? "⌥" : ""}${mods.has("mod") ? "⌘" : ""}${key}`;
  const names = [mods.has("mod") ? "Ctrl" : "", mods.has("shift") ? "Shift" : "", mods.has("alt") ? "Alt" : ""].filter(
    Boolean,
  );
  return [...names, key].join("+");
}
