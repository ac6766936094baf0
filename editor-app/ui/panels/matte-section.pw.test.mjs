// The track matte source in the property panel of the signed-in editor in Chromium: the
// select lists the layers that may be the source (a query of its own), and choosing one
// sets the matte.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageSession } from "../../shell/testing/page-session.mjs";
import { boxLayer, openOnWhiteStage, openSignedInEditor } from "../../workspace/testing-editor-page.mjs";

const session = pageSession();

test("the matte source select lists the candidates and sets the matte", async () => {
  const { context, page } = await openSignedInEditor(session.browser, session.server.url());
  try {
    const layers = [
      boxLayer(1, "top", [50, 50], [40, 40], [1, 0, 0]),
      boxLayer(2, "middle", [100, 100], [40, 40], [0, 1, 0]),
      boxLayer(3, "bottom", [150, 100], [40, 40], [0, 0, 1]),
    ];
    const doc = { v: "5.7.0", nm: "Matte", fr: 30, ip: 0, op: 60, w: 400, h: 200, assets: [], layers };
    await openOnWhiteStage(page, doc, "matte");
    await page.evaluate(() => window.__QM_WORKSPACE__.store.act("setSelection", { ids: [3] }));
    const select = page.getByTestId("matte-source");
    const options = () => select.locator("option").evaluateAll((list) => list.map((o) => o.textContent));
    assert.deepEqual((await options()).slice(1), ["top", "middle"]);
    await select.selectOption({ label: "middle" });
    const matte = await page.evaluate(() => window.__QM_WORKSPACE__.store.query("propertyPanel").layer.matte);
    assert.deepEqual({ mode: matte.mode, source: matte.source }, { mode: 1, source: 2 });
  } finally {
    await context.close();
  }
});
