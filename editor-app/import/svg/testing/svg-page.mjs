// A signed-in workspace page with the test hooks, for the SVG import's page tests and
// benchmark: `window.__QM_WORKSPACE__.svg` holds the importer and the bare path parser.

import { signedInContext } from "../../../workspace/testing-editor-page.mjs";
import { answerNoCloudProjects, openEditorFromLauncher } from "../../../workspace/testing-launcher.mjs";
/** Opens the page in a new context of `browser`; `problems` collects page errors. */
export async function openSvgPage(browser, url, { player = false } = {}) {
  const context = await signedInContext(browser, { userId: "svg" });
  const page = await context.newPage();
  await answerNoCloudProjects(page);
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  await page.goto(url);
  await page.waitForFunction(
    () => document.documentElement.dataset.workspace === "ready" && !!window.__QM_WORKSPACE__?.svg,
  );
  await openEditorFromLauncher(page);
  if (player) await page.waitForFunction(() => window.__QM_WORKSPACE__?.stage?.status.value === "ready");
  return { context, page, problems };
}
