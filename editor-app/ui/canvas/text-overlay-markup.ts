// SVG markup of the text the canvas draws above the renderer, from the engine's items (what to
// draw is decided there). One writer for the stage overlay and for rendered exports, so an
// exported frame shows the text exactly as the canvas does. Coordinates are canvas units.

import type { TextOverlayItem, TextOverlayMask } from "../../engine/views";

/** Covers any canvas: the outside of a path is this box with the path cut out of it. */
const EVERYWHERE = "M -1000000 -1000000 H 1000000 V 1000000 H -1000000 Z";

function escape(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function num(value: number): string {
  return Number.isFinite(value) ? String(Math.round(value * 10000) / 10000) : "0";
}

/** "rgb(r, g, b)" of components in 0..1, and the alpha apart (SVG paints take it separately). */
function paint(colour: number[]): { rgb: string; alpha: number } {
  const channel = (v: number | undefined) => Math.round(Math.min(1, Math.max(0, Number(v) || 0)) * 255);
  const alpha = colour.length > 3 ? Math.min(1, Math.max(0, Number(colour[3]))) : 1;
  return { rgb: `rgb(${channel(colour[0])},${channel(colour[1])},${channel(colour[2])})`, alpha };
}

/**
 * The masks as one luminance mask: each mask paints its shape (or, inverted, everything outside
 * it) white to add and black to subtract; an intersecting mask blacks out what lies outside
 * it. What is shown at first follows the first mask: nothing when it adds, everything else.
 */
function maskMarkup(id: string, masks: TextOverlayMask[]): string {
  const first = masks[0]?.mode ?? "a";
  let body = `<path d="${EVERYWHERE}" fill="${first === "s" || first === "i" ? "white" : "black"}"/>`;
  for (const mask of masks) {
    const intersect = mask.mode === "i";
    // Intersecting keeps the inside: it paints the outside black (the inside when inverted).
    const outside = intersect ? !mask.inverted : mask.inverted;
    const d = outside ? `${EVERYWHERE} ${mask.d}` : mask.d;
    const colour = mask.mode === "s" || intersect ? "black" : "white";
    body += `<path d="${escape(d)}" fill="${colour}" fill-rule="evenodd" fill-opacity="${num(mask.opacity)}"/>`;
  }
  return (
    `<mask id="${id}" maskUnits="userSpaceOnUse" x="-1000000" y="-1000000" width="2000000" height="2000000">` +
    `${body}</mask>`
  );
}

function textMarkup(item: TextOverlayItem): string {
  const anchor = item.justify === 2 ? "middle" : item.justify === 1 ? "end" : "start";
  const attrs = [
    `font-family="${escape(item.fontFamily)}"`,
    `font-size="${num(item.size)}"`,
    `font-weight="${num(item.fontWeight)}"`,
    `font-style="${item.italic ? "italic" : "normal"}"`,
    `letter-spacing="${num(item.letterSpacing)}"`,
    `text-anchor="${anchor}"`,
  ];
  if (item.fill) {
    const { rgb, alpha } = paint(item.fill);
    attrs.push(`fill="${rgb}"`, `fill-opacity="${num(alpha)}"`);
  } else {
    attrs.push(`fill="none"`);
  }
  if (item.stroke) {
    const { rgb, alpha } = paint(item.stroke.color);
    attrs.push(
      `stroke="${rgb}"`,
      `stroke-opacity="${num(alpha)}"`,
      `stroke-width="${num(item.stroke.width)}"`,
      `stroke-linejoin="round"`,
      // Stroke under the fill unless the document puts it over.
      `paint-order="${item.strokeOverFill ? "normal" : "stroke"}"`,
    );
  }
  const lines = item.lines
    .map((line, k) => `<tspan x="0" y="${num(k * item.lineHeight)}">${escape(line)}</tspan>`)
    .join("");
  return `<text ${attrs.join(" ")} style="white-space:pre">${lines}</text>`;
}

/**
 * The items as SVG elements, painted in order (bottom first). `idPrefix` keeps the mask ids of
 * two drawings on one page apart.
 */
export function textOverlayMarkup(items: readonly TextOverlayItem[], idPrefix: string): string {
  let out = "";
  items.forEach((item, k) => {
    const [a, b, c, d, e, f] = item.matrix;
    const inner =
      `<g transform="matrix(${[a, b, c, d, e, f].map(num).join(" ")})" opacity="${num(item.opacity)}">` +
      `${textMarkup(item)}</g>`;
    if (item.masks.length === 0) {
      out += `<g data-layer="${num(item.id)}">${inner}</g>`;
      return;
    }
    const id = `${idPrefix}-mask-${k}`;
    out += `<g data-layer="${num(item.id)}">${maskMarkup(id, item.masks)}<g mask="url(#${id})">${inner}</g></g>`;
  });
  return out;
}

/** A whole SVG image of the items: the composition's `width` x `height` drawn at the pixel size. */
export function textOverlayImage(
  items: readonly TextOverlayItem[],
  width: number,
  height: number,
  pixelWidth: number,
  pixelHeight: number,
): string {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${pixelWidth}" height="${pixelHeight}" ` +
    `viewBox="0 0 ${num(width)} ${num(height)}" preserveAspectRatio="none">` +
    `${textOverlayMarkup(items, "export")}</svg>`
  );
}
