// `text` elements as measured runs: the pen moves by x/y/dx/dy and by each run's
// measured advance; white space follows `xml:space` and `white-space`.
import { length, type Viewport } from "./lengths";
import { computeStyle, usedPaint, type Cascade, type Computed } from "./styles";
import type { TextRun } from "./tree";
import { SVG_NS } from "./document";

let measurer: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null = null;

function measure(text: string, style: Computed): number {
  if (!measurer) {
    measurer =
      typeof OffscreenCanvas !== "undefined"
        ? new OffscreenCanvas(1, 1).getContext("2d")
        : document.createElement("canvas").getContext("2d");
  }
  if (!measurer) return text.length * style.fontSize * 0.55;
  measurer.font = `${style.italic ? "italic " : ""}${style.fontWeight} ${style.fontSize}px ${style.fontFamily}`;
  return measurer.measureText(text).width + style.letterSpacing * [...text].length;
}

export function firstFamily(family: string): string {
  const first = family.split(",")[0]?.trim() ?? "";
  return first.replace(/^['"]|['"]$/g, "") || "sans-serif";
}

const PARTIAL_ATTRS = ["rotate", "textLength", "inline-size", "dominant-baseline", "baseline-shift", "writing-mode"];
const DEFAULTS: Record<string, string> = {
  "dominant-baseline": "auto",
  "baseline-shift": "baseline",
  "writing-mode": "horizontal-tb",
  rotate: "0",
  "inline-size": "auto",
};

export interface TextResult {
  runs: TextRun[];
  partial: boolean;
}

export function textRuns(cascade: Cascade, text: Element, style: Computed, vp: Viewport): TextResult {
  const runs: TextRun[] = [];
  let partial = false;
  let x = 0;
  let y = 0;
  let newGroup = true;
  let atGroupStart = true;
  let endsWithSpace = false;

  const move = (el: Element, s: Computed) => {
    const first = (name: string, axis: "x" | "y") => {
      const v = cascade.get(el, name);
      if (v === undefined) return undefined;
      const parts = v
        .trim()
        .split(/[\s,]+/)
        .filter(Boolean);
      if (parts.length > 1) partial = true;
      return parts.length ? length(parts[0], vp, axis, s.fontSize, 0) : undefined;
    };
    const nx = first("x", "x");
    const ny = first("y", "y");
    if (nx !== undefined || ny !== undefined) {
      x = nx ?? x;
      y = ny ?? y;
      newGroup = true;
      atGroupStart = true;
    }
    x += first("dx", "x") ?? 0;
    y += first("dy", "y") ?? 0;
    for (const name of PARTIAL_ATTRS) {
      const v = cascade.get(el, name);
      if (v !== undefined && v !== (DEFAULTS[name] ?? "") && v !== "auto" && v !== "normal") partial = true;
    }
  };

  const visit = (el: Element, parent: Computed, preserveParent: boolean) => {
    const computed = el === text ? parent : computeStyle(cascade, el, parent, vp);
    const s = {
      ...computed,
      fill: usedPaint(computed.fill, computed.color),
      stroke: usedPaint(computed.stroke, computed.color),
    };
    if (cascade.get(el, "display") === "none") return;
    if (el.localName === "textPath") partial = true;
    const space = el.getAttribute("xml:space") ?? el.getAttributeNS("http://www.w3.org/XML/1998/namespace", "space");
    const preserve = space
      ? space === "preserve"
      : preserveParent || ["pre", "pre-wrap", "break-spaces"].includes(s.whiteSpace);
    move(el, s);
    for (const node of Array.from(el.childNodes)) {
      if (node.nodeType === 1) {
        const child = node as Element;
        if (child.namespaceURI === SVG_NS && ["tspan", "textPath", "a"].includes(child.localName))
          visit(child, computed, preserve);
        continue;
      }
      if (node.nodeType !== 3 && node.nodeType !== 4) continue;
      let t = node.nodeValue ?? "";
      if (preserve) t = t.replace(/[\r\n\t]/g, " ");
      else if (s.whiteSpace === "pre-line") t = t.replace(/[ \t]+/g, " ");
      else t = t.replace(/\s+/g, " ");
      if (!preserve && (atGroupStart || endsWithSpace)) t = t.replace(/^ +/, "");
      if (t === "" || t === "\n") continue;
      if (s.fill && "url" in s.fill) partial = true;
      const fill = s.fill && "c" in s.fill ? s.fill.c : s.fill === null ? ([0, 0, 0, 0] as const) : null;
      if (!fill) partial = true;
      const c = fill ?? [0, 0, 0, 1];
      const lh =
        s.lineHeight === "normal"
          ? 1.2 * s.fontSize
          : /^[\d.]+$/.test(s.lineHeight)
            ? Number(s.lineHeight) * s.fontSize
            : length(s.lineHeight, vp, "y", s.fontSize, 1.2 * s.fontSize);
      const width = measure(t, s);
      const run: TextRun = {
        text: t,
        x,
        y,
        newGroup,
        size: s.fontSize,
        lh: Math.max(0.1, lh),
        tr: s.fontSize > 0 ? (s.letterSpacing / s.fontSize) * 1000 : 0,
        anchor: s.textAnchor,
        rtl: s.rtl,
        fill: [c[0], c[1], c[2], c[3] * s.fillOpacity],
        strokeFirst: s.strokeFirst,
        family: firstFamily(s.fontFamily),
        weight: s.fontWeight,
        italic: s.italic,
        width,
      };
      if (s.stroke && "c" in s.stroke && s.strokeWidth > 0)
        run.stroke = {
          c: [s.stroke.c[0], s.stroke.c[1], s.stroke.c[2], s.stroke.c[3] * s.strokeOpacity],
          w: s.strokeWidth,
        };
      if (s.fontSize > 0) runs.push(run);
      x += width;
      newGroup = false;
      atGroupStart = false;
      endsWithSpace = t.endsWith(" ");
    }
  };
  visit(text, style, false);
  return { runs, partial };
}
