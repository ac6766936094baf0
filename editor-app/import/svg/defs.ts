// Referenced definitions: gradients (with their href chains) and clip paths and masks,
// resolved once per reference into what the engine's builder needs.
import { parseColor } from "./colors";
import { drawnOf, segments } from "./geometry";
import { fraction, length, opacity, type Viewport } from "./lengths";
import { computeStyle, INITIAL, usedPaint, type Cascade } from "./styles";
import { IDENTITY, multiply, parseTransform } from "./transforms";
import type { ClipRef, GradientDef, GradientStop, Matrix } from "./tree";
import { SVG_NS } from "./document";

export const NON_RENDERING = new Set([
  "defs",
  "title",
  "desc",
  "metadata",
  "linearGradient",
  "radialGradient",
  "clipPath",
  "mask",
  "pattern",
  "filter",
  "symbol",
  "script",
  "style",
]);

export function hrefOf(el: Element): string | null {
  const v = el.getAttribute("href") ?? el.getAttributeNS("http://www.w3.org/1999/xlink", "href");
  const m = v ? /^\s*#(.+?)\s*$/.exec(v) : null;
  return m ? m[1] : null;
}

function ownTransform(cascade: Cascade, el: Element, name: string): Matrix {
  const v = cascade.get(el, name);
  return (v && parseTransform(v, name === "transform" && cascade.fromCss(el, name))) || IDENTITY;
}

export class Definitions {
  readonly gradients: Record<string, GradientDef> = {};
  readonly clips: ClipRef[] = [];
  private byId = new Map<string, Element>();

  constructor(
    root: Element,
    private cascade: Cascade,
    private vp: Viewport,
  ) {
    for (const el of Array.from(root.getElementsByTagName("*"))) {
      const id = el.getAttribute("id");
      if (id && !this.byId.has(id)) this.byId.set(id, el);
    }
  }

  element(id: string): Element | undefined {
    return this.byId.get(id);
  }

  /** Registers the gradient `id` when it resolves (with stops); the engine treats other ids as missing. */
  gradient(id: string): void {
    if (id in this.gradients) return;
    const chain: Element[] = [];
    const seen = new Set<Element>();
    for (let el = this.byId.get(id); el && !seen.has(el); el = this.byId.get(hrefOf(el) ?? "")) {
      if (el.namespaceURI !== SVG_NS || (el.localName !== "linearGradient" && el.localName !== "radialGradient")) break;
      seen.add(el);
      chain.push(el);
    }
    if (!chain.length) return;
    const attr = (name: string) => {
      for (const el of chain) if (el.hasAttribute(name)) return el.getAttribute(name) as string;
      return undefined;
    };
    const stopsOwner = chain.find((el) => Array.from(el.children).some((c) => c.localName === "stop"));
    const stops: GradientStop[] = [];
    let last = 0;
    for (const stop of stopsOwner ? Array.from(stopsOwner.children) : []) {
      if (stop.localName !== "stop") continue;
      const o = Math.max(last, Math.min(1, Math.max(0, fraction(this.cascade.get(stop, "offset"), 0))));
      last = o;
      const colorText = this.cascade.get(stop, "stop-color") ?? "black";
      const current = parseColor(this.cascade.get(stop, "color") ?? "black") ?? [0, 0, 0, 1];
      const c = /^currentcolor$/i.test(colorText) ? current : (parseColor(colorText) ?? [0, 0, 0, 1]);
      stops.push({ o, c: [c[0], c[1], c[2], c[3] * opacity(this.cascade.get(stop, "stop-opacity"))] });
    }
    if (!stops.length) return;
    if (stops.length === 1) stops.push({ ...stops[0], o: 1 });
    const bbox = attr("gradientUnits") !== "userSpaceOnUse";
    const coord = (name: string, axis: "x" | "y" | "r", fallback: string) => {
      const v = attr(name) ?? fallback;
      return bbox ? fraction(v, 0) : length(v, this.vp, axis, 16, 0);
    };
    const transform = attr("gradientTransform");
    const linear = chain[0].localName === "linearGradient";
    const cx = coord("cx", "x", "50%");
    const cy = coord("cy", "y", "50%");
    const fx = attr("fx");
    const fy = attr("fy");
    const focal =
      !linear &&
      ((fx !== undefined && coord("fx", "x", "50%") !== cx) ||
        (fy !== undefined && coord("fy", "y", "50%") !== cy) ||
        coord("fr", "r", "0") !== 0);
    this.gradients[id] = {
      t: linear ? "linear" : "radial",
      bbox,
      m: (transform && parseTransform(transform)) || IDENTITY,
      x1: coord("x1", "x", "0%"),
      y1: coord("y1", "y", "0%"),
      x2: coord("x2", "x", "100%"),
      y2: coord("y2", "y", "0%"),
      cx,
      cy,
      r: coord("r", "r", "50%"),
      focal,
      spread: (attr("spreadMethod") ?? "pad") !== "pad",
      stops,
    };
  }

  /** A clip-path or mask reference at the matrix it is used with, as an index into `clips`. */
  clip(id: string, mask: boolean, m: Matrix, vp: Viewport): number {
    const out: ClipRef = { mask, ok: false, m, d: [] };
    this.clips.push(out);
    const el = this.byId.get(id);
    if (!el || el.namespaceURI !== SVG_NS || el.localName !== (mask ? "mask" : "clipPath"))
      return this.clips.length - 1;
    const units = el.getAttribute(mask ? "maskContentUnits" : "clipPathUnits");
    if (units === "objectBoundingBox") return this.clips.length - 1;
    const children = Array.from(el.children).filter(
      (c) => c.namespaceURI === SVG_NS && !NON_RENDERING.has(c.localName),
    );
    if (children.length !== 1) return this.clips.length - 1;
    const child = children[0];
    const get = (name: string) => this.cascade.get(child, name);
    const style = computeStyle(this.cascade, child, computeStyle(this.cascade, el, INITIAL, vp), vp);
    const drawn = drawnOf(child, get, vp, style.fontSize);
    const d = drawn ? segments(drawn.d) : null;
    if (!d) return this.clips.length - 1;
    if (mask) {
      const alpha = this.cascade.get(el, "mask-type") === "alpha";
      const paint = usedPaint(style.fill, style.color);
      const fill = paint && "c" in paint ? paint.c : null;
      const white = fill && fill[0] === 1 && fill[1] === 1 && fill[2] === 1;
      const opaque = fill && fill[3] === 1 && style.fillOpacity === 1 && opacity(get("opacity")) === 1;
      if (!fill || !opaque || (!alpha && !white) || usedPaint(style.stroke, style.color)) return this.clips.length - 1;
      if (["x", "y", "width", "height"].some((a) => el.hasAttribute(a))) {
        if (el.getAttribute("maskUnits") !== "userSpaceOnUse") return this.clips.length - 1;
        const a = (name: string, axis: "x" | "y", fallback: string) =>
          length(el.getAttribute(name) ?? fallback, vp, axis, 16, 0);
        out.rect = {
          x: a("x", "x", "-10%"),
          y: a("y", "y", "-10%"),
          w: a("width", "x", "120%"),
          h: a("height", "y", "120%"),
          m,
        };
      }
    }
    out.m = multiply(
      multiply(m, ownTransform(this.cascade, el, "transform")),
      ownTransform(this.cascade, child, "transform"),
    );
    out.d = d;
    out.ok = true;
    return this.clips.length - 1;
  }
}
