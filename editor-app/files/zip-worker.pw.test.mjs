// The files module in Chromium, under the host's content security policy: large packages
// are packed and unpacked in the module worker, and SVG files are read into projects. A
// small page with the module is built and driven.

import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";
import { build } from "vite";
import { launchChromium } from "../shell/testing/browser.mjs";
import { CONTENT_SECURITY_POLICY, projectRoot } from "../shell/testing/page-server.mjs";

const root = path.join(projectRoot, "editor-app/files/testing");
const outDir = path.join(projectRoot, "build/test-artifacts/files-page");
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
};

let browser;
let server;
let origin;

before(async () => {
  await build({
    configFile: false,
    root,
    base: "/",
    logLevel: "warn",
    publicDir: false,
    build: {
      outDir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      reportCompressedSize: false,
      rollupOptions: { input: path.join(root, "worker-page.html") },
    },
    worker: { format: "es" },
  });
  server = createServer(async (req, res) => {
    const pathname = new URL(req.url ?? "/", "http://127.0.0.1").pathname;
    const file = path.resolve(outDir, "." + decodeURIComponent(pathname));
    try {
      if (!file.startsWith(outDir + path.sep)) throw new Error("outside");
      const body = await readFile(file);
      res.writeHead(200, {
        "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": CONTENT_SECURITY_POLICY,
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

/** A page of the built test page, with its problems recorded. */
async function openFilesPage() {
  const page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => message.type() === "error" && problems.push(`console: ${message.text()}`));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      (window.__violations ??= []).push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  await page.goto(`${origin}/worker-page.html`);
  await page.waitForFunction(() => window.__files !== undefined, null, { timeout: 30_000 });
  return {
    page,
    async assertClean() {
      const violations = await page.evaluate(() => window.__violations ?? []);
      assert.deepEqual([...problems, ...violations], []);
    },
  };
}

test("an SVG file becomes a project of its drawing; unsafe SVG is refused", async () => {
  const { page, assertClean } = await openFilesPage();
  const svg = (body, attrs = 'width="120" height="80"') =>
    `<svg xmlns="http://www.w3.org/2000/svg" ${attrs}>${body}</svg>`;
  const read = (text, name, type) =>
    page.evaluate(([text, name, type]) => window.__files.readFile([text], name, type), [text, name, type]);
  const drawn = await read(
    svg('<rect x="10" y="10" width="50" height="30" fill="#e33"/><circle cx="90" cy="40" r="20" fill="#33e"/>'),
    "badge.svg",
    "",
  );
  assert.equal(drawn.projects?.length, 1, JSON.stringify(drawn).slice(0, 300));
  const project = drawn.projects[0].project;
  assert.deepEqual([project.w, project.h, project.nm], [120, 80, "badge"]);
  assert.ok(project.layers.length >= 1, "the drawing has layers");
  assert.equal(drawn.notice, "已导入 badge.svg");
  const typed = await read(svg('<rect width="10" height="10"/>'), "from-clipboard", "image/svg+xml");
  assert.equal(typed.projects?.length, 1, JSON.stringify(typed).slice(0, 300));
  const entity = await read(
    '<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaa">]>' + svg("<text>&a;</text>"),
    "bomb.svg",
    "",
  );
  assert.equal(entity.error, "SVG 声明了实体，出于安全原因无法导入");
  await assertClean();
  await page.close();
});

test("a large package is written and read back in the worker, and a zip bomb is refused there", async () => {
  const { page, assertClean } = await openFilesPage();
  const result = await page.evaluate(async () => {
    const files = window.__files;
    const noise = (size) => {
      const bytes = new Uint8Array(size);
      for (let at = 0; at < size; at += 65_536) crypto.getRandomValues(bytes.subarray(at, at + 65_536));
      return bytes;
    };
    const image = noise(6 * 2 ** 20);
    const url = await new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsDataURL(new Blob([image], { type: "image/png" }));
    });
    const document = {
      v: "5.12.2",
      fr: 30,
      ip: 0,
      op: 60,
      w: 100,
      h: 100,
      nm: "Big",
      ddd: 0,
      assets: [{ id: "noise", w: 1, h: 1, u: "", p: url, e: 1 }],
      layers: [],
    };
    const bytes = await files.writeDotLottie([{ id: "big", document }]);
    const wrote = files.lastJobPlace();
    const [back] = await files.readDotLottie(bytes);
    const read = files.lastJobPlace();
    let refusal;
    try {
      await files.readDotLottie(files.bomb(noise(5 * 2 ** 20)));
    } catch (error) {
      refusal = { key: files.refusalKey(error), message: error.message };
    }
    return {
      size: bytes.length,
      wrote,
      read,
      id: back.id,
      same: back.document.assets[0].p === url,
      refusal,
      bombPlace: files.lastJobPlace(),
    };
  });
  assert.ok(result.size > 6 * 2 ** 20, `archive of ${result.size} bytes`);
  assert.deepEqual(
    { wrote: result.wrote, read: result.read, id: result.id, same: result.same, bombPlace: result.bombPlace },
    { wrote: "worker", read: "worker", id: "big", same: true, bombPlace: "worker" },
  );
  assert.equal(result.refusal?.key, "压缩包解压后超过 {0} MB，无法打开");
  assert.equal(result.refusal?.message, "压缩包解压后超过 200 MB，无法打开");
  await assertClean();
  await page.close();
});
