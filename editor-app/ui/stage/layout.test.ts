import { describe, expect, test } from "vitest";
import { backingSize, playbackRatio } from "./layout";

describe("stage sizes", () => {
  test.each([
    // width, height, ratio, last frame ms, playback ratio
    [800, 600, 1, 5, 1], // light: the stage's own
    [800, 600, 2, 5, 1280 / 800], // 1.92 M backing pixels: 1280 on the long side
    [800, 600, 1, 20, 1], // slow but already within 1280
    [1600, 900, 1, 20, 0.8], // slow: 1280 on the long side
    [1000, 1000, 1, 5, 1], // exactly 1 M pixels: light
  ])("%sx%s at %s, %s ms a frame, plays at %s", (w, h, ratio, ms, expected) => {
    expect(playbackRatio(w, h, ratio, ms)).toBeCloseTo(expected, 12);
  });

  test("the backing canvas keeps within 4096 a side and 8 million pixels", () => {
    expect(backingSize(5000, 100, 2)).toEqual({ width: 4096, height: 81 });
    const big = backingSize(3000, 3000, 2);
    expect(big.width * big.height).toBeLessThanOrEqual(8_000_000);
  });
});
