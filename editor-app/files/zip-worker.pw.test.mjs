// Large packages are packed and unpacked in the module worker, under the host's content
// security policy: a small page with the files module is built and driven in Chromium.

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

test("a large package is written and read back in the worker, and a zip bomb is refused there", async () => {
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
  const violations = await page.evaluate(() => window.__violations ?? []);
  assert.deepEqual([...problems, ...violations], []);
  await page.close();
});
