// Where preview navigation lands, from the playhead, the expanded timeline rows and the layers'
// time ranges; and the capture's size fallbacks, over canvases whose encodings have known sizes.

import { describe, expect, test } from "vitest";
import type { EditorStateView, LayerSummary, TrackRow } from "../../engine";
import { capturePreview, MAX_IMAGE_BASE64 } from "./preview-capture";
import {
  checkPreviewInput,
  previewTarget,
  ToolError,
  trackVisible,
  type Composition,
  type PreviewInput,
} from "./preview-target";

const track = (key: string, times: number[]): TrackRow => ({
  key,
  label: key,
  keys: times.map((time) => ({ time, hold: false })),
});

const layer = (id: number, ip: number, op: number): LayerSummary => ({
  id,
  name: `layer ${id}`,
  type: 4,
  parent: null,
  hidden: false,
  locked: false,
  ip,
  op,
  matteMode: 0,
  matteSource: null,
  isMatteSource: false,
});

/** Composition 10..70 at playhead 30: layer 1 with keys on p and o, layer 2 with keys on s and a mask. */
function composition(expansion: Record<string, unknown>, selectedIds: number[] = []): Composition {
  const state = {
    ip: 10,
    op: 70,
    duration: 60,
    frame: 30,
    playheadFrame: 20,
    timelineExpansion: expansion,
  } as unknown as EditorStateView;
  return {
    state,
    layers: () => [layer(1, 12, 50), layer(2, 20, 64)],
    rows: () => [
      { id: 1, tracks: [track("p", [15, 28, 40]), track("o", [22, 35]), track("r", [])] },
      { id: 2, tracks: [track("s", [29, 31]), track("masksProperties.0.pt", [25, 45]), track("ef.0.1", [33])] },
    ],
    selectedIds: () => selectedIds,
  };
}

const input = (action: PreviewInput["action"], extra: Partial<PreviewInput> = {}): PreviewInput => ({
  projectId: "p",
  compPath: [],
  action,
  ...extra,
});

describe("preview targets", () => {
  test.each([
    // Nothing expanded: the composition's ends.
    ["next, nothing expanded", {}, input("nextKeyframe"), 69],
    ["previous, nothing expanded", {}, input("previousKeyframe"), 10],
    // A row showing all tracks.
    ["next, layer 1 all", { "1": true }, input("nextKeyframe"), 35],
    ["previous, layer 1 all", { "1": true }, input("previousKeyframe"), 28],
    ["next from a given frame", { "1": true }, input("nextKeyframe", { frame: 40 }), 69],
    // Filters: position only, animated, mask, effects.
    ["next, layer 1 position", { "1": ["p"] }, input("nextKeyframe"), 40],
    ["next, both rows animated", { "1": ["animated"], "2": ["animated"] }, input("nextKeyframe"), 31],
    ["previous, layer 2 mask", { "2": ["mask"] }, input("previousKeyframe"), 25],
    ["next, layer 2 effects", { "2": ["effects"] }, input("nextKeyframe"), 33],
    ["collapsed row", { "1": false }, input("nextKeyframe"), 69],
    // Restricted to listed layers.
    ["next, only layer 2", { "1": true, "2": true }, input("nextKeyframe", { layerIds: [2] }), 31],
    // Boundaries.
    ["layer in, selection", {}, input("layerIn"), 12, [1, 2]],
    ["layer out, listed", {}, input("layerOut", { layerIds: [1, 2] }), 63],
    ["first frame", {}, input("firstFrame"), 10],
    ["last frame", {}, input("lastFrame"), 69],
    ["step back", {}, input("step", { offset: -5 }), 25],
    ["step from a frame", {}, input("step", { frame: 12, offset: -5 }), 7],
    ["seek", {}, input("seek", { frame: 44 }), 44],
    ["pause without a frame", {}, input("pause"), undefined],
  ] as [string, Record<string, unknown>, PreviewInput, number | undefined, number[]?][])(
    "%s",
    (_name, expansion, given, expected, selection = []) => {
      const comp = composition(expansion, selection);
      checkPreviewInput(given, comp);
      expect(previewTarget(given, comp)).toBe(expected);
    },
  );

  test.each([
    [input("seek"), "INVALID_INPUT", "Seek requires an absolute frame."],
    [input("seek", { frame: 70 }), "INVALID_FRAME", "Use an absolute frame from 10 up to, but excluding, 70."],
    [input("capture", { frame: 9 }), "INVALID_FRAME", "Use an absolute frame from 10 up to, but excluding, 70."],
    [input("pause", { offset: 2 }), "INVALID_INPUT", "offset is only for step."],
    [
      input("firstFrame", { layerIds: [1] }),
      "INVALID_INPUT",
      "layerIds are only for keyframe or layer boundary jumps.",
    ],
    [input("step"), "INVALID_INPUT", "Step requires a signed frame offset."],
    [input("layerOut"), "INVALID_INPUT", "Select layers or supply layerIds to jump to a layer boundary."],
    [input("previousKeyframe", { layerIds: [1, 9] }), "LAYER_NOT_FOUND", "Layer 9 is not in the active composition."],
  ] as [PreviewInput, string, string][])("refuses %j", (given, code, message) => {
    const comp = composition({});
    const run = () => {
      checkPreviewInput(given, comp);
      previewTarget(given, comp);
    };
    expect(run).toThrow(ToolError);
    try {
      run();
    } catch (error) {
      expect({ code: (error as ToolError).code, message: (error as ToolError).message }).toEqual({ code, message });
    }
  });

  test("track visibility follows the row's filters", () => {
    expect(trackVisible(undefined, track("p", [1]))).toBe(false);
    expect(trackVisible(true, track("p", []))).toBe(true);
    expect(trackVisible(["animated"], track("p", []))).toBe(false);
    expect(trackVisible(["mask"], track("masksProperties.2.pt", []))).toBe(true);
    expect(trackVisible(["mask"], track("masksProperties.2.o", [1]))).toBe(false);
  });
});

/**
 * A stand-in canvas whose encodings have the given base64 lengths per (type, width): enough for
 * the capture's choices, which depend only on those lengths.
 */
function fakeCanvases(sizes: (type: string, width: number) => number) {
  const drawn: { width: number; height: number }[] = [];
  const context = { fillStyle: "", fillRect() {}, drawImage() {} };
  const make = (width = 0, height = 0) => {
    const canvas = {
      width,
      height,
      parentElement: null,
      ownerDocument: undefined as unknown,
      getContext: () => context,
      toDataURL(type: string) {
        drawn.push({ width: canvas.width, height: canvas.height });
        return `data:${type};base64,${"A".repeat(sizes(type, canvas.width))}`;
      },
    };
    return canvas;
  };
  const doc = { createElement: () => make(), querySelector: () => null };
  const source = make(1200, 600);
  source.ownerDocument = doc;
  return { source: source as unknown as HTMLCanvasElement, drawn };
}

describe("capture size fallbacks", () => {
  const signal = new AbortController().signal;
  test.each([
    ["PNG when it fits", () => MAX_IMAGE_BASE64, "image/png", 512],
    [
      "JPEG when the PNG is too large",
      (type: string) => (type === "image/png" ? MAX_IMAGE_BASE64 + 1 : MAX_IMAGE_BASE64),
      "image/jpeg",
      512,
    ],
    [
      "half-size JPEG when the JPEG is too large",
      (_type: string, width: number) => (width === 256 ? 1000 : MAX_IMAGE_BASE64 + 1),
      "image/jpeg",
      256,
    ],
  ] as [string, (type: string, width: number) => number, string, number][])(
    "%s",
    async (_name, sizes, mimeType, width) => {
      const { source, drawn } = fakeCanvases(sizes);
      const image = await capturePreview(source, signal);
      expect(image.mimeType).toBe(mimeType);
      expect(drawn.at(-1)?.width).toBe(width);
      expect(drawn[0]).toEqual({ width: 512, height: 256 });
    },
  );

  test("too large even at half size", async () => {
    const { source } = fakeCanvases(() => MAX_IMAGE_BASE64 + 1);
    await expect(capturePreview(source, signal)).rejects.toMatchObject({
      code: "PREVIEW_TOO_LARGE",
      message: "The preview frame exceeded the relay size limit.",
    });
  });
});
