// The intermediate tree the page hands to the engine's SVG builder: everything the
// browser had to answer (XML, CSS colours, style cascade, lengths, path grammar, text
// metrics) is resolved here; what the tree means as Lottie layers is decided in the engine.

/** A 2D affine matrix [a, b, c, d, e, f] as SVG writes it. */
export type Matrix = [number, number, number, number, number, number];
/** A colour in 0..1, alpha last. */
export type Rgba = [number, number, number, number];

/** A fill or stroke: none, a colour, a gradient reference (with its fallback), or unusable. */
export type Paint = null | { c: Rgba } | { url: string; fb?: Paint } | { bad: true };

/** Absolute path segments: M/L x y, H x, V y, C x1 y1 x2 y2 x y, Q x1 y1 x y, Z. */
export type Segment = [string, ...number[]];

export interface ShapeStyle {
  fill: Paint;
  fillOpacity: number;
  evenOdd: boolean;
  stroke: Paint;
  strokeOpacity: number;
  strokeWidth: number;
  cap: "butt" | "round" | "square";
  join: "miter" | "round" | "bevel";
  miter: number;
  dash: number[] | null;
  dashOffset: number;
  /** `paint-order` starts with stroke. */
  strokeFirst: boolean;
}

export type Primitive =
  | { t: "rc"; x: number; y: number; w: number; h: number; rx: number; ry: number }
  | { t: "el"; cx: number; cy: number; rx: number; ry: number };

export interface ShapeNode extends ShapeStyle {
  k: "s";
  name?: string;
  m: Matrix;
  opacity: number;
  prim?: Primitive;
  d: Segment[];
  /** Indices into `SvgTree.clips`, outermost first. */
  clips: number[];
}

export interface TextRun {
  text: string;
  x: number;
  y: number;
  /** A new absolute position started this run. */
  newGroup: boolean;
  size: number;
  lh: number;
  tr: number;
  anchor: "start" | "middle" | "end";
  rtl: boolean;
  fill: Rgba | null;
  stroke?: { c: Rgba; w: number };
  strokeFirst: boolean;
  family: string;
  weight: number;
  italic: boolean;
  /** Measured advance in pixels, letter spacing included. */
  width: number;
}

export interface TextNode {
  k: "t";
  name?: string;
  m: Matrix;
  opacity: number;
  runs: TextRun[];
  clips: number[];
}

export interface GroupNode {
  k: "g";
  name?: string;
  opacity: number;
  /** The root with opacity 1, or an unnamed `use` with opacity 1: children are not wrapped. */
  flat: boolean;
  children: SvgNode[];
}

export type SvgNode = GroupNode | ShapeNode | TextNode;

export interface GradientStop {
  o: number;
  c: Rgba;
}

export interface GradientDef {
  t: "linear" | "radial";
  /** objectBoundingBox units (the default). */
  bbox: boolean;
  m: Matrix;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  cx: number;
  cy: number;
  r: number;
  /** A focal point apart from the centre, or `fr` other than 0. */
  focal: boolean;
  /** `spreadMethod` other than pad. */
  spread: boolean;
  stops: GradientStop[];
}

/** A resolved `clip-path` or `mask` reference. */
export interface ClipRef {
  mask: boolean;
  /** Usable: one graphics child of a usable kind; otherwise the engine marks partial. */
  ok: boolean;
  /** The reference's matrix times the clip element's and the child's own transforms. */
  m: Matrix;
  d: Segment[];
  /** A mask's own rectangle in user space, when it has one. */
  rect?: { x: number; y: number; w: number; h: number; m: Matrix };
}

export interface SvgTree {
  /** Root `width`/`height` when both are given. */
  width?: number;
  height?: number;
  title?: string;
  /** Something was dropped or approximated while reading. */
  partial: boolean;
  gradients: Record<string, GradientDef>;
  clips: ClipRef[];
  root: GroupNode;
}
