// The signed-in workspace in Chromium under the host's content security policy: the engine
// store it mounts, its drafts in IndexedDB across reloads, corpus documents through the store
// and back, and a full disk reported as the notice.

import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { pageSession } from "../shell/testing/page-session.mjs";
import { projectRoot } from "../shell/testing/page-server.mjs";
import { signedInContext as signedInBrowserContext } from "./testing-editor-page.mjs";
import { answerNoCloudProjects } from "./testing-launcher.mjs";

const shots = path.join(projectRoot, "build/test-artifacts/workspace");
mkdirSync(shots, { recursive: true });
const corpus = process.env.QM_CORPUS_DIR || path.resolve(projectRoot, "../shared/corpus");
const noCorpus = existsSync(corpus) ? false : `no corpus at ${corpus}`;
/** Small, with an embedded image, and large. */
const CORPUS_FILES = ["lac-tests/rectangleAnimated.json", "rlottie/image_embedded.json", "lottie-web/bacon.json"];
const STORAGE_FULL = "本地空间不足，自动保存失败：请导出 JSON 备份或删除较大的图片";

const session = pageSession();

/** A page signed in from a stored session (no service needed), with the test flag set. */
async function openWorkspace(context, { beforeLoad } = {}) {
  const page = await context.newPage();
  await answerNoCloudProjects(page);

  await beforeLoad?.(page);
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  await page.goto(session.server.url());
  await page.waitForFunction(() => document.documentElement.dataset.workspace === "ready");
  return { page, problems };
}

const signedInContext = () => signedInBrowserContext(session.browser);

/** An animation of `count` null layers (about 150 bytes each). */
function largeAnimation(count) {
  const layers = Array.from({ length: count }, (_, i) => ({
    ty: 3,
    ind: i + 1,
    nm: `null ${i + 1}`,
    ip: 0,
    op: 60,
    st: 0,
    ks: { o: { a: 0, k: 100 }, p: { a: 0, k: [i % 100, 50, 0] }, s: { a: 0, k: [100, 100, 100] } },
  }));
  return JSON.stringify({ v: "5.7.0", nm: "Large", fr: 30, ip: 0, op: 60, w: 100, h: 100, assets: [], layers });
}

const workspaceOf = (page) => page.evaluate(() => window.__QM_WORKSPACE__.store.query("workspace"));

describe("signed-in workspace", () => {
  test("mounts one store with a new project, keeps the signed-in view, and restores it after a reload", async () => {
    const context = await signedInContext();
    try {
      const { page, problems } = await openWorkspace(context);
      // The launcher comes first, with who is signed in.
      assert.equal(await page.locator(".launcher-user").getAttribute("title"), "Signed in as Ada Lovelace");
      const first = await page.evaluate(() => ({ restored: window.__QM_WORKSPACE__.restored }));
      assert.deepEqual(first.restored, { ok: true, restored: 0, created: true, dropped: [] });
      const { documents, activeId } = await workspaceOf(page);
      assert.equal(documents.length, 1);
      assert.equal(activeId, documents[0].id);
      await page.screenshot({ path: path.join(shots, "signed-in-workspace.png") });
      await page.evaluate(() => window.__QM_WORKSPACE__.drafts.flush());
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.workspace === "ready");
      assert.deepEqual(await page.evaluate(() => window.__QM_WORKSPACE__.restored), {
        ok: true,
        restored: 1,
        created: false,
        dropped: [],
      });
      assert.equal((await workspaceOf(page)).activeId, activeId);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("without the test flag the workspace is not reachable", async () => {
    const context = await session.browser.newContext();
    await context.addInitScript(() =>
      localStorage.setItem(
        "quillmote.session",
        JSON.stringify({ accessToken: "a", refreshToken: "r", expiresAt: Date.now() + 3_600_000, user: { id: "u2" } }),
      ),
    );
    try {
      const page = await context.newPage();
      await page.goto(session.server.url());
      await page.waitForFunction(() => document.documentElement.dataset.workspace === "ready");
      assert.equal(await page.evaluate(() => typeof window.__QM_WORKSPACE__), "undefined");
    } finally {
      await context.close();
    }
  });

  for (const file of CORPUS_FILES) {
    test(
      `${file}: an edit undone reads back as loaded, and comes back after a reload`,
      { skip: noCorpus },
      async () => {
        const text = readFileSync(path.join(corpus, file), "utf8");
        const context = await signedInContext();
        try {
          const { page, problems } = await openWorkspace(context);
          const result = await page.evaluate((text) => {
            const { store, drafts } = window.__QM_WORKSPACE__;
            store.act("openDocumentText", { id: "corpus", text });
            const loaded = store.text("documentText");
            const layer = store.query("layers")[0].id;
            store.act("changeLayer", { id: layer, edits: [{ path: ["nm"], value: "edited ✓" }] });
            const edited = store.text("documentText");
            store.act("undo", {});
            return drafts.flush().then((saved) => ({ loaded, edited, undone: store.text("documentText"), saved }));
          }, text);
          assert.notEqual(result.edited, result.loaded);
          assert.ok(result.edited.includes('"edited ✓"'));
          assert.equal(result.undone, result.loaded);
          assert.equal(result.saved.ok, true);
          await page.reload();
          await page.waitForFunction(() => document.documentElement.dataset.workspace === "ready");
          const back = await page.evaluate(() => window.__QM_WORKSPACE__.store.text("documentText", { id: "corpus" }));
          assert.equal(back, result.loaded);
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      },
    );
  }

  test("a save that meets a full disk fails as a result and shows the storage-full notice", async () => {
    const context = await signedInContext();
    const warnings = [];
    let cdp;
    try {
      // Room for the new project of a first start, not for a large document; set before the
      // page opens its database.
      const { page, problems } = await openWorkspace(context, {
        beforeLoad: async (page) => {
          cdp = await context.newCDPSession(page);
          await cdp.send("Storage.overrideQuotaForOrigin", { origin: session.server.origin, quotaSize: 256 * 1024 });
          page.on("console", (message) => {
            if (message.type() === "warning") warnings.push(message.text());
          });
        },
      });
      assert.equal((await page.evaluate(() => window.__QM_WORKSPACE__.drafts.flush())).ok, true);
      const text = largeAnimation(3000);
      const saved = await page.evaluate((text) => {
        const { store, drafts } = window.__QM_WORKSPACE__;
        store.act("openDocumentText", { id: "big", text });
        return drafts.flush();
      }, text);
      assert.deepEqual(saved, { ok: false, reason: "quota", detail: "QuotaExceededError" });
      assert.equal((await page.evaluate(() => window.__QM_WORKSPACE__.store.query("state"))).notice.key, STORAGE_FULL);
      assert.ok(
        warnings.includes("drafts: the workspace could not be saved, local storage is full"),
        warnings.join("\n"),
      );
      // With room again, the next save writes the document.
      await cdp.send("Storage.overrideQuotaForOrigin", { origin: session.server.origin });
      const retried = await page.evaluate(() => window.__QM_WORKSPACE__.drafts.flush());
      assert.equal(retried.ok, true);
      assert.deepEqual(retried.written, ["big"]);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("the launcher: two dropped files import only the first, searching LOGO finds logo, the menu works by keyboard", async () => {
    const context = await signedInContext();
    try {
      const { page, problems } = await openWorkspace(context);
      await page.locator('[data-view="launcher"]').waitFor();
      const animation = (nm) =>
        JSON.stringify({ v: "5.7.0", nm, fr: 30, ip: 0, op: 30, w: 64, h: 48, assets: [], layers: [] });
      await page.evaluate(
        ([first, second]) => {
          const transfer = new DataTransfer();
          transfer.items.add(new File([first], "logo.json", { type: "application/json" }));
          transfer.items.add(new File([second], "other.json", { type: "application/json" }));
          const launcher = document.querySelector('[data-view="launcher"]');
          launcher.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        },
        [animation("logo"), animation("other")],
      );
      // The import opens the editor on the first file only.
      await page.locator(".editor-view").waitFor();
      const names = (await workspaceOf(page)).documents.map((d) => d.name);
      assert.ok(names.includes("logo"), names.join());
      assert.ok(!names.includes("other"), names.join());

      await page.locator(".editor-open-launcher").click();
      await page.locator(".launcher-search").fill("  LOGO ");
      const cards = page.locator(".launcher-card");
      await page.waitForFunction(() => document.querySelectorAll(".launcher-card").length === 1);
      assert.match(await cards.first().textContent(), /logo/);
      assert.match(await cards.first().textContent(), /64 × 48/);
      await page.locator(".launcher-search").fill("nothing like it");
      await page.locator("text=No matching projects").waitFor();
      await page.locator(".launcher-search").fill("");

      // Shift+F10 opens the card's menu; End goes to the last item (delete), Escape closes it.
      await page.locator('.launcher-card-open[aria-label="logo"]').focus();
      await page.keyboard.press("Shift+F10");
      await page.locator(".launcher-menu").waitFor();
      const focused = (text) =>
        page.waitForFunction((text) => document.activeElement?.textContent === text, text, { timeout: 3000 });
      await focused("Open");
      await page.keyboard.press("End");
      await focused("Delete project");
      await page.keyboard.press("Home");
      await focused("Open");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("Enter");

      // "Duplicate": a kept copy named "logo duplicate".
      await page.waitForFunction(() =>
        [...document.querySelectorAll(".launcher-card")].some((c) => c.textContent.includes("logo duplicate")),
      );
      await page.screenshot({ path: path.join(shots, "launcher.png") });
      await page.keyboard.press("Escape");
      await page.locator(".editor-view").waitFor();
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
