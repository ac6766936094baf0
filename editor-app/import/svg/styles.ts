// The style cascade of one element: `!important` sheet values, then the inline style,
// then the sheets, then the presentation attribute; inherited properties fall back to
// the parent's resolved value.
import { parseColor } from "./colors";
import { length, numberList, opacity, type Viewport } from "./lengths";
import { declarations, type StyleSheet } from "./stylesheet";
import type { Paint, Rgba, ShapeStyle } from "./tree";

/** An element's resolved style: its text properties and the paint a shape of it carries. */
export interface Computed extends ShapeStyle {
  fontFamily: string;
  fontSize: number;
  fontWeight: number;
  italic: boolean;
  letterSpacing: number;
  lineHeight: string;
  textAnchor: "start" | "middle" | "end";
  whiteSpace: string;
  rtl: boolean;
  color: Rgba | null;
  visible: boolean;
}

export const INITIAL: Computed = {
  fontFamily: "sans-serif",
  fontSize: 16,
  fontWeight: 400,
  italic: false,
  letterSpacing: 0,
  lineHeight: "normal",
  textAnchor: "start",
  whiteSpace: "normal",
  rtl: false,
  color: [0, 0, 0, 1],
  fill: { c: [0, 0, 0, 1] },
  fillOpacity: 1,
  evenOdd: false,
  stroke: null,
  strokeWidth: 1,
  strokeOpacity: 1,
  cap: "butt",
  join: "miter",
  miter: 4,
  dash: null,
  dashOffset: 0,
  strokeFirst: false,
  visible: true,
};

const FONT_SIZES: Record<string, number> = {
  "xx-small": 9,
  "x-small": 10,
  small: 13,
  medium: 16,
  large: 18,
  "x-large": 24,
  "xx-large": 32,
};

export class Cascade {
  private cache = new WeakMap<Element, Map<string, string>>();
  private css = new WeakMap<Element, Set<string>>();
  constructor(private sheet: StyleSheet) {}

  /** Whether the element's value for `name` came from CSS rather than its attribute. */
  fromCss(el: Element, name: string): boolean {
    this.declared(el);
    return this.css.get(el)?.has(name) ?? false;
  }

  /** Every declared value of the element, strongest source winning. */
  declared(el: Element): Map<string, string> {
    let out = this.cache.get(el);
    if (out) return out;
    out = new Map();
    for (const attr of Array.from(el.attributes)) if (!attr.namespaceURI) out.set(attr.name, attr.value.trim());
    const sheet = this.sheet.empty ? null : this.sheet.match(el, false);
    if (sheet) for (const [k, v] of sheet) out.set(k, v);
    const inline = el.getAttribute("style");
    const parsed = inline ? declarations(inline) : null;
    if (parsed) for (const [k, v] of parsed.normal) out.set(k, v);
    const important = this.sheet.empty ? null : this.sheet.match(el, true);
    if (important) for (const [k, v] of important) out.set(k, v);
    if (parsed) for (const [k, v] of parsed.important) out.set(k, v);
    const css = new Set<string>();
    for (const source of [sheet, parsed?.normal, important, parsed?.important])
      if (source) for (const k of source.keys()) css.add(k);
    this.cache.set(el, out);
    this.css.set(el, css);
    return out;
  }

  get(el: Element, name: string): string | undefined {
    return this.declared(el).get(name);
  }
}

/** `currentColor` stays a keyword while inherited: it means the `color` where it is used. */
const CURRENT = { current: true } as unknown as Paint;

export function usedPaint(p: Paint, color: Rgba | null): Paint {
  if (p === CURRENT) return color ? { c: color } : { bad: true };
  if (p && "url" in p && p.fb === CURRENT) return { url: p.url, fb: usedPaint(p.fb, color) };
  return p;
}

export function parsePaint(value: string, color: Rgba | null): Paint {
  const v = value.trim();
  if (v === "none") return null;
  if (/^currentcolor$/i.test(v)) return CURRENT;
  const url = /^url\(\s*['"]?#([^'")]+)['"]?\s*\)\s*(.*)$/i.exec(v);
  if (url) {
    const rest = url[2].trim();
    return rest ? { url: url[1], fb: parsePaint(rest, color) } : { url: url[1] };
  }
  if (/^url\(/i.test(v)) return { bad: true };
  const c = parseColor(v);
  return c ? { c } : { bad: true };
}

function weight(v: string, parent: number): number {
  if (v === "normal") return 400;
  if (v === "bold") return 700;
  if (v === "bolder") return Math.min(900, parent + 300);
  if (v === "lighter") return Math.max(100, parent - 300);
  const n = Number(v);
  return Number.isFinite(n) && n >= 1 && n <= 1000 ? n : 400;
}

function keyword<T extends string>(v: string, allowed: readonly T[], fallback: T): T {
  return (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

/** The element's resolved inherited style, from its declarations and its parent's. */
export function computeStyle(cascade: Cascade, el: Element, parent: Computed, vp: Viewport): Computed {
  const decl = cascade.declared(el);
  const out: Computed = { ...parent };
  const value = (name: string): string | undefined => {
    const v = decl.get(name);
    return v === undefined || v === "inherit" || v === "unset" ? undefined : v;
  };
  const initial = (name: string) => decl.get(name) === "initial";
  // Font size first: em lengths of the other properties resolve against it.
  if (initial("font-size")) out.fontSize = INITIAL.fontSize;
  const fs = value("font-size");
  if (fs !== undefined && fs !== "initial") {
    out.fontSize =
      FONT_SIZES[fs] ??
      Math.max(
        0,
        length(fs, { w: parent.fontSize * 100, h: parent.fontSize * 100 }, "x", parent.fontSize, parent.fontSize),
      );
  }
  const set = <K extends keyof Computed>(name: string, key: K, parse: (v: string) => Computed[K]) => {
    if (initial(name)) {
      out[key] = INITIAL[key];
      return;
    }
    const v = value(name);
    if (v !== undefined) out[key] = parse(v);
  };
  set("font-family", "fontFamily", (v) => v);
  set("font-weight", "fontWeight", (v) => weight(v, parent.fontWeight));
  set("font-style", "italic", (v) => v === "italic" || v.startsWith("oblique"));
  set("letter-spacing", "letterSpacing", (v) => (v === "normal" ? 0 : length(v, vp, "x", out.fontSize, 0)));
  set("line-height", "lineHeight", (v) => v);
  set("text-anchor", "textAnchor", (v) => keyword(v, ["start", "middle", "end"] as const, "start"));
  set("white-space", "whiteSpace", (v) => v);
  set("direction", "rtl", (v) => v === "rtl");
  set("color", "color", (v) => (/^currentcolor$/i.test(v) ? parent.color : parseColor(v)));
  set("fill", "fill", (v) => parsePaint(v, out.color));
  set("fill-opacity", "fillOpacity", (v) => opacity(v));
  set("fill-rule", "evenOdd", (v) => v === "evenodd");
  set("stroke", "stroke", (v) => parsePaint(v, out.color));
  set("stroke-width", "strokeWidth", (v) => length(v, vp, "r", out.fontSize, 1));
  set("stroke-opacity", "strokeOpacity", (v) => opacity(v));
  set("stroke-linecap", "cap", (v) => keyword(v, ["butt", "round", "square"] as const, "butt"));
  set("stroke-linejoin", "join", (v) => keyword(v, ["miter", "round", "bevel"] as const, "miter"));
  set("stroke-miterlimit", "miter", (v) => {
    const n = Number(v);
    return Number.isFinite(n) && n >= 1 ? n : 4;
  });
  set("stroke-dasharray", "dash", (v) => {
    if (v === "none") return null;
    const parts = v.split(/[\s,]+/).filter(Boolean);
    const list = parts.map((p) => length(p, vp, "r", out.fontSize, NaN));
    return list.length && list.every(Number.isFinite) ? list : null;
  });
  set("stroke-dashoffset", "dashOffset", (v) => length(v, vp, "r", out.fontSize, 0));
  set("paint-order", "strokeFirst", (v) => v.trim().startsWith("stroke"));
  set("visibility", "visible", (v) => v !== "hidden" && v !== "collapse");
  return out;
}

export { numberList };
