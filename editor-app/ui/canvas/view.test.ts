import { describe, expect, test } from "vitest";
import { fitZoom } from "../stage/layout";
import { clampZoom, toCanvas, wheelFactor, zoomAbout } from "./view";

describe("canvas view", () => {
  test.each([
    [600, 500],
    [0.5, 10],
    [123.456, 123.46],
    [10, 10],
  ])("zoom %s is kept at %s", (zoom, kept) => {
    expect(clampZoom(zoom)).toBe(kept);
  });

  test("fit on a tiny stage still gives at least 10 %", () => {
    expect(fitZoom(90, 100, 1920, 1080)).toBe(10);
    expect(fitZoom(1080, 696, 512, 512)).toBe(117);
  });

  test("zooming about a point keeps the canvas point under it", () => {
    const view = { zoom: 100, panX: 20, panY: -10, fitted: true };
    const centre = { x: 500, y: 400 };
    const at = { x: 700, y: 300 };
    const next = zoomAbout(view, 200, at, centre);
    // The canvas point under `at`, measured from the surface's centre, scales with the zoom.
    const before = (at.x - centre.x - view.panX) / view.zoom;
    const after = (at.x - centre.x - next.panX) / next.zoom;
    expect(after).toBeCloseTo(before, 12);
    expect(next.fitted).toBe(false);
    expect(zoomAbout(view, 900, at, centre).zoom).toBe(500);
  });

  test.each([
    [100, 0, 800, Math.exp(-0.2)],
    [3, 1, 800, Math.exp(-0.002 * 48)],
    [1, 2, 800, Math.exp(-0.6)], // a page is the stage height, clamped to 300
    [-1000, 0, 800, Math.exp(0.6)],
  ])("wheel delta %s in mode %s", (delta, mode, height, factor) => {
    expect(wheelFactor(delta, mode, height)).toBeCloseTo(factor, 12);
  });

  test("pointer positions map into canvas units", () => {
    expect(toCanvas({ x: 150, y: 75 }, { left: 100, top: 50, width: 256, height: 256 }, 512, 512)).toEqual({
      x: 100,
      y: 50,
    });
  });
});
