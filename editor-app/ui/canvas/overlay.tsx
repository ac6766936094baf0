// The canvas overlay: selection outlines and the box with its handles, the selected shape
// group's box, snap guides, the marquee, the box a shape tool is drawing, the pencil's stroke,
// the pen's path so far and the nodes of the path being edited, the anchor, the gradient
// points and the trim handles. Drawn in canvas units over the renderer's canvas.

import { createPortal } from "preact/compat";
import type { CanvasContext, Point } from "./context";
import { handlePoints, rotatePoint } from "./handles";
import { activeCrop, cropFrame, cropHandleFractions, framePoint } from "./image-crop";
import type { CanvasHandles } from "./point-drags";
import "./overlay.css";

type PathNodes = { x: number; y: number; in: Point; out: Point }[];

/** SVG path data of nodes with absolute handle points. */
function nodesPath(nodes: PathNodes, closed: boolean): string {
  if (nodes.length === 0) return "";
  const parts = [`M ${nodes[0].x} ${nodes[0].y}`];
  const count = closed ? nodes.length : nodes.length - 1;
  for (let k = 0; k < count; k++) {
    const a = nodes[k];
    const b = nodes[(k + 1) % nodes.length];
    parts.push(`C ${a.out.x} ${a.out.y} ${b.in.x} ${b.in.y} ${b.x} ${b.y}`);
  }
  if (closed) parts.push("Z");
  return parts.join(" ");
}

/** The pen's draft ({v, i, o} with relative handles) as nodes. */
function draftNodes(draft: unknown): PathNodes {
  const d = draft as { v?: number[][]; i?: number[][]; o?: number[][] } | null;
  if (!d?.v) return [];
  return d.v.map((v, k) => ({
    x: v[0],
    y: v[1],
    in: { x: v[0] + (d.i?.[k]?.[0] ?? 0), y: v[1] + (d.i?.[k]?.[1] ?? 0) },
    out: { x: v[0] + (d.o?.[k]?.[0] ?? 0), y: v[1] + (d.o?.[k]?.[1] ?? 0) },
  }));
}

export function CanvasOverlay({ ctx }: { ctx: CanvasContext }) {
  const { store, marks } = ctx;
  const state = store.state.value;
  const selection = store.selection.value;
  const { width, height } = ctx.size();
  const px = ctx.pixel();
  const geometry =
    selection.selectedIds.length > 0 && !state.drawing
      ? (store.query("selectedGeometry") as {
          layers: { id: number; geometry: { corners: Point[] } }[];
          combined: { bounds: { left: number; top: number; right: number; bottom: number } };
        } | null)
      : null;
  const edited = state.pathMode
    ? (store.query("editedPathOnCanvas") as { closed: boolean; nodes: PathNodes } | null)
    : null;
  const points =
    selection.selectedIds.length === 1 && !state.drawing && !state.pathMode && state.interaction !== "maskDrag"
      ? (store.query("canvasHandles") as CanvasHandles)
      : null;
  const shapeGroup = selection.shapeGroup ? (store.query("shapeGroupOnCanvas") as { corners: Point[] } | null) : null;
  const crop = activeCrop(store);
  const cropShape = crop ? cropFrame(store, crop.layerId) : null;
  const guides = marks.guides.value;
  const marquee = marks.marquee.value;
  const drawBox = marks.drawBox.value;
  const pencil = marks.pencil.value;
  const draft = state.drawing ? draftNodes(state.draftPath) : [];
  const handle = 8 * px;
  const selectedPoints = new Set(selection.selectedPoints as number[]);

  return createPortal(
    <svg class="canvas-marks" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" data-testid="canvas-marks">
      {geometry?.layers.map((l) => (
        <polygon key={l.id} class="mark-outline" points={l.geometry.corners.map((c) => `${c.x},${c.y}`).join(" ")} />
      ))}
      {geometry && !edited
        ? (() => {
            const b = geometry.combined.bounds;
            const rot = rotatePoint(b, px);
            return (
              <g class="mark-box">
                <rect x={b.left} y={b.top} width={b.right - b.left} height={b.bottom - b.top} />
                <line x1={(b.left + b.right) / 2} y1={b.top} x2={rot.x} y2={rot.y} />
                <circle class="mark-rotate" cx={rot.x} cy={rot.y} r={handle / 2} />
                {handlePoints(b).map((h) => (
                  <rect
                    key={h.name}
                    class="mark-handle"
                    data-handle={h.name}
                    x={h.at.x - handle / 2}
                    y={h.at.y - handle / 2}
                    width={handle}
                    height={handle}
                  />
                ))}
              </g>
            );
          })()
        : null}
      {shapeGroup ? (
        <polygon
          class="mark-shape-group"
          data-testid="shape-group-box"
          points={shapeGroup.corners.map((c) => `${c.x},${c.y}`).join(" ")}
        />
      ) : null}
      {guides.x !== undefined ? <line class="mark-guide" x1={guides.x} y1={0} x2={guides.x} y2={height} /> : null}
      {guides.y !== undefined ? <line class="mark-guide" x1={0} y1={guides.y} x2={width} y2={guides.y} /> : null}
      {marquee ? (
        <rect
          class="mark-marquee"
          x={marquee.left}
          y={marquee.top}
          width={marquee.right - marquee.left}
          height={marquee.bottom - marquee.top}
        />
      ) : null}
      {drawBox ? (
        drawBox.kind === "ellipse" ? (
          <ellipse
            class="mark-draw"
            cx={(drawBox.box.left + drawBox.box.right) / 2}
            cy={(drawBox.box.top + drawBox.box.bottom) / 2}
            rx={(drawBox.box.right - drawBox.box.left) / 2}
            ry={(drawBox.box.bottom - drawBox.box.top) / 2}
          />
        ) : (
          <rect
            class="mark-draw"
            x={drawBox.box.left}
            y={drawBox.box.top}
            width={drawBox.box.right - drawBox.box.left}
            height={drawBox.box.bottom - drawBox.box.top}
          />
        )
      ) : null}
      {pencil.length > 1 ? <polyline class="mark-draw" points={pencil.map((p) => `${p.x},${p.y}`).join(" ")} /> : null}
      {draft.length > 0 ? (
        <g class="mark-path">
          <path d={nodesPath(draft, false)} />
          {draft.map((n, k) => (
            <rect key={k} class="mark-node" x={n.x - handle / 2} y={n.y - handle / 2} width={handle} height={handle} />
          ))}
        </g>
      ) : null}
      {edited ? (
        <g class="mark-path" data-testid="edited-path">
          <path d={nodesPath(edited.nodes, edited.closed)} />
          {edited.nodes.map((n, k) =>
            selectedPoints.has(k) ? (
              <g key={`h${k}`} class="mark-tangent">
                <line x1={n.x} y1={n.y} x2={n.in.x} y2={n.in.y} />
                <line x1={n.x} y1={n.y} x2={n.out.x} y2={n.out.y} />
                <circle cx={n.in.x} cy={n.in.y} r={handle / 3} />
                <circle cx={n.out.x} cy={n.out.y} r={handle / 3} />
              </g>
            ) : null,
          )}
          {edited.nodes.map((n, k) => (
            <rect
              key={k}
              class={selectedPoints.has(k) ? "mark-node mark-node-selected" : "mark-node"}
              x={n.x - handle / 2}
              y={n.y - handle / 2}
              width={handle}
              height={handle}
            />
          ))}
        </g>
      ) : null}
      {crop && cropShape ? (
        <g class="mark-crop" data-testid="crop-box">
          <polygon class="mark-crop-image" points={cropShape.corners.map((c) => `${c.x},${c.y}`).join(" ")} />
          <polygon
            points={[
              [crop.rect.x, crop.rect.y],
              [crop.rect.x + crop.rect.w, crop.rect.y],
              [crop.rect.x + crop.rect.w, crop.rect.y + crop.rect.h],
              [crop.rect.x, crop.rect.y + crop.rect.h],
            ]
              .map(([u, v]) => framePoint(cropShape, u, v))
              .map((p) => `${p.x},${p.y}`)
              .join(" ")}
          />
          {cropHandleFractions(crop.rect).map(([u, v], k) => {
            const p = framePoint(cropShape, u, v);
            return <rect key={k} x={p.x - handle / 2} y={p.y - handle / 2} width={handle} height={handle} />;
          })}
        </g>
      ) : null}
      {points?.gradients.length ? (
        <g class="mark-gradient" data-testid="gradient-handles">
          {(["fill", "stroke"] as const).map((paint) => {
            const [a, b] = points.gradients.filter((g) => g.paint === paint);
            return a && b ? <line key={paint} x1={a.x} y1={a.y} x2={b.x} y2={b.y} /> : null;
          })}
          {points.gradients.map((g) => (
            <circle key={`${g.paint}-${g.which}`} cx={g.x} cy={g.y} r={handle / 2} />
          ))}
        </g>
      ) : null}
      {points?.trims.length ? (
        <g class="mark-trim" data-testid="trim-handles">
          {points.trims.map((t) => (
            <rect
              key={t.which}
              data-which={t.which}
              x={t.x - handle / 2}
              y={t.y - handle / 2}
              width={handle}
              height={handle}
              transform={`rotate(45 ${t.x} ${t.y})`}
            />
          ))}
        </g>
      ) : null}
      {points?.anchor ? (
        <g class="mark-anchor" data-testid="anchor-handle">
          <circle cx={points.anchor.x} cy={points.anchor.y} r={handle / 2} />
          <line x1={points.anchor.x - handle} y1={points.anchor.y} x2={points.anchor.x + handle} y2={points.anchor.y} />
          <line x1={points.anchor.x} y1={points.anchor.y - handle} x2={points.anchor.x} y2={points.anchor.y + handle} />
        </g>
      ) : null}
    </svg>,
    ctx.stage.overlay,
  );
}
