// The draft renderer in Chromium under the host's content security policy: the worker's
// bitmap of a layer edit lands on the canvas before the throttled reload, a bitmap that comes
// back after a newer change is dropped, heavy playback is drawn by the worker at a reduced
// size, and once the worker fails the main renderer draws everything.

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

/** w x h with a red box (id 1) in the left half and a blue one (id 2) moving across it. */
const scene = (w, h) => ({
  v: "5.7.0",
  fr: 30,
  ip: 0,
  op: 60,
  w,
  h,
  assets: [],
  layers: [
    boxLayer(2, "box 2", [0, 0], [w / 8, h / 4], [0, 0, 1], {
      position: {
        a: 1,
        k: [
          { t: 0, s: [w * 0.9, h / 2, 0], o: { x: [0], y: [0] }, i: { x: [1], y: [1] } },
          { t: 59, s: [w * 0.1, h / 2, 0] },
        ],
      },
    }),
    boxLayer(1, "box 1", [w / 4, h / 2], [w / 4, h / 2], [1, 0, 0]),
  ],
});

async function editorPage(contextOptions = {}) {
  const opened = await openSignedInEditor(session.browser, session.server.url(), contextOptions);
  await opened.page.waitForFunction(() => window.__QM_WORKSPACE__.stage.status.value === "ready");
  return opened;
}

async function open(page, doc) {
  await openOnWhiteStage(page, doc, "draft");
  await page.waitForFunction(() => window.__QM_WORKSPACE__.stage.readPreviewCanvas() !== null);
}

/**
 * Inside one interaction, recolours the red box once per colour, one right after the other,
 * and answers what became of the draft bitmaps that came back (with the canvas's colour at
 * the box's centre when one was drawn, and whether the reload had caught up by then).
 */
function recolourDuringEdit(page, colours, { expect = colours.length, wait = 5000 } = {}) {
  return page.evaluate(
    async ({ colours, expect, wait }) => {
      const { store, stage } = window.__QM_WORKSPACE__;
      const outcomes = [];
      const done = new Promise((resolve) => {
        stage.draftListener = (outcome, stamp) => {
          const context = stage.canvas.getContext("2d");
          const x = Math.floor(stage.canvas.width / 4);
          const y = Math.floor(stage.canvas.height / 2);
          const [r, g, b] = context.getImageData(x, y, 1, 1).data;
          outcomes.push({
            outcome,
            colour: [r, g, b],
            generation: stamp.generation,
            image: outcome === "drawn" ? stage.canvas.toDataURL("image/png") : null,
          });
          if (outcomes.length === expect) resolve();
        };
      });
      store.act("beginInteraction", { kind: "drag" });
      for (const colour of colours)
        store.act("changeLayer", { id: 1, edits: [{ path: ["shapes", 0, "it", 1, "c", "k"], value: [...colour, 1] }] });
      await Promise.race([done, new Promise((resolve) => setTimeout(resolve, wait))]);
      stage.draftListener = null;
      store.act("endInteraction", {});
      return outcomes;
    },
    { colours, expect, wait },
  );
}

function saveDataUrl(url, name) {
  writeFileSync(path.join(shots, name), Buffer.from(url.split(",")[1], "base64"));
}

/** The canvas colour at a composition point, once the reload has drawn the document. */
async function shownColour(page, x, y) {
  await page.waitForFunction(() => window.__QM_WORKSPACE__.stage.readPreviewCanvas() !== null);
  return page.evaluate(
    ({ x, y }) => {
      const { store, stage } = window.__QM_WORKSPACE__;
      const { width, height } = store.query("state");
      const canvas = stage.readPreviewCanvas();
      const px = Math.floor((x / width) * canvas.width);
      const py = Math.floor((y / height) * canvas.height);
      return [...canvas.getContext("2d").getImageData(px, py, 1, 1).data.slice(0, 3)];
    },
    { x, y },
  );
}

const close = (actual, expected) => actual.every((v, i) => Math.abs(v - expected[i]) < 40);

describe("draft renderer", () => {
  test("edits: a current bitmap lands on the canvas before the reload, a late one is dropped", async () => {
    const { context, page, problems } = await editorPage();
    try {
      await open(page, scene(400, 200));
      assert.equal(await page.evaluate(() => window.__QM_WORKSPACE__.stage.draftStatus), "ready");

      // One change: the worker's picture of it is on the canvas, green, before the reload.
      const [first] = await recolourDuringEdit(page, [[0, 1, 0]]);
      assert.equal(first?.outcome, "drawn", JSON.stringify(first));
      assert.ok(close(first.colour, [0, 255, 0]), `green from the draft: ${first.colour}`);
      saveDataUrl(first.image, "draft-edit.png");
      assert.ok(close(await shownColour(page, 100, 100), [0, 255, 0]), "and from the reload");

      // Two changes in a row: the picture of the first comes back after the second was made
      // and is dropped; the second's is drawn.
      const outcomes = await recolourDuringEdit(
        page,
        [
          [1, 1, 0],
          [1, 0, 1],
        ],
        { expect: 2 },
      );
      assert.deepEqual(
        outcomes.map((o) => o.outcome),
        ["dropped", "drawn"],
        JSON.stringify(outcomes.map(({ image, ...o }) => o)),
      );
      assert.ok(outcomes[1].generation > outcomes[0].generation);
      assert.ok(close(outcomes[1].colour, [255, 0, 255]), `magenta from the draft: ${outcomes[1].colour}`);
      assert.ok(close(await shownColour(page, 100, 100), [255, 0, 255]), "and from the reload");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("path edits are drawn at most 640 pixels on the long side", async () => {
    const { context, page, problems } = await editorPage();
    try {
      await open(page, scene(400, 200));
      const answer = await page.evaluate(async () => {
        const { store, stage } = window.__QM_WORKSPACE__;
        store.act("setSelection", { ids: [1] });
        store.act("startNodeEditing", {});
        store.act("selectPathPoints", { indices: [0] });
        const pathMode = store.query("state").pathMode;
        // The box became a path: that change is reloaded first.
        while (!stage.readPreviewCanvas()) await new Promise((resolve) => setTimeout(resolve, 16));
        const seen = new Promise((resolve) => {
          stage.draftListener = (outcome, stamp) =>
            resolve({ outcome, width: stamp.bitmap.width, height: stamp.bitmap.height });
          setTimeout(() => resolve(null), 5000);
        });
        store.act("beginInteraction", { kind: "drag" });
        store.act("dragPath", { kind: "vertices", index: 0, delta: { x: -30, y: -30 } });
        const draft = await seen;
        stage.draftListener = null;
        store.act("endInteraction", {});
        return { pathMode, canvas: [stage.canvas.width, stage.canvas.height], draft };
      });
      assert.equal(answer.pathMode, true);
      assert.ok(answer.canvas[0] > 640, `a canvas wider than 640 pixels: ${answer.canvas}`);
      assert.deepEqual(answer.draft, {
        outcome: "drawn",
        width: 640,
        height: Math.floor((answer.canvas[1] * 640) / answer.canvas[0]),
      });
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("heavy playback is drawn by the worker; after it fails, by the main renderer", async () => {
    // Twice the pixels a side: a 1920 x 1080 composition is over 1.5 million backing pixels.
    const { context, page, problems } = await editorPage({ deviceScaleFactor: 2 });
    try {
      await open(page, scene(1920, 1080));
      const play = () =>
        page.evaluate(async () => {
          const { store, stage } = window.__QM_WORKSPACE__;
          const full = { width: stage.canvas.width, height: stage.canvas.height };
          const drawn = stage.draftStats.drawn;
          const startFrame = store.query("state").playheadFrame;
          store.act("setPlaying", { playing: true });
          await new Promise((resolve) => setTimeout(resolve, 1500));
          const during = { width: stage.canvas.width, height: stage.canvas.height };
          const image = stage.canvas.toDataURL("image/png");
          const frame = store.query("state").playheadFrame;
          // Where the blue box was at frame 0: empty once it has moved on (nothing left behind).
          const context = stage.canvas.getContext("2d");
          const left = [
            ...context.getImageData(Math.floor(stage.canvas.width * 0.9), Math.floor(stage.canvas.height / 2), 1, 1)
              .data,
          ];
          store.act("setPlaying", { playing: false });
          return {
            full,
            during,
            after: { width: stage.canvas.width, height: stage.canvas.height },
            drafted: stage.draftStats.drawn - drawn,
            moved: frame !== startFrame,
            frame,
            left,
            image,
          };
        });
      const drafted = await play();
      assert.ok(drafted.full.width * drafted.full.height > 1_500_000, JSON.stringify(drafted.full));
      assert.ok(drafted.drafted >= 10, `frames drawn by the worker in 1.5 s: ${drafted.drafted}`);
      assert.ok(drafted.moved, "the playhead follows the frames drawn");
      assert.ok(Math.max(drafted.during.width, drafted.during.height) <= 1280, JSON.stringify(drafted.during));
      assert.deepEqual(drafted.after, drafted.full, "the full size is back when playback stops");
      saveDataUrl(drafted.image, "draft-playback.png");
      const leftBehind = (played) => played.frame >= 6 && played.left[3] !== 0;
      assert.ok(!leftBehind(drafted), `frame ${drafted.frame}: ${drafted.left}`);

      // A layer change against a base the worker does not have: it answers `failed`, and
      // the page turns the draft renderer off.
      await page.evaluate(async () => {
        const { stage } = window.__QM_WORKSPACE__;
        const draft = stage.draftRenderer;
        draft.release();
        draft.render({ document: "none", frame: 0, width: 8, height: 8, layers: [{ index: 0, layer: {} }] }, () => {});
        while (stage.draftStatus !== "failed") await new Promise((resolve) => setTimeout(resolve, 10));
      });
      assert.equal(await page.evaluate(() => window.__QM_WORKSPACE__.stage.draftRenderer), null);

      // Edits and playback go on without it: the main renderer draws them.
      const none = await recolourDuringEdit(page, [[0, 1, 0]], { wait: 500 });
      assert.deepEqual(none, [], "no draft bitmaps once it failed");
      assert.ok(close(await shownColour(page, 480, 300), [0, 255, 0]), "the reload shows the edit");
      const main = await play();
      assert.equal(main.drafted, 0);
      assert.ok(main.moved);
      assert.ok(Math.max(main.during.width, main.during.height) <= 1280, JSON.stringify(main.during));
      assert.deepEqual(main.after, main.full);
      assert.ok(!leftBehind(main), `frame ${main.frame}: ${main.left}`);
      await page.screenshot({ path: path.join(shots, "draft-after-failure.png") });
      assert.equal(problems.filter((p) => !p.includes("draft renderer")).length, 0, JSON.stringify(problems));
    } finally {
      await context.close();
    }
  });
});
