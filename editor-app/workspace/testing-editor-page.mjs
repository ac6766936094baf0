// Page tests and benches of the editor: a browser context signed in from a stored session (no
// account service needed) with the test hooks on, opened on the editor, and a small box layer
// to build scenes from.

import { answerNoCloudProjects, openEditorFromLauncher } from "./testing-launcher.mjs";

/**
 * A new context of `browser` with the test hooks on and a stored session of `userId` (no
 * account service needed). A session already stored, as after a reload, is kept.
 */
export async function signedInContext(
  browser,
  { userId = "u1", viewport = { width: 1280, height: 800 }, ...options } = {},
) {
  const context = await browser.newContext({ viewport, ...options });
  await context.addInitScript((id) => {
    window.__QM_TEST_HOOKS__ = true;
    if (localStorage.getItem("quillmote.session")) return;
    localStorage.setItem(
      "quillmote.session",
      JSON.stringify({
        accessToken: "a",
        refreshToken: "r",
        expiresAt: Date.now() + 3_600_000,
        user: { id, name: "Ada Lovelace" },
      }),
    );
  }, userId);
  return context;
}

/**
 * A new context of `browser` on the page at `url`, signed in and showing the editor once its
 * stage has started. `problems` collects page errors and console errors; `outside` the
 * requests that left the page's origin (the launcher's cloud list is answered here).
 */
export async function openSignedInEditor(browser, url, { viewport = { width: 1600, height: 1100 }, ...options } = {}) {
  const context = await signedInContext(browser, { viewport, ...options });
  const page = await context.newPage();
  await answerNoCloudProjects(page);
  const problems = [];
  const outside = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  const origin = new URL(url).origin;
  page.on("request", (request) => {
    const at = new URL(request.url());
    const cloudList = /\/api\/projects$/.test(at.pathname);
    if (at.origin !== origin && at.protocol !== "data:" && !cloudList) outside.push(request.url());
  });
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.workspace === "ready");
  await openEditorFromLauncher(page);
  await page.waitForFunction(() => window.__QM_WORKSPACE__?.stage?.status.value !== "starting");
  return { context, page, problems, outside };
}

/** Opens `doc` as the active document on a white stage (the editor again if it left it). */
export async function openOnWhiteStage(page, doc, id = "scene") {
  await page.evaluate(
    ([text, id]) => {
      const { store } = window.__QM_WORKSPACE__;
      store.act("openDocumentText", { id, text });
      store.act("setStageBg", { value: "white" });
    },
    [JSON.stringify(doc), id],
  );
  if (await page.locator('[data-view="launcher"]').count()) await openEditorFromLauncher(page);
}

/** A shape layer of one filled w x h rectangle centred on its position. */
export const boxLayer = (ind, name, [x, y], [w, h], [r, g, b], { ip = 0, op = 60, position } = {}) => ({
  ty: 4,
  ind,
  nm: name,
  ip,
  op,
  st: 0,
  ks: {
    o: { a: 0, k: 100 },
    p: position ?? { a: 0, k: [x, y, 0] },
    a: { a: 0, k: [0, 0, 0] },
    s: { a: 0, k: [100, 100, 100] },
    r: { a: 0, k: 0 },
  },
  shapes: [
    {
      ty: "gr",
      nm: "box",
      it: [
        { ty: "rc", p: { a: 0, k: [0, 0] }, s: { a: 0, k: [w, h] }, r: { a: 0, k: 0 } },
        { ty: "fl", c: { a: 0, k: [r, g, b, 1] }, o: { a: 0, k: 100 } },
        {
          ty: "tr",
          p: { a: 0, k: [0, 0] },
          a: { a: 0, k: [0, 0] },
          s: { a: 0, k: [100, 100] },
          r: { a: 0, k: 0 },
          o: { a: 0, k: 100 },
        },
      ],
    },
  ],
});
