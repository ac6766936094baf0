// Transform lists: the `transform` attribute and the CSS `transform` property (which
// writes units: deg, rad, turn, grad, px).
import type { Matrix } from "./tree";

export const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

export function multiply(m: Matrix, n: Matrix): Matrix {
  return [
    m[0] * n[0] + m[2] * n[1],
    m[1] * n[0] + m[3] * n[1],
    m[0] * n[2] + m[2] * n[3],
    m[1] * n[2] + m[3] * n[3],
    m[0] * n[4] + m[2] * n[5] + m[4],
    m[1] * n[4] + m[3] * n[5] + m[5],
  ];
}

export function translate(x: number, y: number): Matrix {
  return [1, 0, 0, 1, x, y];
}

function angle(text: string, css: boolean): number {
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(deg|rad|turn|grad)?$/i.exec(text);
  if (!m) return NaN;
  const n = Number(m[1]);
  const unit = (m[2] ?? (css && n !== 0 ? "" : "deg")).toLowerCase();
  if (unit === "deg") return n;
  if (unit === "rad") return (n * 180) / Math.PI;
  if (unit === "turn") return n * 360;
  if (unit === "grad") return n * 0.9;
  return NaN;
}

function lengthArg(text: string): number {
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(px)?$/i.exec(text);
  return m ? Number(m[1]) : NaN;
}

function rotation(deg: number): Matrix {
  const r = (deg * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  return [c, s, -s, c, 0, 0];
}

/** The matrix of a transform list, or null when it does not parse (then it is ignored). */
export function parseTransform(text: string, css = false): Matrix | null {
  const s = text.trim();
  if (s === "" || s === "none") return IDENTITY;
  const re = /([a-zA-Z0-9]+)\s*\(([^)]*)\)\s*,?\s*/gy;
  let m: Matrix = IDENTITY;
  let pos = 0;
  let match: RegExpExecArray | null;
  while ((match = re.exec(s))) {
    pos = re.lastIndex;
    const name = match[1];
    const args = match[2]
      .trim()
      .split(/\s*,\s*|\s+/)
      .filter(Boolean);
    const num = args.map((a) => lengthArg(a));
    const ang = args.map((a) => angle(a, css));
    let t: Matrix | null = null;
    switch (name) {
      case "matrix":
        if (num.length === 6) t = num as Matrix;
        break;
      case "translate":
        if (num.length === 1 || num.length === 2) t = translate(num[0], num[1] ?? 0);
        break;
      case "translateX":
        if (num.length === 1) t = translate(num[0], 0);
        break;
      case "translateY":
        if (num.length === 1) t = translate(0, num[0]);
        break;
      case "scale": {
        const k = args.map(Number);
        if (k.length === 1 || k.length === 2) t = [k[0], 0, 0, k[1] ?? k[0], 0, 0];
        break;
      }
      case "scaleX":
        if (args.length === 1) t = [Number(args[0]), 0, 0, 1, 0, 0];
        break;
      case "scaleY":
        if (args.length === 1) t = [1, 0, 0, Number(args[0]), 0, 0];
        break;
      case "rotate":
        if (args.length === 1) t = rotation(ang[0]);
        else if (args.length === 3 && !css) {
          t = multiply(multiply(translate(num[1], num[2]), rotation(Number(args[0]))), translate(-num[1], -num[2]));
        }
        break;
      case "skewX":
        if (args.length === 1) t = [1, 0, Math.tan((ang[0] * Math.PI) / 180), 1, 0, 0];
        break;
      case "skewY":
        if (args.length === 1) t = [1, Math.tan((ang[0] * Math.PI) / 180), 0, 1, 0, 0];
        break;
      case "skew":
        if (css && (args.length === 1 || args.length === 2)) {
          t = [1, Math.tan(((ang[1] ?? 0) * Math.PI) / 180), Math.tan((ang[0] * Math.PI) / 180), 1, 0, 0];
        }
        break;
    }
    if (!t || t.some((v) => !Number.isFinite(v))) return null;
    m = multiply(m, t);
  }
  return pos === s.length ? m : null;
}
