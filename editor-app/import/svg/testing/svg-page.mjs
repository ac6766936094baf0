// A signed-in workspace page with the test hooks, for the SVG import's page tests and
// benchmark: `window.__QM_WORKSPACE__.svg` holds the importer and the bare path parser.

/** Opens the page in a new context of `browser`; `problems` collects page errors. */
export async function openSvgPage(browser, url, { player = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => {
    window.__QM_TEST_HOOKS__ = true;
    localStorage.setItem(
      "quillmote.session",
      JSON.stringify({ accessToken: "a", refreshToken: "r", expiresAt: Date.now() + 3_600_000, user: { id: "svg" } }),
    );
  });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.goto(url);
  await page.waitForFunction(
    () => document.documentElement.dataset.workspace === "ready" && !!window.__QM_WORKSPACE__?.svg,
  );
  if (player) await page.waitForFunction(() => window.__QM_WORKSPACE__?.stage?.status.value === "ready");
  return { context, page, problems };
}
