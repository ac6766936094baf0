// Text the renderer cannot draw (Chinese, a stroke) in Chromium: the renderer's canvas leaves it
// out, the overlay draws it where the engine's text bounds say, previews capture it, and a PNG
// export of the frame has the same text pixels; the in-place editor's live text shows the same way.

import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { pageSession } from "../../shell/testing/page-session.mjs";
import { projectRoot } from "../../shell/testing/page-server.mjs";
import { openOnWhiteStage, openSignedInEditor } from "../../workspace/testing-editor-page.mjs";

const shots = path.join(projectRoot, "build/test-artifacts/text-overlay");
mkdirSync(shots, { recursive: true });

const session = pageSession();

const transform = ([x, y]) => ({
  o: { a: 0, k: 100 },
  p: { a: 0, k: [x, y, 0] },
  a: { a: 0, k: [0, 0, 0] },
  s: { a: 0, k: [100, 100, 100] },
  r: { a: 0, k: 0 },
});

const textLayer = (ind, name, at, doc) => ({
  ty: 5,
  ind,
  nm: name,
  ip: 0,
  op: 60,
  st: 0,
  ks: transform(at),
  t: { d: { k: [{ t: 0, s: { f: "Body", j: 0, ...doc } }] }, p: {}, m: { g: 1, a: { a: 0, k: [0, 0] } }, a: [] },
});

/** 400 x 200: red Chinese text on the left, blue "Hi" with a dark green stroke on the right. */
const SCENE = {
  v: "5.7.0",
  nm: "Texts",
  fr: 30,
  ip: 0,
  op: 60,
  w: 400,
  h: 200,
  assets: [],
  fonts: { list: [{ fName: "Body", fFamily: "Microsoft YaHei", fStyle: "Regular", fWeight: "400", ascent: 75 }] },
  layers: [
    textLayer(1, "chinese", [40, 90], { t: "你好世界", s: 40, fc: [1, 0, 0] }),
    textLayer(2, "stroked", [250, 150], { t: "Hi", s: 60, fc: [0, 0, 1], sc: [0, 0.4, 0], sw: 3, of: 1 }),
  ],
};

async function signedInPage() {
  const opened = await openSignedInEditor(session.browser, session.server.url());
  await openOnWhiteStage(opened.page, SCENE, "texts");
  await opened.page.waitForFunction(() => window.__QM_WORKSPACE__.stage.readPreviewCanvas() !== null);
  return opened;
}

// In the page: the red and the blue pixels of an image (a data URL or a blob), their counts and
// centroids in composition units (the image covering the 400 x 200 composition).
const COLOUR_CENTROIDS = `async (source) => {
  const image = typeof source === "string" ? await (async () => { const i = new Image(); i.src = source; await i.decode(); return i; })() : await createImageBitmap(source);
  const width = image.naturalWidth ?? image.width, height = image.naturalHeight ?? image.height;
  const canvas = document.createElement("canvas");
  canvas.width = width; canvas.height = height;
  const context = canvas.getContext("2d");
  context.fillStyle = "white"; context.fillRect(0, 0, width, height);
  context.drawImage(image, 0, 0);
  const data = context.getImageData(0, 0, width, height).data;
  const sums = { red: [0, 0, 0], blue: [0, 0, 0], green: [0, 0, 0] };
  for (let i = 0; i < data.length; i += 4) {
    const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
    const kind = r > 180 && g < 90 && b < 90 ? "red" : b > 180 && r < 90 && g < 90 ? "blue" : g > 60 && g < 140 && r < 50 && b < 50 ? "green" : null;
    if (!kind) continue;
    const p = i / 4;
    sums[kind][0] += 1; sums[kind][1] += ((p % width) + 0.5) * 400 / width; sums[kind][2] += (Math.floor(p / width) + 0.5) * 200 / height;
  }
  const out = { width, height };
  for (const [kind, [n, x, y]] of Object.entries(sums)) out[kind] = { n, x: n ? x / n : NaN, y: n ? y / n : NaN };
  return out;
}`;

function centroids(page, source) {
  return page.evaluate(async ({ fn, source }) => (0, eval)(fn)(source), { fn: COLOUR_CENTROIDS, source });
}

/** The centre of a layer's canvas bounds as the engine measures its text. */
function boundsCentre(page, id) {
  return page.evaluate((id) => {
    const { store } = window.__QM_WORKSPACE__;
    store.act("setSelection", { ids: [id] });
    const b = store.query("selectedGeometry").combined.bounds;
    store.act("setSelection", { ids: [] });
    return { x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2, height: b.bottom - b.top };
  }, id);
}

const near = (a, b, tolerance, what) =>
  assert.ok(
    Math.abs(a.x - b.x) <= tolerance && Math.abs(a.y - b.y) <= tolerance,
    `${what}: ${JSON.stringify({ a, b })}`,
  );

describe("the canvas text overlay", () => {
  test("text the renderer cannot draw is drawn by the overlay, captured and exported", async () => {
    const { context, page, problems } = await signedInPage();
    try {
      // What the renderer makes of the document as it is, and of the scene the stage loads.
      const pictures = await page.evaluate(async (text) => {
        const { store, playerFrame } = window.__QM_WORKSPACE__;
        const toUrl = (base64) => {
          const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
          const canvas = document.createElement("canvas");
          canvas.width = 400;
          canvas.height = 200;
          canvas.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer), 400, 200), 0, 0);
          return canvas.toDataURL("image/png");
        };
        return {
          document: toUrl(await playerFrame(text, 0, 400, 200)),
          scene: toUrl(await playerFrame(store.text("scene"), 0, 400, 200)),
        };
      }, JSON.stringify(SCENE));
      writeFileSync(path.join(shots, "renderer-document.png"), Buffer.from(pictures.document.split(",")[1], "base64"));
      const scene = await centroids(page, pictures.scene);
      assert.deepEqual([scene.red.n, scene.blue.n, scene.green.n], [0, 0, 0], "the renderer's scene has neither text");
      const layers = await page.evaluate(() =>
        JSON.parse(window.__QM_WORKSPACE__.store.text("scene")).layers.map((l) => l.hd),
      );
      assert.deepEqual(layers, [true, true]);
      // The stored document is left as it was.
      const stored = await page.evaluate(() => window.__QM_WORKSPACE__.store.query("layers").map((l) => l.hidden));
      assert.deepEqual(stored, [false, false]);

      // The canvas as the user sees it: the renderer's canvas with the overlay above it.
      await page.locator('[data-testid="text-overlay"] text').first().waitFor();
      const shown = await page.locator(".canvas-overlay").screenshot({ path: path.join(shots, "canvas.png") });
      const canvasColours = await centroids(page, `data:image/png;base64,${shown.toString("base64")}`);
      const chinese = await boundsCentre(page, 1);
      const stroked = await boundsCentre(page, 2);
      assert.ok(canvasColours.red.n > 200, `the Chinese text is drawn: ${JSON.stringify(canvasColours.red)}`);
      assert.ok(canvasColours.blue.n > 200, `the stroked text's fill is drawn: ${JSON.stringify(canvasColours.blue)}`);
      assert.ok(canvasColours.green.n > 50, `its stroke is drawn: ${JSON.stringify(canvasColours.green)}`);
      near(canvasColours.red, chinese, 0.3 * 40, "the Chinese text inside its bounds");
      near(canvasColours.blue, stroked, 0.3 * 60, "the stroked text inside its bounds");

      // A preview capture shows the overlay's text too.
      const captured = await page.evaluate(async () => {
        const { store, platformTools } = window.__QM_WORKSPACE__;
        const state = store.query("state");
        const envelope = await platformTools.preview(
          { projectId: state.activeProjectId, compPath: [], action: "capture" },
          new AbortController().signal,
        );
        const [image] = envelope.content;
        return `data:${image.mimeType};base64,${image.data}`;
      });
      writeFileSync(path.join(shots, "capture.png"), Buffer.from(captured.split(",")[1], "base64"));
      const capture = await centroids(page, captured);
      near(capture.red, canvasColours.red, 3, "the capture's Chinese text where the canvas has it");
      near(capture.blue, canvasColours.blue, 3, "the capture's stroked text where the canvas has it");

      // A PNG export of the frame has the same text pixels.
      const exported = await page.evaluate(async () => {
        const { blob } = await window.__QM_WORKSPACE__.runExport({
          format: "png",
          width: 400,
          height: 200,
          fps: 30,
          from: 0,
          to: 0,
          transparent: false,
          background: "#ffffff",
          loop: false,
          scope: "all",
        });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let text = "";
        for (const b of bytes) text += String.fromCharCode(b);
        return `data:image/png;base64,${btoa(text)}`;
      });
      writeFileSync(path.join(shots, "export.png"), Buffer.from(exported.split(",")[1], "base64"));
      const png = await centroids(page, exported);
      // As much of the frame is text as on the canvas (which is drawn at the stage's zoom).
      const share = (c) => c.red.n / (c.width * c.height);
      assert.ok(
        Math.abs(share(png) - share(canvasColours)) < 0.25 * share(canvasColours),
        `red share: ${share(png)} vs ${share(canvasColours)}`,
      );
      assert.ok(png.green.n > 50, "the exported stroke");
      near(png.red, canvasColours.red, 1.5, "the exported Chinese text where the canvas has it");
      near(png.blue, canvasColours.blue, 1.5, "the exported stroked text where the canvas has it");
      // A GIF export goes through its worker; its frame has the text as well.
      const gif = await page.evaluate(async () => {
        const { blob } = await window.__QM_WORKSPACE__.runExport({
          format: "gif",
          width: 400,
          height: 200,
          fps: 30,
          from: 0,
          to: 1,
          transparent: false,
          background: "#ffffff",
          loop: true,
          scope: "all",
        });
        return URL.createObjectURL(blob);
      });
      const gifColours = await centroids(page, gif);
      near(gifColours.red, canvasColours.red, 1.5, "the GIF's Chinese text where the canvas has it");
      near(gifColours.blue, canvasColours.blue, 1.5, "the GIF's stroked text where the canvas has it");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("the in-place editor's text shows live as the overlay draws it", async () => {
    const { context, page, problems } = await signedInPage();
    try {
      const box = await page.locator(".canvas-overlay").boundingBox();
      const centre = await boundsCentre(page, 1);
      await page.mouse.dblclick(box.x + (centre.x / 400) * box.width, box.y + (centre.y / 200) * box.height);
      await page.locator(".canvas-text-editor").waitFor();
      await page.keyboard.press("Control+A");
      await page.keyboard.insertText("再见\n朋友");
      const preview = page.locator(".canvas-overlay .text-preview");
      await preview.locator("tspan").nth(1).waitFor();
      assert.deepEqual(await preview.locator("tspan").allTextContents(), ["再见", "朋友"]);
      // The layer is drawn once: as the preview, not also by the overlay beneath.
      assert.equal(await page.locator('[data-testid="text-overlay"] [data-layer="1"]').count(), 0);
      assert.equal(await page.locator('[data-testid="text-overlay"] [data-layer="2"]').count(), 1);
      const shot = await page.locator(".canvas-overlay").screenshot({ path: path.join(shots, "editing.png") });
      const colours = await centroids(page, `data:image/png;base64,${shot.toString("base64")}`);
      assert.ok(colours.red.n > 200, "the live text in the layer's colour");
      await page.keyboard.press("Escape");
      await preview.waitFor({ state: "detached" });
      const text = await page.evaluate(() => window.__QM_WORKSPACE__.store.query("textAtFrame", { id: 1 }).text);
      assert.equal(text, "你好世界", "Escape keeps the text");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
