// Fidelity of SVG import: every fixture in tests/fixtures/svg is imported as a document of
// its own size, rendered by the dotLottie player at frame 0 over white, and compared with
// rsvg-convert's rendering of the same file. The allowance per file is twice the mismatch
// between rsvg-convert and Chromium drawing that file, plus 0.3 % of the pixels
// (ImageMagick `compare -metric AE -fuzz 10%`).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { pageSession } from "../../shell/testing/page-session.mjs";
import { CONTENT_SECURITY_POLICY, projectRoot } from "../../shell/testing/page-server.mjs";
import { openSvgPage } from "./testing/svg-page.mjs";

const fixtures = path.join(projectRoot, "tests/fixtures/svg");
const out = path.join(projectRoot, "build/test-artifacts/svg-fidelity");
const player = path.join(projectRoot, "node_modules/@lottiefiles/dotlottie-web/dist");
mkdirSync(out, { recursive: true });
const files = readdirSync(fixtures)
  .filter((f) => f.endsWith(".svg"))
  .sort();

const session = pageSession();
let page;
let context;

// Opened by the first test: the session starts its server and browser in its own hook.
async function ready() {
  if (page) return page;
  ({ page, context } = await openSvgPage(session.browser, session.server.url()));
  await context.route("**/fidelity-player/*", (route) => {
    const name = new URL(route.request().url()).pathname.split("/").pop();
    route.fulfill({
      status: 200,
      body: readFileSync(path.join(player, name)),
      headers: {
        "Content-Type": name.endsWith(".wasm") ? "application/wasm" : "text/javascript",
        "Content-Security-Policy": CONTENT_SECURITY_POLICY,
      },
    });
  });
  return page;
}
after(async () => context?.close());

/** Pixels differing by more than 10 % between two PNGs of one size. */
function mismatch(a, b) {
  const r = spawnSync("compare", ["-metric", "AE", "-fuzz", "10%", a, b, "null:"], { encoding: "utf8" });
  const n = Number.parseFloat(r.stderr);
  if (!Number.isFinite(n)) throw new Error(`compare failed: ${r.stderr}`);
  return n;
}

function pngFromDataUrl(file, dataUrl) {
  writeFileSync(file, Buffer.from(dataUrl.replace(/^data:image\/png;base64,/, ""), "base64"));
}

/** Chromium's drawing of the SVG, and the import rendered by the player, both over white. */
async function renderInPage(text, name, width, height) {
  return (await ready()).evaluate(
    async ({ text, name, width, height }) => {
      const white = () => {
        const canvas = document.createElement("canvas");
        canvas.width = width;
        canvas.height = height;
        const ctx = canvas.getContext("2d");
        ctx.fillStyle = "#fff";
        ctx.fillRect(0, 0, width, height);
        return { canvas, ctx };
      };
      const image = new Image();
      image.src = URL.createObjectURL(new Blob([text], { type: "image/svg+xml" }));
      await image.decode();
      const browser = white();
      browser.ctx.drawImage(image, 0, 0, width, height);

      const { store, svg } = window.__QM_WORKSPACE__;
      const { project, partial } = svg.svgProject(store, text, name);
      const { DotLottie } = await import("/fidelity-player/index.js");
      DotLottie.setWasmUrl("/fidelity-player/dotlottie-player.wasm");
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const renderer = new DotLottie({
        canvas,
        autoplay: false,
        renderConfig: { autoResize: false, freezeOnOffscreen: false, devicePixelRatio: 1 },
      });
      const settle = (name) =>
        new Promise((resolve, reject) => {
          renderer.addEventListener("loadError", (e) => reject(new Error(String(e.error ?? "load error"))));
          renderer.addEventListener(name, resolve);
        });
      await settle("ready");
      const loaded = settle("load");
      renderer.load({ data: JSON.stringify(project), autoplay: false });
      await loaded;
      renderer.setFrame(0);
      const rgba = renderer.buffer;
      const imported = white();
      const pixels = imported.ctx.getImageData(0, 0, width, height);
      for (let k = 0; k < width * height; k++) {
        const a = rgba[k * 4 + 3] / 255;
        for (let c = 0; c < 3; c++) pixels.data[k * 4 + c] = Math.round(rgba[k * 4 + c] * a + 255 * (1 - a));
      }
      imported.ctx.putImageData(pixels, 0, 0);
      renderer.destroy();
      return {
        browser: browser.canvas.toDataURL("image/png"),
        imported: imported.canvas.toDataURL("image/png"),
        partial,
        w: project.w,
        h: project.h,
      };
    },
    { text, name, width, height },
  );
}

describe("SVG import fidelity against rsvg-convert", () => {
  test(`at least 25 fixtures`, () => assert.ok(files.length >= 25, `${files.length} fixtures`));
  for (const file of files) {
    test(file, async () => {
      const source = path.join(fixtures, file);
      const text = readFileSync(source, "utf8");
      const width = Number(/width="(\d+)"/.exec(text)[1]);
      const height = Number(/height="(\d+)"/.exec(text)[1]);
      const base = path.join(out, file.replace(/\.svg$/, ""));
      execFileSync("rsvg-convert", [
        "-b",
        "white",
        "-w",
        String(width),
        "-h",
        String(height),
        "-o",
        `${base}.rsvg.png`,
        source,
      ]);
      const r = await renderInPage(text, file, width, height);
      assert.deepEqual([r.w, r.h], [width, height], "the document takes the SVG's size");
      assert.equal(r.partial, false, "every fixture maps exactly");
      pngFromDataUrl(`${base}.chromium.png`, r.browser);
      pngFromDataUrl(`${base}.import.png`, r.imported);
      const reference = mismatch(`${base}.rsvg.png`, `${base}.chromium.png`);
      const imported = mismatch(`${base}.rsvg.png`, `${base}.import.png`);
      const allowed = 2 * reference + 0.003 * width * height;
      writeFileSync(
        `${base}.txt`,
        `import ${imported} px, chromium ${reference} px, allowed ${allowed} px, partial ${r.partial}\n`,
      );
      assert.ok(
        imported <= allowed,
        `${file}: ${imported} px differ from rsvg-convert (Chromium ${reference}, allowed ${allowed})`,
      );
    });
  }
});
