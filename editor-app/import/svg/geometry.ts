// Drawable elements as path data, and path data as absolute segments: svgpath does the
// grammar, the absolute conversion, the shorthand expansion and the arcs (as cubic
// segments of at most a quarter turn each).
import svgpath from "svgpath";
import { length, numberList, type Viewport } from "./lengths";
import type { Primitive, Segment } from "./tree";

export const DRAWABLE = new Set(["path", "rect", "circle", "ellipse", "polygon", "polyline", "line"]);

/** Absolute M/L/H/V/C/Q/Z segments, or null on a syntax error. */
export function segments(d: string): Segment[] | null {
  const p = svgpath(d);
  if ((p as unknown as { err: string }).err) return null;
  const abs = (p.abs().unshort().unarc() as unknown as { segments: Segment[] }).segments;
  return abs.map((s) => (s[0] === "z" ? ["Z"] : s));
}

export interface Drawn {
  d: string;
  prim?: Primitive;
}

function f(n: number): string {
  return String(n);
}

function rectPath(x: number, y: number, w: number, h: number, rx: number, ry: number): string {
  if (rx <= 0 || ry <= 0) return `M${f(x)} ${f(y)}H${f(x + w)}V${f(y + h)}H${f(x)}Z`;
  const a = (tx: number, ty: number) => `A${f(rx)} ${f(ry)} 0 0 1 ${f(tx)} ${f(ty)}`;
  return (
    `M${f(x + rx)} ${f(y)}H${f(x + w - rx)}${a(x + w, y + ry)}V${f(y + h - ry)}${a(x + w - rx, y + h)}` +
    `H${f(x + rx)}${a(x, y + h - ry)}V${f(y + ry)}${a(x + rx, y)}Z`
  );
}

function ellipsePath(cx: number, cy: number, rx: number, ry: number): string {
  return `M${f(cx + rx)} ${f(cy)}A${f(rx)} ${f(ry)} 0 0 1 ${f(cx - rx)} ${f(cy)}A${f(rx)} ${f(ry)} 0 0 1 ${f(cx + rx)} ${f(cy)}Z`;
}

/** The path data an element draws (with its primitive for rect/circle/ellipse), or null for nothing. */
export function drawnOf(
  el: Element,
  get: (name: string) => string | undefined,
  vp: Viewport,
  fontSize: number,
): Drawn | null {
  const len = (name: string, axis: "x" | "y" | "r", fallback = 0) => length(get(name), vp, axis, fontSize, fallback);
  switch (el.localName) {
    case "path": {
      let d = get("d") ?? "";
      const css = /^path\(\s*(['"])([\s\S]*)\1\s*\)$/.exec(d);
      if (css) d = css[2];
      return d.trim() ? { d } : null;
    }
    case "rect": {
      const x = len("x", "x");
      const y = len("y", "y");
      const w = len("width", "x");
      const h = len("height", "y");
      if (!(w > 0) || !(h > 0)) return null;
      const rxRaw = get("rx");
      const ryRaw = get("ry");
      const rxv = rxRaw === undefined || rxRaw === "auto" ? NaN : len("rx", "x", NaN);
      const ryv = ryRaw === undefined || ryRaw === "auto" ? NaN : len("ry", "y", NaN);
      let rx = Number.isFinite(rxv) && rxv >= 0 ? rxv : Number.isFinite(ryv) && ryv >= 0 ? ryv : 0;
      let ry = Number.isFinite(ryv) && ryv >= 0 ? ryv : rx;
      rx = Math.min(rx, w / 2);
      ry = Math.min(ry, h / 2);
      return { d: rectPath(x, y, w, h, rx, ry), prim: { t: "rc", x, y, w, h, rx, ry } };
    }
    case "circle":
    case "ellipse": {
      const cx = len("cx", "x");
      const cy = len("cy", "y");
      let rx: number;
      let ry: number;
      if (el.localName === "circle") rx = ry = len("r", "r");
      else {
        rx = get("rx") === undefined || get("rx") === "auto" ? len("ry", "y") : len("rx", "x");
        ry = get("ry") === undefined || get("ry") === "auto" ? rx : len("ry", "y");
      }
      if (!(rx > 0) || !(ry > 0)) return null;
      return { d: ellipsePath(cx, cy, rx, ry), prim: { t: "el", cx, cy, rx, ry } };
    }
    case "line":
      return { d: `M${f(len("x1", "x"))} ${f(len("y1", "y"))}L${f(len("x2", "x"))} ${f(len("y2", "y"))}` };
    case "polygon":
    case "polyline": {
      const pts = numberList(get("points"));
      if (pts.length < 4) return null;
      let d = `M${f(pts[0])} ${f(pts[1])}`;
      for (let k = 2; k + 1 < pts.length; k += 2) d += `L${f(pts[k])} ${f(pts[k + 1])}`;
      return { d: el.localName === "polygon" ? d + "Z" : d };
    }
  }
  return null;
}
