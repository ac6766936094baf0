// The traversal: viewports, matrices, inherited styles, clip and mask references and
// `use` expansion, producing the tree's nodes in document order.
import { Definitions, hrefOf, NON_RENDERING } from "./defs";
import { SVG_NS } from "./document";
import { SvgImportError, USE_FAN_OUT } from "./errors";
import { DRAWABLE, drawnOf, segments } from "./geometry";
import { length, numberList, opacity, type Viewport } from "./lengths";
import { computeStyle, usedPaint, type Cascade, type Computed } from "./styles";
import { textRuns } from "./text";
import { IDENTITY, multiply, parseTransform, translate } from "./transforms";
import type { GroupNode, Matrix, Paint, ShapeStyle, SvgNode } from "./tree";

/** Elements a `use` may instantiate in one import, counted over every expansion. */
export const MAX_USE_ELEMENTS = 10_000;

interface Context {
  m: Matrix;
  vp: Viewport;
  style: Computed;
  clips: number[];
}

export function viewportOf(
  el: Element,
  parentVp: Viewport,
  fontSize: number,
  root: boolean,
): { m: Matrix; vp: Viewport } {
  const vb = numberList(el.getAttribute("viewBox"));
  const hasVb = vb.length === 4 && vb[2] > 0 && vb[3] > 0;
  const w = length(el.getAttribute("width"), parentVp, "x", fontSize, root ? NaN : parentVp.w);
  const h = length(el.getAttribute("height"), parentVp, "y", fontSize, root ? NaN : parentVp.h);
  const vp = hasVb ? { w: vb[2], h: vb[3] } : { w: w > 0 ? w : 300, h: h > 0 ? h : 150 };
  let m: Matrix = root
    ? IDENTITY
    : translate(
        length(el.getAttribute("x"), parentVp, "x", fontSize, 0),
        length(el.getAttribute("y"), parentVp, "y", fontSize, 0),
      );
  if (hasVb && w > 0 && h > 0) {
    const par = (el.getAttribute("preserveAspectRatio") ?? "")
      .trim()
      .replace(/^defer\s+/, "")
      .split(/\s+/);
    const align = par[0] || "xMidYMid";
    let sx = w / vb[2];
    let sy = h / vb[3];
    let tx = 0;
    let ty = 0;
    if (align !== "none") {
      const s = par[1] === "slice" ? Math.max(sx, sy) : Math.min(sx, sy);
      sx = sy = s;
      const fx = align.startsWith("xMid") ? 0.5 : align.startsWith("xMax") ? 1 : 0;
      const fy = align.endsWith("YMid") ? 0.5 : align.endsWith("YMax") ? 1 : 0;
      tx = (w - vb[2] * s) * fx;
      ty = (h - vb[3] * s) * fy;
    }
    m = multiply(m, [sx, 0, 0, sy, tx - vb[0] * sx, ty - vb[1] * sy]);
  } else if (hasVb) {
    m = multiply(m, translate(-vb[0], -vb[1]));
  }
  return { m, vp };
}

export class Walker {
  partial = false;
  private expanding = new Set<Element>();
  private useElements = 0;
  private useDepth = 0;

  constructor(
    private cascade: Cascade,
    readonly defs: Definitions,
  ) {}

  private nameOf(el: Element): string | undefined {
    const id = el.getAttribute("id");
    if (id) return id;
    for (const c of Array.from(el.children))
      if (c.localName === "title" && c.namespaceURI === SVG_NS) return c.textContent?.trim() || undefined;
    return undefined;
  }

  private transformOf(el: Element): Matrix {
    const v = this.cascade.get(el, "transform");
    if (v === undefined) return IDENTITY;
    const m = parseTransform(v, this.cascade.fromCss(el, "transform"));
    if (!m) this.partial = true;
    return m ?? IDENTITY;
  }

  private paint(p: Paint): void {
    if (p && "url" in p) this.defs.gradient(p.url);
  }

  private references(el: Element, ctx: Context): number[] {
    let clips = ctx.clips;
    for (const [prop, mask] of [
      ["clip-path", false],
      ["mask", true],
    ] as const) {
      const v = this.cascade.get(el, prop);
      if (v === undefined || v === "none") continue;
      const m = /^url\(\s*['"]?#([^'")]+)['"]?\s*\)$/.exec(v);
      if (!m) {
        this.partial = true;
        continue;
      }
      clips = [...clips, this.defs.clip(m[1], mask, ctx.m, ctx.vp)];
    }
    return clips;
  }

  /** The node for an element, or null when it draws nothing. */
  visit(el: Element, parent: Context, root = false): SvgNode | null {
    if (el.namespaceURI !== SVG_NS || NON_RENDERING.has(el.localName)) return null;
    if (this.useDepth > 0 && ++this.useElements > MAX_USE_ELEMENTS)
      throw new SvgImportError(USE_FAN_OUT, [String(MAX_USE_ELEMENTS)]);
    const display = this.cascade.get(el, "display");
    if (display === "none") return null;
    const style = computeStyle(this.cascade, el, parent.style, parent.vp);
    const own = this.transformOf(el);
    let m = root ? own : multiply(parent.m, own);
    let vp = parent.vp;
    if (el.localName === "svg") {
      const port = viewportOf(el, parent.vp, style.fontSize, root);
      m = multiply(m, port.m);
      vp = port.vp;
    }
    if (this.cascade.get(el, "filter") && this.cascade.get(el, "filter") !== "none") this.partial = true;
    for (const prop of ["marker-start", "marker-mid", "marker-end", "marker"]) {
      const v = this.cascade.get(el, prop);
      if (v && v !== "none") this.partial = true;
    }
    const ve = this.cascade.get(el, "vector-effect");
    if (ve && ve !== "none") this.partial = true;
    // Clip references live in the user space of the element (its own transform included),
    // for an svg element before its viewport mapping.
    const clipM = el.localName === "svg" ? (root ? own : multiply(parent.m, own)) : m;
    const clips = this.references(el, { m: clipM, vp: parent.vp, style, clips: parent.clips });
    const ctx: Context = { m, vp, style, clips };
    const name = this.nameOf(el);
    const alpha = opacity(this.cascade.get(el, "opacity"));
    const kind = el.localName;
    if (kind === "g" || kind === "svg" || kind === "a") {
      const group: GroupNode = { k: "g", opacity: alpha, flat: root && alpha === 1, children: [] };
      if (name) group.name = name;
      for (const child of Array.from(el.children)) {
        const node = this.visit(child, ctx);
        if (node) group.children.push(node);
      }
      return group.children.length ? group : null;
    }
    if (kind === "use") {
      const id = hrefOf(el);
      const target = id ? this.defs.element(id) : undefined;
      if (
        !target ||
        target.namespaceURI !== SVG_NS ||
        NON_RENDERING.has(target.localName) ||
        // Being expanded, or holding this use: it would repeat itself forever.
        this.expanding.has(target) ||
        target.contains(el)
      ) {
        this.partial = true;
        return null;
      }
      const at = translate(
        length(el.getAttribute("x"), vp, "x", style.fontSize, 0),
        length(el.getAttribute("y"), vp, "y", style.fontSize, 0),
      );
      this.expanding.add(target);
      this.useDepth++;
      try {
        const node = this.visit(target, { ...ctx, m: multiply(m, at) });
        if (!node) return null;
        return { k: "g", opacity: alpha, flat: !name && alpha === 1, children: [node], ...(name ? { name } : {}) };
      } finally {
        this.useDepth--;
        this.expanding.delete(target);
      }
    }
    if (!style.visible) return null;
    if (!m.every(Number.isFinite) || Math.abs(m[0] * m[3] - m[1] * m[2]) < 1e-12) return null;
    if (kind === "text") {
      const result = textRuns(this.cascade, el, style, vp);
      if (result.partial) this.partial = true;
      if (!result.runs.length) return null;
      return { k: "t", m, opacity: alpha, runs: result.runs, clips, ...(name ? { name } : {}) };
    }
    if (!DRAWABLE.has(kind)) {
      this.partial = true;
      return null;
    }
    const drawn = drawnOf(el, (n) => this.cascade.get(el, n), vp, style.fontSize);
    if (!drawn) return null;
    const d = segments(drawn.d);
    if (!d) {
      this.partial = true;
      return null;
    }
    const used = { ...style, fill: usedPaint(style.fill, style.color), stroke: usedPaint(style.stroke, style.color) };
    this.paint(used.fill);
    this.paint(used.stroke);
    return {
      k: "s",
      m,
      opacity: alpha,
      d,
      clips,
      ...shapeStyle(used),
      ...(drawn.prim ? { prim: drawn.prim } : {}),
      ...(name ? { name } : {}),
    };
  }
}

/** The paint fields of a computed style, the ones a shape node carries. */
function shapeStyle(style: ShapeStyle): ShapeStyle {
  const { fill, fillOpacity, evenOdd, stroke, strokeOpacity, strokeWidth } = style;
  const { cap, join, miter, dash, dashOffset, strokeFirst } = style;
  return {
    fill,
    fillOpacity,
    evenOdd,
    stroke,
    strokeOpacity,
    strokeWidth,
    cap,
    join,
    miter,
    dash,
    dashOffset,
    strokeFirst,
  };
}
