// CSS colours through the page's own parser (a 2D context's fillStyle), cached: the
// same few colours repeat across thousands of elements.
import type { Rgba } from "./tree";

let context: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null = null;
const cache = new Map<string, Rgba | null>();

function ctx() {
  if (context) return context;
  if (typeof OffscreenCanvas !== "undefined") context = new OffscreenCanvas(1, 1).getContext("2d");
  else context = document.createElement("canvas").getContext("2d");
  if (!context) throw new Error("svg import: no 2D context for colour parsing");
  return context;
}

function decode(style: string): Rgba | null {
  if (style.startsWith("#")) {
    const n = parseInt(style.slice(1), 16);
    return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255, 1];
  }
  const m = /^rgba?\(([^)]*)\)$/.exec(style);
  if (!m) return null;
  const p = m[1]
    .split(/[\s,/]+/)
    .filter(Boolean)
    .map(Number);
  if (p.length < 3 || p.some((v) => !Number.isFinite(v))) return null;
  return [p[0] / 255, p[1] / 255, p[2] / 255, p.length > 3 ? p[3] : 1];
}

/** The colour a CSS colour text names, or null when the parser does not accept it. */
export function parseColor(text: string): Rgba | null {
  const key = text.trim().toLowerCase();
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  let out: Rgba | null = null;
  if (key !== "" && key !== "currentcolor" && key !== "inherit") {
    const c = ctx();
    // Two different sentinels: an unaccepted value leaves either unchanged.
    c.fillStyle = "#010203";
    c.fillStyle = key;
    const a = c.fillStyle;
    c.fillStyle = "#040506";
    c.fillStyle = key;
    const b = c.fillStyle;
    out = a === b && typeof a === "string" ? decode(a) : null;
  }
  cache.set(key, out);
  return out;
}
