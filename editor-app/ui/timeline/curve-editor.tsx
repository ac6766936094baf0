// The easing curve editor: the segment's cubic from (0, 0) to (1, 1) with its two
// handles. Dragging a handle writes the curve through the engine (which clamps the x
// values to 0..1); the drawing maps unit coordinates to the box, y upwards, with room
// above and below for overshoot.

import type { EngineStore } from "../../engine";
import { t } from "../../i18n/catalogue";

type Curve = { x1: number; y1: number; x2: number; y2: number };

const SIZE = 200;
const PAD = 40; // overshoot room above and below
const toX = (u: number) => u * SIZE;
const toY = (v: number) => PAD + (1 - v) * SIZE;

export function CurveEditor({ store, curve }: { store: EngineStore; curve: Curve }) {
  const press = (handle: 1 | 2) => (event: PointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const svg = (event.currentTarget as SVGElement).ownerSVGElement;
    if (!svg) return;
    const box = svg.getBoundingClientRect();
    const scale = box.width / SIZE;
    const target = event.currentTarget as SVGElement;
    target.setPointerCapture(event.pointerId);
    let current = { ...curve };
    const move = (e: PointerEvent) => {
      const u = (e.clientX - box.left) / scale / SIZE;
      const v = 1 - ((e.clientY - box.top) / scale - PAD) / SIZE;
      current = handle === 1 ? { ...current, x1: u, y1: v } : { ...current, x2: u, y2: v };
      const written = store.act("writeKeyEasing", current);
      if (written.curve) current = written.curve;
    };
    const up = () => {
      target.removeEventListener("pointermove", move);
      target.removeEventListener("pointerup", up);
    };
    target.addEventListener("pointermove", move);
    target.addEventListener("pointerup", up);
  };

  const d = `M ${toX(0)} ${toY(0)} C ${toX(curve.x1)} ${toY(curve.y1)} ${toX(curve.x2)} ${toY(curve.y2)} ${toX(1)} ${toY(1)}`;
  return (
    <svg class="tl-curve" viewBox={`-8 0 ${SIZE + 16} ${SIZE + 2 * PAD}`} aria-label={t("编辑贝塞尔缓动曲线")}>
      <rect x={0} y={PAD} width={SIZE} height={SIZE} class="tl-curve-box" />
      <line x1={toX(0)} y1={toY(0)} x2={toX(curve.x1)} y2={toY(curve.y1)} class="tl-curve-arm" />
      <line x1={toX(1)} y1={toY(1)} x2={toX(curve.x2)} y2={toY(curve.y2)} class="tl-curve-arm" />
      <path d={d} class="tl-curve-path" />
      <circle
        cx={toX(curve.x1)}
        cy={toY(curve.y1)}
        r={7}
        class="tl-curve-handle"
        data-handle="1"
        onPointerDown={press(1)}
      >
        <title>{t("缓动起点手柄")}</title>
      </circle>
      <circle
        cx={toX(curve.x2)}
        cy={toY(curve.y2)}
        r={7}
        class="tl-curve-handle"
        data-handle="2"
        onPointerDown={press(2)}
      >
        <title>{t("缓动终点手柄")}</title>
      </circle>
    </svg>
  );
}
