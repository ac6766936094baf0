// Page tests: the signed-in page opens on the project launcher; this opens the editor on the
// active project (its card), or on a new project when the launcher lists none.

export async function openEditorFromLauncher(page) {
  await page.locator('[data-view="launcher"]').waitFor();
  const active = page.locator(".launcher-card.launcher-card-active .launcher-card-open");
  const any = page.locator(".launcher-card .launcher-card-open");
  if (await active.count()) await active.first().click();
  else if (await any.count()) await any.first().click();
  else await page.locator(".launcher-primary").click();
  await page.locator(".editor-view").waitFor();
}

/** The launcher asks the account service for the cloud projects: with no service, none. */
export function answerNoCloudProjects(page) {
  return page.route(/\/api\/projects$/, (route) =>
    route.fulfill({
      status: route.request().method() === "OPTIONS" ? 204 : 200,
      headers: {
        "access-control-allow-origin": "*",
        "access-control-allow-headers": "*",
        "access-control-allow-methods": "*",
        "content-type": "application/json",
      },
      body: JSON.stringify({ projects: [] }),
    }),
  );
}
