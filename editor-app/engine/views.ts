// The shapes of what the engine's queries answer, named in the command
// definitions (engine/core/commands/) and used by the generated declarations.

/** A status text as a catalogue key and its placeholder values; the page translates it. */
export interface Notice {
  key: string;
  args: string[];
}

export interface DocumentSummary {
  id: string;
  name: string;
  revision: number;
  stageBg: string | null;
  cloud: unknown;
  cloudDirty: boolean;
}

/** A cloud link as stored: `dirty` only when the local copy has changes not in the cloud. */
export interface CloudLink {
  id: string;
  version: number;
  updatedAt: string;
  dirty?: true;
}

/** What the workspace store keeps under "project:" + id. */
export interface StoredDocument {
  id: string;
  project: Record<string, unknown>;
  stageBg?: "paper" | "white" | "dark" | "checker";
  scaleLinks?: Record<string, boolean>;
  cloud?: CloudLink;
}

export interface KeyRef {
  layerId: number;
  prop: string;
  time: number | null;
}

export interface EditorStateView {
  ready: boolean;
  activeProjectId: string;
  compPath: string[];
  compName: string;
  width: number;
  height: number;
  fr: number;
  ip: number;
  op: number;
  duration: number;
  playheadFrame: number;
  frame: number;
  playing: boolean;
  tool: string;
  shapeTool: string;
  penTool: string;
  pathMode: boolean;
  maskIndex: number | null;
  handleMode: string;
  drawing: boolean;
  /** "rectangle" or "ellipse" while a mask is being drawn, else empty. */
  maskShape: string;
  draftPath: unknown;
  zoom: number;
  pan: { x: number; y: number };
  fitted: boolean;
  snapEnabled: boolean;
  anchorVisible: boolean;
  stageBg: string;
  tab: string;
  notice: Notice | null;
  interactionNotice: Notice | null;
  interactionNoticeId: number;
  timelineZoom: number;
  timelineScroll: number;
  // Layer id -> true (every track shown) or the track filters shown.
  timelineExpansion: Record<string, true | string[]>;
  exporting: string;
  modalOpen: boolean;
  takenOver: boolean;
  interaction: string;
  canUndo: boolean;
  canRedo: boolean;
  undoSteps: number;
  redoSteps: number;
  layerClipboard: number;
  keyClipboard: number;
  revision: number;
  contentRevision: number;
}

export interface SelectionView {
  selected: number | null;
  selectedIds: number[];
  selectedKeys: KeyRef[];
  shapeGroup: { layerId: number; path: number[] } | null;
  shapePath: { layerId: number; path: number[] } | null;
  groupPath: number[];
  selectedPoints: number[];
  pointIndex: number;
}

export interface LayerSummary {
  id: number;
  name: string;
  type: number;
  parent: number | null;
  hidden: boolean;
  locked: boolean;
  ip: number;
  op: number;
  matteMode: number;
  matteSource: number | null;
  isMatteSource: boolean;
}

export interface TrackRow {
  key: string;
  label: string;
  keys: { time: number; hold: boolean }[];
}

export interface CommandDescription {
  name: string;
  kind: "action" | "query" | "scene";
  summary: string;
  input: unknown;
  result: string;
}

export interface Point {
  x: number;
  y: number;
}

export interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** A layer's canvas geometry (what the canvas draws handles for). */
export interface LayerGeometry {
  type: string;
  transform: {
    position: Point;
    anchor: Point;
    scale: Point;
    rotation: number;
    /** The 2D affine matrix from layer to canvas space, when the layer has parents. */
    matrix?: { a: number; b: number; c: number; d: number; e: number; f: number };
  };
  center: Point;
  size: Point;
  path?: unknown;
  pathBounds?: Bounds;
  radius: number;
  strokeRadius: number;
  corners: Point[];
  bounds: Bounds;
  alignmentBounds?: Bounds;
}

/** A timeline key as the rows show it: `at` is its place as a fraction of the track width. */
export interface TimelineKey {
  time: number;
  at: number;
  easing: "linear" | "eased" | "hold";
  /** The track's last key (only hold easing applies to it). */
  last: boolean;
}

/** One row of the timeline: a layer, or one shown track of an expanded layer. */
export type TimelineRow =
  | {
      kind: "layer";
      layerId: number;
      name: string;
      hidden: boolean;
      locked: boolean;
      matteSource: boolean;
      expanded: boolean;
      hasTracks: boolean;
      ip: number;
      op: number;
      /** The bar's ends as fractions of the track width. */
      start: number;
      end: number;
    }
  | { kind: "track"; layerId: number; key: string; label: string; keys: TimelineKey[] };

/** A number shown in a panel field: the value and its text (three decimals). */
export interface FieldNumber {
  value: number | null;
  text: string;
}

export interface TransformField {
  key: "p" | "a" | "s" | "r" | "o";
  components: { value: number; text: string }[];
  animated: boolean;
  /** A key exists at the current frame. */
  keyed: boolean;
}

export interface PropertyPanelView {
  project: { name: string; w: FieldNumber; h: FieldNumber; fr: FieldNumber; op: FieldNumber; stageBg: string };
  layer: {
    id: number;
    name: string;
    type: number;
    locked: boolean;
    scaleLinked: boolean;
    ip: FieldNumber;
    op: FieldNumber;
    transform: TransformField[];
    /** Plain text layers: the document at the current frame. */
    text: {
      content: string;
      size: FieldNumber;
      lineHeight: FieldNumber;
      letterSpacing: FieldNumber;
      /** `j`: 0 left, 1 right, 2 centre. */
      align: number;
      color: string;
      /** The fill's alpha, 0..1. */
      alpha: number;
      animated: boolean;
      /** A key exists at the current frame. */
      keyed: boolean;
      font: { family: string; weight: number; italic: boolean; families: string[] };
      stroke: { color: string; width: FieldNumber } | null;
    } | null;
    /** Precomposition layers: time remapping. */
    precomp: {
      remap: boolean;
      seconds: FieldNumber;
      animated: boolean;
      keyed: boolean;
      /** The solid paints of the layers inside the precomposition. */
      assetPaints: {
        assetId: string;
        paints: { key: string; layer: string; kind: "fill" | "stroke"; color: string; opacity: FieldNumber }[];
      } | null;
    } | null;
    geometry: GeometryPanel | null;
    /** Shape layers: their trim paths and repeaters. */
    shapeEffects: ShapeEffectControls[] | null;
    /** Layers that take masks: their masks and the modes to choose from. */
    effects: { kinds: { kind: string; label: string }[]; effects: EffectControls[] } | null;
    masks: { masks: MaskControls[]; modes: { mode: string; label: string }[] } | null;
    appearance: { fill: PaintControls | null; stroke: PaintControls | null } | null;
    /** `candidatesKey` changes when the `matteCandidates` list does. */
    matte: { mode: number; source: number | null; missing: number | null; candidatesKey: string };
  } | null;
}

/** One geometry control: the property path its key toggle uses, the value and its text. */
export interface GeometryControl {
  path: string;
  value: number;
  text: string;
  animated: boolean;
  keyed: boolean;
}

export interface GeometryPanel {
  kind: "rc" | "el" | "sr" | "sh";
  width?: GeometryControl;
  height?: GeometryControl;
  radius?: GeometryControl;
  star?: boolean;
  points?: GeometryControl;
  outer?: GeometryControl;
  inner?: GeometryControl;
}

/** A fill or stroke of an editable shape layer at the current frame. */
export interface PaintControls {
  index: number;
  kind: "solid" | "linear" | "radial";
  /** #rrggbb for a solid paint. */
  color: string | null;
  opacity: FieldNumber;
  width?: FieldNumber;
  /** Gradient paints that can be edited here: their stops and points. */
  gradient?: GradientControls | null;
}

export interface GradientControls {
  type: "linear" | "radial";
  /** Positions in percent. */
  stops: { position: FieldNumber; color: string; alpha: number }[];
  start: [number, number];
  end: [number, number];
}

export interface ShapeEffectControls {
  kind: "trim" | "repeater";
  /** The item's path ("shapes.0.it.3"). */
  path: string;
  fields: (GeometryControl & { field: string })[];
}

export interface MaskControls {
  index: number;
  name: string;
  mode: string;
  inverted: boolean;
  opacity: FieldNumber;
  expansion: FieldNumber;
  pathAnimated: boolean;
  pathKeyed: boolean;
}

export interface EffectControls {
  index: number;
  kind: string;
  label: string;
  parameters: {
    key: string;
    label: string;
    unit: string;
    kind: "number" | "color" | "options";
    /** False while the parameter is animated. */
    editable: boolean;
    value: number;
    text: string;
    color: string | null;
    step: number;
    options: { label: string; value: number }[];
  }[];
}

/** A text mask of the overlay: its path in canvas units, how it combines, and its opacity. */
export interface TextOverlayMask {
  mode: string;
  inverted: boolean;
  opacity: number;
  d: string;
}

/**
 * One text layer the canvas draws above the renderer, worked out by the engine: the matrix maps
 * layer space (first baseline at y 0) to canvas units; colours are [r, g, b, a] in 0..1.
 */
export interface TextOverlayItem {
  id: number;
  matrix: [number, number, number, number, number, number];
  opacity: number;
  fontFamily: string;
  fontWeight: number;
  italic: boolean;
  size: number;
  /** 0 left, 1 right, 2 centre. */
  justify: number;
  lineHeight: number;
  letterSpacing: number;
  fill: number[] | null;
  stroke: { color: number[]; width: number } | null;
  strokeOverFill: boolean;
  lines: string[];
  masks: TextOverlayMask[];
}
