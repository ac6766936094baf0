import { describe, expect, test } from "vitest";
import { DraftQueue, draftSize, isCurrent, type DraftWish } from "./draft-messages";

const wish = (frame: number, extra: Partial<DraftWish> = {}): DraftWish => ({
  document: "doc@1",
  frame,
  width: 100,
  height: 50,
  ...extra,
});

describe("draft queue", () => {
  test("one message with the worker at a time, the newest waiting one sent when it answers", () => {
    const queue = new DraftQueue();
    const first = queue.want(wish(1));
    expect(first).toMatchObject({ type: "scene", generation: 1, frame: 1 });
    expect(queue.busy).toBe(true);
    expect(queue.want(wish(2))).toBeNull();
    expect(queue.want(wish(3))).toBeNull();
    // Frame 2 was overtaken while it waited: never sent.
    expect(queue.settled(1)).toMatchObject({ generation: 2, frame: 3 });
    expect(queue.settled(2)).toBeNull();
    expect(queue.busy).toBe(false);
    expect(queue.generation).toBe(2);
  });

  // What a waiting wish passes on when a newer one replaces it: the worker must still get
  // the base it carried (and, for a wish of the scene as it is, its layers).
  test.each([
    ["a base, then layers on it", { base: "B" }, { layers: [{ index: 0, layer: "x" }] }, "B", ["x"]],
    ["a base, then the scene as it is", { base: "B" }, {}, "B", undefined],
    ["a base with layers, then the scene as it is", { base: "B", layers: [{ index: 0, layer: "x" }] }, {}, "B", ["x"]],
    ["layers, then the scene as it is", { layers: [{ index: 1, layer: "y" }] }, {}, undefined, ["y"]],
    ["layers, then other layers", { layers: [{ index: 1, layer: "y" }] }, { layers: [] }, undefined, []],
    ["a base, then a new base", { base: "B" }, { base: "C" }, "C", undefined],
  ])("%s", (_name, waiting, newer, base, layers) => {
    const queue = new DraftQueue();
    queue.want(wish(0));
    queue.want(wish(1, waiting));
    queue.want(wish(2, newer));
    const sent = queue.settled(1);
    expect(sent?.base).toBe(base);
    expect(sent?.layers?.map((l) => l.layer)).toEqual(layers);
    expect(sent?.frame).toBe(2);
  });

  test("after a reset, the answer to an older message frees nothing", () => {
    const queue = new DraftQueue();
    queue.want(wish(1));
    queue.want(wish(2));
    queue.reset();
    expect(queue.busy).toBe(false);
    const next = queue.want(wish(3));
    expect(next?.generation).toBe(3);
    // Generation 1 answers late: generation 3 is still with the worker.
    expect(queue.settled(1)).toBeNull();
    expect(queue.busy).toBe(true);
    expect(queue.want(wish(4))).toBeNull();
  });
});

describe("current bitmaps", () => {
  const stamp = { generation: 4, document: "doc@7", frame: 12 };
  test.each([
    ["the newest generation, same document and frame", 4, "doc@7", 12, true],
    ["an older generation", 5, "doc@7", 12, false],
    ["another document or content", 4, "doc@8", 12, false],
    ["another frame", 4, "doc@7", 13, false],
  ])("%s", (_name, latest, document, frame, expected) => {
    expect(isCurrent(stamp, latest, { document, frame })).toBe(expected);
  });
});

describe("draft sizes", () => {
  test.each([
    [1600, 900, 640, { width: 640, height: 360 }],
    [300, 900, 640, { width: 213, height: 640 }],
    [500, 400, 640, { width: 500, height: 400 }],
    [1600, 900, Infinity, { width: 1600, height: 900 }],
    [0, 0, 640, { width: 1, height: 1 }],
  ])("%i x %i within %s", (width, height, longSide, expected) => {
    expect(draftSize(width, height, longSide)).toEqual(expected);
  });
});
