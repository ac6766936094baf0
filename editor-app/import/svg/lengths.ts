// Lengths and numbers as presentation attributes write them.

const LENGTH = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*([a-zA-Z%]*)\s*$/;
const UNITS: Record<string, number> = {
  px: 1,
  in: 96,
  cm: 96 / 2.54,
  mm: 96 / 25.4,
  q: 96 / 101.6,
  pt: 96 / 72,
  pc: 16,
};

/** What a percentage refers to. */
export type Axis = "x" | "y" | "r";

export interface Viewport {
  w: number;
  h: number;
}

export function reference(vp: Viewport, axis: Axis): number {
  if (axis === "x") return vp.w;
  if (axis === "y") return vp.h;
  return Math.sqrt(vp.w * vp.w + vp.h * vp.h) / Math.SQRT2;
}

/** A length in pixels; `fallback` when absent or unparsable. */
export function length(
  value: string | null | undefined,
  vp: Viewport,
  axis: Axis,
  fontSize: number,
  fallback: number,
): number {
  if (value == null) return fallback;
  const m = LENGTH.exec(value);
  if (!m) return fallback;
  const n = Number(m[1]);
  const unit = m[2].toLowerCase();
  if (!Number.isFinite(n)) return fallback;
  if (unit === "%") return (n / 100) * reference(vp, axis);
  if (unit === "em") return n * fontSize;
  return n * (UNITS[unit] ?? 1);
}

/** A bounding-box-unit coordinate: a plain number or a percentage of 1. */
export function fraction(value: string | null | undefined, fallback: number): number {
  if (value == null) return fallback;
  const m = LENGTH.exec(value);
  if (!m) return fallback;
  const n = Number(m[1]);
  return m[2] === "%" ? n / 100 : n;
}

export function numberList(value: string | null | undefined): number[] {
  if (!value) return [];
  const out: number[] = [];
  for (const part of value.trim().split(/[\s,]+/)) {
    if (part === "") continue;
    const n = Number(part);
    if (!Number.isFinite(n)) return out;
    out.push(n);
  }
  return out;
}

export function opacity(value: string | null | undefined, fallback = 1): number {
  if (value == null) return fallback;
  const s = value.trim();
  const n = s.endsWith("%") ? Number(s.slice(0, -1)) / 100 : Number(s);
  if (!Number.isFinite(n) || s === "") return fallback;
  return Math.min(1, Math.max(0, n));
}
