// The stage and the preview tool in Chromium under the host's content security policy: the
// renderer loads its module from the page's own assets, draws the active composition at the
// playhead, and a preview capture reads back what is on the canvas, before and after an undo.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { pageSession } from "../../shell/testing/page-session.mjs";
import { projectRoot } from "../../shell/testing/page-server.mjs";
import { boxLayer, openOnWhiteStage, openSignedInEditor } from "../../workspace/testing-editor-page.mjs";

const shots = path.join(projectRoot, "build/test-artifacts/stage");
mkdirSync(shots, { recursive: true });

const session = pageSession();

/**
 * 400 x 200 on a white stage: a red box centred at (100, 100); a blue box that moves from
 * x = 300 (frame 0) to x = 100 (frame 30), drawn above the red one, and lives frames 0..40.
 */
const SCENE = {
  v: "5.7.0",
  nm: "Boxes",
  fr: 30,
  ip: 0,
  op: 60,
  w: 400,
  h: 200,
  assets: [],
  layers: [
    boxLayer(2, "blue", [300, 100], [60, 60], [0, 0, 1], {
      op: 40,
      position: {
        a: 1,
        k: [
          { t: 0, s: [300, 100, 0], o: { x: [0], y: [0] }, i: { x: [1], y: [1] } },
          { t: 30, s: [100, 100, 0] },
        ],
      },
    }),
    boxLayer(1, "red", [100, 100], [120, 120], [1, 0, 0]),
  ],
};

// Large enough that the editor's canvas region shows a 512-pixel composition at full size.
const signedInPage = () => openSignedInEditor(session.browser, session.server.url());
const openScene = (page, scene = SCENE) => openOnWhiteStage(page, scene, "boxes");

/** Runs the preview tool's page part with `input` (scope filled in) and returns its envelope. */
// The preview tool as the toolkit runs it: the engine's part, then the page's.
function preview(page, input) {
  return page.evaluate(async (input) => {
    const { store, platformTools } = window.__QM_WORKSPACE__;
    const state = store.query("state");
    const scoped = { projectId: state.activeProjectId, compPath: state.compPath, ...input };
    const answer = store.act("callTool", { name: "preview", input: scoped });
    if (!answer.ok) return { ok: false, error: answer.error };
    return platformTools.preview(answer.input, new AbortController().signal, undefined, answer.data);
  }, input);
}

/** The RGB of the preview image at composition point (x, y). */
function pixelAt(page, image, x, y, size = { w: 400, h: 200 }) {
  return page.evaluate(
    async ({ image, x, y, size }) => {
      const img = new Image();
      img.src = `data:${image.mimeType};base64,${image.data}`;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      const px = Math.floor((x / size.w) * img.naturalWidth);
      const py = Math.floor((y / size.h) * img.naturalHeight);
      const [r, g, b] = context.getImageData(px, py, 1, 1).data;
      return { r, g, b, width: img.naturalWidth, height: img.naturalHeight };
    },
    { image, x, y, size },
  );
}

const isRed = ({ r, g, b }) => r > 200 && g < 60 && b < 60;
const isBlue = ({ r, g, b }) => b > 200 && r < 60 && g < 60;
const isWhite = ({ r, g, b }) => r > 230 && g > 230 && b > 230;

function saveImage(image, name) {
  writeFileSync(path.join(shots, name), Buffer.from(image.data, "base64"));
}

describe("stage and preview capture", () => {
  test("the capture shows the composition at the playhead, and follows an edit and its undo", async () => {
    const { context, page, problems, outside } = await signedInPage();
    try {
      await openScene(page);
      // At frame 0 the blue box is far right; the red box's centre is red.
      const first = await preview(page, { action: "capture", frame: 0 });
      assert.equal(first.ok, true, JSON.stringify(first));
      assert.equal(first.content.length, 1);
      const [image] = first.content;
      assert.equal(image.type, "image");
      assert.equal(image.mimeType, "image/png");
      assert.ok(image.data.length <= 110_000);
      saveImage(image, "capture-frame-0.png");
      const red = await pixelAt(page, image, 100, 100);
      assert.deepEqual([red.width, red.height], [512, 256], "the long side is capped at 512");
      assert.ok(isRed(red), `red at the box centre: ${JSON.stringify(red)}`);
      assert.ok(isWhite(await pixelAt(page, image, 200, 20)), "the white stage around it");
      assert.ok(isBlue(await pixelAt(page, image, 300, 100)), "the blue box at frame 0");
      assert.deepEqual(first.data, { projectId: "boxes", compPath: [], frame: 0, playing: false });

      // Frame 30: the blue box has moved over the red one.
      const moved = await preview(page, { action: "capture", frame: 30 });
      assert.equal(moved.data.frame, 30);
      assert.ok(isBlue(await pixelAt(page, moved.content[0], 100, 100)), "blue over red at frame 30");
      assert.ok(isWhite(await pixelAt(page, moved.content[0], 300, 100)), "nothing left at x = 300");

      // Frame 45 is past the blue layer's out point: red again. Recolour the red box green,
      // capture, then undo and capture once more.
      await preview(page, { action: "seek", frame: 45 });
      // Right after the edit the canvas still shows the old scene, so there is no preview yet;
      // once the stage has reloaded there is.
      const access = await page.evaluate(async () => {
        const { store, stage } = window.__QM_WORKSPACE__;
        const before = stage.readPreviewCanvas() !== null;
        store.act("changeLayer", { id: 1, edits: [{ path: ["shapes", 0, "it", 1, "c", "k"], value: [0, 1, 0, 1] }] });
        const during = stage.readPreviewCanvas() !== null;
        return { before, during };
      });
      assert.deepEqual([access.before, access.during], [true, false]);
      await page.waitForFunction(() => window.__QM_WORKSPACE__.stage.readPreviewCanvas() !== null);
      const edited = await preview(page, { action: "capture" });
      const green = await pixelAt(page, edited.content[0], 100, 100);
      assert.ok(green.g > 200 && green.r < 60 && green.b < 60, `green after the edit: ${JSON.stringify(green)}`);
      saveImage(edited.content[0], "capture-edited.png");
      await page.evaluate(() => window.__QM_WORKSPACE__.store.act("undo", {}));
      const undone = await preview(page, { action: "capture" });
      assert.ok(isRed(await pixelAt(page, undone.content[0], 100, 100)), "red again after the undo");
      assert.equal(undone.data.frame, 45);

      await page.screenshot({ path: path.join(shots, "stage.png") });
      assert.deepEqual(problems, []);
      assert.deepEqual(outside, [], "nothing is fetched from outside the page");
    } finally {
      await context.close();
    }
  });

  test("large frames fall back to JPEG, then to a half-size JPEG", async () => {
    const { context, page, problems } = await signedInPage();
    try {
      // One image layer filling a square composition: a smooth gradient with faint grain
      // (a PNG far over the limit, a small JPEG), then pure noise (even the JPEG is too big).
      const captureOf = (kind) =>
        page.evaluate(async (kind) => {
          const size = 512;
          const canvas = document.createElement("canvas");
          canvas.width = canvas.height = size;
          const context = canvas.getContext("2d");
          const pixels = context.createImageData(size, size);
          const noise = new Uint8Array(pixels.data.length);
          for (let i = 0; i < noise.length; i += 65536) crypto.getRandomValues(noise.subarray(i, i + 65536));
          for (let i = 0; i < pixels.data.length; i += 4) {
            const x = (i / 4) % size;
            const y = Math.floor(i / 4 / size);
            const base = 128 + 90 * Math.sin(x * 0.031 + y * 0.017);
            for (let k = 0; k < 3; k++)
              pixels.data[i + k] = kind === "noise" ? noise[i + k] : base + (noise[i + k] % 13) - 6 + k * 20;
            pixels.data[i + 3] = 255;
          }
          context.putImageData(pixels, 0, 0);
          const scene = {
            v: "5.7.0",
            nm: kind,
            fr: 30,
            ip: 0,
            op: 30,
            w: size,
            h: size,
            assets: [{ id: "picture", w: size, h: size, u: "", p: canvas.toDataURL("image/png"), e: 1 }],
            layers: [
              {
                ty: 2,
                ind: 1,
                nm: "picture",
                refId: "picture",
                ip: 0,
                op: 30,
                st: 0,
                ks: {
                  o: { a: 0, k: 100 },
                  p: { a: 0, k: [0, 0, 0] },
                  a: { a: 0, k: [0, 0, 0] },
                  s: { a: 0, k: [100, 100, 100] },
                  r: { a: 0, k: 0 },
                },
              },
            ],
          };
          const { store, platformTools } = window.__QM_WORKSPACE__;
          store.act("openDocumentText", { id: kind, text: JSON.stringify(scene) });
          const state = store.query("state");
          const envelope = await platformTools.preview(
            { projectId: state.activeProjectId, compPath: [], action: "capture" },
            new AbortController().signal,
          );
          if (!envelope.ok) return envelope;
          const [image] = envelope.content;
          const img = new Image();
          img.src = `data:${image.mimeType};base64,${image.data}`;
          await img.decode();
          return {
            mimeType: image.mimeType,
            length: image.data.length,
            width: img.naturalWidth,
            height: img.naturalHeight,
          };
        }, kind);
      const gradient = await captureOf("gradient");
      assert.deepEqual(
        { ...gradient, length: undefined },
        { mimeType: "image/jpeg", length: undefined, width: 512, height: 512 },
      );
      assert.ok(gradient.length <= 110_000);
      const noise = await captureOf("noise");
      assert.deepEqual(
        { ...noise, length: undefined },
        { mimeType: "image/jpeg", length: undefined, width: 256, height: 256 },
      );
      assert.ok(noise.length <= 110_000);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("navigation actions land where they should and answer the status", async () => {
    const { context, page } = await signedInPage();
    try {
      await openScene(page);
      await page.evaluate(() => {
        const { store } = window.__QM_WORKSPACE__;
        store.act("setSelection", { ids: [2] });
      });
      const cases = [
        [{ action: "seek", frame: 10 }, 10],
        [{ action: "step", offset: -5 }, 5],
        [{ action: "step", offset: -50 }, 0],
        [{ action: "step", offset: 1000, frame: 3 }, 59],
        [{ action: "lastFrame" }, 59],
        [{ action: "firstFrame" }, 0],
        [{ action: "layerOut" }, 39],
        [{ action: "layerIn", layerIds: [1] }, 0],
        // The selected layer's row is open: keyframe jumps land on its keys (0 and 30).
        [{ action: "nextKeyframe", frame: 5 }, 30],
        [{ action: "previousKeyframe", frame: 35 }, 30],
        [{ action: "previousKeyframe", frame: 5 }, 0],
      ];
      for (const [input, frame] of cases) {
        const envelope = await preview(page, input);
        assert.equal(envelope.ok, true, `${JSON.stringify(input)}: ${JSON.stringify(envelope)}`);
        assert.deepEqual(
          envelope.data,
          { projectId: "boxes", compPath: [], frame, playing: false },
          JSON.stringify(input),
        );
        assert.deepEqual(envelope.content, []);
      }
      const played = await preview(page, { action: "play", frame: 20 });
      assert.equal(played.data.playing, true);
      assert.equal((await preview(page, { action: "pause" })).data.playing, false);
    } finally {
      await context.close();
    }
  });

  test("argument rules and stale scopes are refused with their messages", async () => {
    const { context, page } = await signedInPage();
    try {
      await openScene(page);
      const cases = [
        [{ action: "seek" }, "INVALID_INPUT", "Seek requires an absolute frame."],
        [{ action: "seek", frame: 60 }, "INVALID_FRAME", "Use an absolute frame from 0 up to, but excluding, 60."],
        [{ action: "capture", offset: 1 }, "INVALID_INPUT", "offset is only for step."],
        [
          { action: "seek", frame: 1, layerIds: [1] },
          "INVALID_INPUT",
          "layerIds are only for keyframe or layer boundary jumps.",
        ],
        [{ action: "step" }, "INVALID_INPUT", "Step requires a signed frame offset."],
        [{ action: "layerIn" }, "INVALID_INPUT", "Select layers or supply layerIds to jump to a layer boundary."],
        [{ action: "nextKeyframe", layerIds: [7] }, "LAYER_NOT_FOUND", "Layer 7 is not in the active composition."],
        [
          { action: "capture", projectId: "elsewhere" },
          "STALE_PROJECT",
          "The active project or composition changed. Read get_editor_state and reselect the target.",
        ],
      ];
      for (const [input, code, message] of cases) {
        assert.deepEqual(await preview(page, input), { ok: false, error: { code, message } }, JSON.stringify(input));
      }
    } finally {
      await context.close();
    }
  });
});

// Drag previews load the scene once with slots and then only set slot values: what the canvas
// shows mid-drag comes from the slots, before any reload of the document.
describe("drag previews through renderer slots", () => {
  // The stage's background is the page's: the canvas is clear where nothing is drawn.
  const EMPTY = [0, 0, 0, 0];
  /** The canvas pixel (RGBA) at composition point (x, y) of the 400 x 200 scene. */
  const canvasPixel = (page, x, y) =>
    page.evaluate(
      ([x, y]) => {
        const { stage } = window.__QM_WORKSPACE__;
        const scale = stage.canvas.width / 400;
        const ctx = stage.canvas.getContext("2d");
        return Array.from(ctx.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data);
      },
      [x, y],
    );
  const shown = (page) => page.waitForFunction(() => window.__QM_WORKSPACE__.stage.readPreviewCanvas() !== null);
  /** Starts a drag of layer `id` with the slots loaded, runs `step`, and lets the canvas update. */
  const dragWith = (page, id, step, kind = "transform") =>
    page.evaluate(
      ([id, step, kind]) => {
        const { store, stage } = window.__QM_WORKSPACE__;
        store.act("beginInteraction", { kind: "drag" });
        if (!stage.beginSlots([id], kind)) return false;
        store.act(step.name, step.input);
        stage.updateSlots();
        return true;
      },
      [id, step, kind],
    );
  const endDrag = (page) =>
    page.evaluate(() => {
      const { store, stage } = window.__QM_WORKSPACE__;
      store.act("endInteraction", {});
      stage.endSlots();
    });

  test("a dragged shape group moves on the canvas through its slot", async () => {
    const { context, page } = await signedInPage();
    try {
      // One layer of two groups: red at (100, 100), blue 150 units to its right.
      const layer = boxLayer(1, "groups", [100, 100], [40, 40], [1, 0, 0]);
      const blue = structuredClone(layer.shapes[0]);
      blue.it[1].c.k = [0, 0, 1, 1];
      blue.it[2].p.k = [150, 0];
      layer.shapes.push(blue);
      await openScene(page, { ...SCENE, layers: [layer] });
      await shown(page);
      await page.evaluate(() => window.__QM_WORKSPACE__.store.act("canvasDoubleClick", { at: { x: 250, y: 100 } }));
      assert.deepEqual(await canvasPixel(page, 250, 160), EMPTY);
      assert.ok(await dragWith(page, 1, { name: "dragShapeGroup", input: { delta: { x: 0, y: 60 } } }));
      assert.deepEqual(await canvasPixel(page, 250, 160), [0, 0, 255, 255], "the group shows where it is dragged");
      assert.deepEqual(await canvasPixel(page, 250, 100), EMPTY);
      assert.deepEqual(await canvasPixel(page, 100, 100), [255, 0, 0, 255], "the other group stays");
      await endDrag(page);
    } finally {
      await context.close();
    }
  });

  test("a one-layer drag in a large composition is drawn apart, in the right stacking", async () => {
    const { context, page } = await signedInPage();
    try {
      // Red on top at (150, 100), blue (dragged) in the middle at (300, 100), green below at
      // (100, 100); 120 small grey boxes under them all along the bottom edge.
      const fillers = Array.from({ length: 120 }, (_, k) =>
        boxLayer(10 + k, `f${k}`, [2 + 3 * k, 195], [2, 2], [0.5, 0.5, 0.5]),
      );
      const layers = [
        boxLayer(1, "red", [150, 100], [60, 60], [1, 0, 0]),
        boxLayer(2, "blue", [300, 100], [60, 60], [0, 0, 1]),
        boxLayer(3, "green", [100, 100], [60, 60], [0, 1, 0]),
        ...fillers,
      ];
      await openScene(page, { ...SCENE, layers });
      await shown(page);
      await page.evaluate(() => window.__QM_WORKSPACE__.store.act("setSelection", { ids: [2] }));
      // Blue moved to (125, 100): under red from x 120, over green up to x 130.
      const step = { name: "dragMove", input: { delta: { x: -175, y: 0 }, zoom: 100 } };
      assert.ok(await dragWith(page, 2, step));
      assert.equal(await page.evaluate(() => window.__QM_WORKSPACE__.stage.surface.dataset.apart), "true");
      const composite = (x, y) =>
        page.evaluate(
          ([x, y]) => {
            // What the user sees: the three canvases drawn in their stacking order.
            const surface = window.__QM_WORKSPACE__.stage.surface;
            const [below, main, above] = ["below", "", "above"].map((part) =>
              surface.querySelector(part ? `.stage-canvas-${part}` : ".stage-canvas"),
            );
            const out = document.createElement("canvas");
            out.width = main.width;
            out.height = main.height;
            const ctx = out.getContext("2d");
            for (const c of [below, main, above]) ctx.drawImage(c, 0, 0, out.width, out.height);
            const scale = main.width / 400;
            return Array.from(ctx.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data);
          },
          [x, y],
        );
      assert.deepEqual(await composite(140, 100), [255, 0, 0, 255], "red stays above the dragged blue");
      assert.deepEqual(await composite(110, 100), [0, 0, 255, 255], "blue is drawn over green");
      assert.deepEqual(await composite(80, 100), [0, 255, 0, 255], "green where blue is not");
      assert.deepEqual(await canvasPixel(page, 80, 100), EMPTY, "the stage canvas holds the dragged layer alone");
      await endDrag(page);
      await shown(page);
      assert.equal(await page.evaluate(() => window.__QM_WORKSPACE__.stage.surface.dataset.apart), undefined);
      assert.deepEqual(await canvasPixel(page, 110, 100), [0, 0, 255, 255]);
      assert.deepEqual(await canvasPixel(page, 140, 100), [255, 0, 0, 255]);
    } finally {
      await context.close();
    }
  });

  test("a matted layer shows whole while it is dragged, and clipped again after", async () => {
    const { context, page } = await signedInPage();
    try {
      // A 40 x 40 matte over a 120 x 120 red box, both centred at (100, 100).
      const matte = { ...boxLayer(1, "matte", [100, 100], [40, 40], [0, 0, 0]), td: 1 };
      const box = { ...boxLayer(2, "box", [100, 100], [120, 120], [1, 0, 0]), tt: 1 };
      await openScene(page, { ...SCENE, layers: [matte, box] });
      await shown(page);
      await page.evaluate(() => window.__QM_WORKSPACE__.store.act("setSelection", { ids: [2] }));
      assert.deepEqual(await canvasPixel(page, 150, 100), EMPTY, "clipped by the matte");
      assert.ok(await dragWith(page, 2, { name: "dragMove", input: { delta: { x: 0, y: 0 }, zoom: 100 } }));
      assert.deepEqual(await canvasPixel(page, 150, 100), [255, 0, 0, 255], "whole while dragged");
      await endDrag(page);
      await page.waitForFunction(() => window.__QM_WORKSPACE__.stage.readPreviewCanvas() !== null);
      assert.deepEqual(await canvasPixel(page, 150, 100), EMPTY, "clipped again");
    } finally {
      await context.close();
    }
  });

  test("a paint edit previews through its slots", async () => {
    const { context, page } = await signedInPage();
    try {
      await openScene(page, { ...SCENE, layers: [boxLayer(1, "red", [100, 100], [60, 60], [1, 0, 0])] });
      await shown(page);
      await page.evaluate(() => window.__QM_WORKSPACE__.store.act("setSelection", { ids: [1] }));
      // The box has no stroke: nothing to bind, so the edit would preview by reloads.
      const stroke = { name: "setShapePaint", input: { paint: "stroke", field: "opacity", value: 50 } };
      assert.equal(await dragWith(page, 1, stroke, "stroke"), false);
      await endDrag(page);
      const fill = { name: "setShapePaint", input: { paint: "fill", field: "color", color: "#0000ff" } };
      assert.ok(await dragWith(page, 1, fill, "fill"));
      assert.deepEqual(await canvasPixel(page, 100, 100), [0, 0, 255, 255], "the new colour, before any reload");
      await endDrag(page);
      // The native colour picker sends input events while it is open, and change when it closes.
      const pick = (color, type = "input") =>
        page.getByTestId("fill-color").evaluate(
          (input, [color, type]) => {
            input.value = color;
            input.dispatchEvent(new Event(type, { bubbles: true }));
            return window.__QM_WORKSPACE__.stage.slotKind;
          },
          [color, type],
        );
      assert.equal(await pick("#00ff00"), "fill");
      assert.equal(await pick("#ffff00"), "fill");
      assert.deepEqual(await canvasPixel(page, 100, 100), [255, 255, 0, 255], "the picked colour, before any reload");
      assert.equal(await pick("#ffff00", "change"), null, "the picker closing ends the preview");
    } finally {
      await context.close();
    }
  });

  test("scrubbing the opacity label previews through slots and commits one undo step", async () => {
    const { context, page } = await signedInPage();
    try {
      await openScene(page, { ...SCENE, layers: [boxLayer(1, "red", [100, 100], [60, 60], [1, 0, 0])] });
      await shown(page);
      await page.evaluate(() => window.__QM_WORKSPACE__.store.act("setSelection", { ids: [1] }));
      const label = page.locator("label.qm-number", { has: page.getByTestId("prop-o-0") }).locator(".qm-number-label");
      const box = await label.boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + 60, y);
      await page.mouse.down();
      await page.mouse.move(box.x + 30, y, { steps: 3 });
      await page.mouse.move(box.x, y, { steps: 3 });
      // While the scrub lasts, reloads wait: what the canvas shows comes from the slots.
      assert.equal(await page.evaluate(() => window.__QM_WORKSPACE__.stage.slotKind), "opacity");
      await page.waitForFunction(() => {
        const { stage } = window.__QM_WORKSPACE__;
        const scale = stage.canvas.width / 400;
        const alpha = stage.canvas.getContext("2d").getImageData(Math.round(100 * scale), Math.round(100 * scale), 1, 1)
          .data[3];
        return alpha > 90 && alpha < 115;
      });
      await page.mouse.up();
      assert.equal(await page.evaluate(() => window.__QM_WORKSPACE__.stage.slotKind), null);
      const opacity = () =>
        page.evaluate(
          () =>
            window.__QM_WORKSPACE__.store.query("propertyPanel").layer.transform.find((f) => f.key === "o")
              .components[0].value,
        );
      assert.equal(await opacity(), 40);
      await page.evaluate(() => window.__QM_WORKSPACE__.store.act("undo", {}));
      assert.equal(await opacity(), 100, "the scrub was one undo step");
    } finally {
      await context.close();
    }
  });

  test("a scene the renderer stops on leaves the stage working for the next one", async () => {
    const { context, page } = await signedInPage();
    try {
      // This renderer stops on a fault when an anchor is bound to a slot.
      const faulty = boxLayer(1, "faulty", [100, 100], [60, 60], [0, 0, 1]);
      faulty.ks.a = { a: 0, k: [0, 0, 0], sid: "anchor" };
      await openScene(page, { ...SCENE, layers: [faulty], slots: { anchor: { p: { a: 0, k: [0, 0] } } } });
      await page.waitForFunction(() => {
        const { stage } = window.__QM_WORKSPACE__;
        return stage.loadFailed.value || stage.readPreviewCanvas() !== null;
      });
      const next = { ...SCENE, layers: [boxLayer(1, "red", [100, 100], [60, 60], [1, 0, 0])] };
      await openOnWhiteStage(page, next, "after");
      await shown(page);
      assert.deepEqual(await canvasPixel(page, 100, 100), [255, 0, 0, 255]);
      assert.equal(await page.evaluate(() => window.__QM_WORKSPACE__.stage.loadFailed.value), false);
    } finally {
      await context.close();
    }
  });
});
