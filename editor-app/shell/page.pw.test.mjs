// The built editor page in Chromium, under the host's content security policy: bootstrap,
// title bar, language switching, and behaviour with and without the native host.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchChromium } from "./testing/browser.mjs";
import { projectRoot, startPageServer } from "./testing/page-server.mjs";

const shots = path.join(projectRoot, "build/test-artifacts/page");
mkdirSync(shots, { recursive: true });

let browser;
let server;

before(async () => {
  server = await startPageServer({
    // A test may hold a language's table back to watch the page while it loads.
    delay: (pathname) => holdTables[/^\/assets\/([a-z]{2})-[\w-]+\.js$/.exec(pathname)?.[1]] ?? 0,
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

let holdTables = {};

/** A fresh page with its problems recorded: script errors, refused loads, policy violations,
 *  and any request that leaves the page's own origin. */
async function openPage({ locale, host, viewport = { width: 1280, height: 800 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console error: ${message.text()}`);
  });
  page.on("request", (request) => {
    if (!request.url().startsWith(server.origin + "/")) problems.push(`foreign request: ${request.url()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      (window.__violations ??= []).push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  if (locale !== undefined) {
    await page.addInitScript((value) => localStorage.setItem("quillmote.locale", value), locale);
  }
  if (host) await page.addInitScript(installFakeHost, host);
  return { page, context, problems };
}

async function assertClean(page, problems) {
  const violations = await page.evaluate(() => window.__violations ?? []);
  assert.deepEqual([...problems, ...violations], []);
}

/** Stands in for the desktop shell's page interface: records every window operation and lets
 *  the test fire resize events. Runs inside the page. */
function installFakeHost({ maximised = false, failing = false } = {}) {
  const calls = [];
  const resizeHandlers = new Set();
  let isMax = maximised;
  const act = (name, effect) => () => {
    calls.push(name);
    if (failing) return Promise.reject("The window is gone.");
    effect?.();
    return Promise.resolve();
  };
  window.__QUILLMOTE__ = {
    invoke: () => Promise.reject("not in this test"),
    Channel: class {},
    event: { listen: () => Promise.resolve(() => {}), unlisten() {} },
    window: {
      label: "main",
      isMaximized() {
        calls.push("isMaximized");
        return failing ? Promise.reject("The window is gone.") : Promise.resolve(isMax);
      },
      minimize: act("minimize"),
      toggleMaximize: act("toggleMaximize"),
      close: act("close"),
      startDragging: act("startDragging"),
      onResized(handler) {
        resizeHandlers.add(handler);
        return Promise.resolve(() => resizeHandlers.delete(handler));
      },
    },
  };
  window.__fakeHost = {
    calls,
    // Another party (a keyboard shortcut, the window manager) changes the window.
    resize(nextMaximised) {
      isMax = nextMaximised;
      for (const handler of resizeHandlers) handler({ width: 1440, height: 900 });
    },
  };
}

const hostCalls = (page) => page.evaluate(() => window.__fakeHost.calls.filter((c) => c !== "isMaximized"));

// The window's own buttons; the updates button before them has its own dialog.
const WINDOW_BUTTONS = ".desktop-titlebar-actions > button:not(.desktop-updates-button)";

async function titleBarLabels(page) {
  return page.$$eval(WINDOW_BUTTONS, (buttons) =>
    buttons.map((button) => ({ label: button.getAttribute("aria-label"), title: button.title, cls: button.className })),
  );
}

describe("bootstrap", () => {
  test("shows the frame and the loading indicator first, then the signed-out view", async () => {
    holdTables = { en: 900 };
    const { page, context, problems } = await openPage();
    try {
      await page.goto(server.url());
      const loading = page.locator(".desktop-shell .app-loading[role='status']");
      await loading.waitFor();
      // The English table is still on its way, so the Chinese key is what there is.
      assert.equal(await loading.getAttribute("aria-label"), "正在打开项目…");
      assert.equal(await page.locator(".desktop-shell > .desktop-titlebar").count(), 1);
      assert.equal(await page.locator(".desktop-signed-out").count(), 0);
      await page.screenshot({ path: path.join(shots, "placeholder.png") });

      await page.locator(".desktop-signed-out").waitFor();
      assert.equal(await page.locator(".app-loading").count(), 0);
      assert.equal(await page.locator("h1").textContent(), "Sign in to start");
      assert.equal(
        await page.locator(".desktop-signed-out p").textContent(),
        "Continue with Google or GitHub. Your projects sync to the account.",
      );
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(shots, "signed-out-en.png") });
      await assertClean(page, problems);
    } finally {
      holdTables = {};
      await context.close();
    }
  });

  test("the document is the page the host expects", async () => {
    const { page, context, problems } = await openPage();
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      assert.equal(await page.title(), "QuillMote Desktop");
      assert.equal(await page.getAttribute("html", "lang"), "en");
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), "dark");
      assert.equal(await page.locator("body > #root").count(), 1);
      // Fonts and the symbol come from the page's own origin.
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
      });
      assert.ok(fonts.includes("DM Sans"), `loaded fonts: ${fonts}`);
      assert.ok(fonts.includes("Manrope"), `loaded fonts: ${fonts}`);
      const symbolLoaded = await page.$eval(
        ".desktop-titlebar-brand img",
        (img) => img.complete && img.naturalWidth > 0,
      );
      assert.ok(symbolLoaded);
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });
});

describe("engine", () => {
  test("the WebAssembly engine loads from the page's own assets and answers under the policy", async () => {
    const { page, context, problems } = await openPage();
    try {
      await page.goto(server.url());
      await page.waitForFunction(() => ["ready", "failed"].includes(document.documentElement.dataset.engine));
      assert.equal(await page.getAttribute("html", "data-engine"), "ready");
      assert.match(await page.getAttribute("html", "data-engine-version"), /^\d+\.\d+\.\d+/);
      const wasm = server.requests.filter((p) => p.endsWith(".wasm"));
      assert.ok(
        wasm.length >= 1 && wasm.every((p) => /^\/assets\/engine-[\w-]+\.wasm$/.test(p)),
        `wasm requests: ${wasm}`,
      );
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });
});

describe("engine without permission to compile", () => {
  test("a policy without 'wasm-unsafe-eval' stops the engine, and the page still comes up", async () => {
    const { page, context } = await openPage();
    try {
      await context.route("**/desktop.html", async (route) => {
        const response = await route.fetch();
        const headers = { ...response.headers() };
        headers["content-security-policy"] = headers["content-security-policy"].replace(" 'wasm-unsafe-eval'", "");
        await route.fulfill({ response, headers });
      });
      await page.goto(server.url());
      await page.waitForFunction(() => ["ready", "failed"].includes(document.documentElement.dataset.engine));
      assert.equal(await page.getAttribute("html", "data-engine"), "failed");
      await page.locator(".desktop-signed-out").waitFor();
      assert.equal(await page.locator("h1").textContent(), "Sign in to start");
    } finally {
      await context.close();
    }
  });
});

describe("title bar", () => {
  test("has the brand and the three window buttons, sized and labelled", async () => {
    const { page, context, problems } = await openPage();
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      const bar = page.locator("header.desktop-titlebar");
      assert.equal((await bar.boundingBox()).height, 34);

      const brand = page.locator(".desktop-titlebar-brand");
      assert.equal(await brand.textContent(), "QuillMote");
      const symbol = brand.locator("img");
      assert.equal(await symbol.getAttribute("src"), "/brand/quillmote-symbol.svg");
      assert.equal(await symbol.getAttribute("alt"), "");
      const symbolBox = await symbol.boundingBox();
      assert.deepEqual([symbolBox.width, symbolBox.height], [16, 16]);

      assert.deepEqual(
        (await titleBarLabels(page)).map(({ label, title }) => [label, title]),
        [
          ["Minimize", "Minimize"],
          ["Maximize", "Maximize"],
          ["Close window", "Close window"],
        ],
      );
      for (const button of await page.locator(WINDOW_BUTTONS).all()) {
        const box = await button.boundingBox();
        assert.deepEqual([box.width, box.height], [46, 34]);
      }
      // The actions sit flush at the right edge, in the stated order.
      const close = page.locator(WINDOW_BUTTONS).last();
      assert.match(await close.getAttribute("class"), /desktop-titlebar-close/);
      const closeBox = await close.boundingBox();
      assert.equal(closeBox.x + closeBox.width, 1280);

      await close.hover();
      await page.waitForTimeout(150); // the hover colour fades in
      const hovered = await close.evaluate((el) => {
        const style = getComputedStyle(el);
        return { background: style.backgroundColor, icon: getComputedStyle(el.querySelector("svg path")).stroke };
      });
      assert.deepEqual(hovered, { background: "rgb(196, 43, 28)", icon: "rgb(255, 255, 255)" });
      await page.screenshot({
        path: path.join(shots, "titlebar-close-hover.png"),
        clip: { x: 1000, y: 0, width: 280, height: 60 },
      });
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("labels follow the stored language: Chinese", async () => {
    const { page, context, problems } = await openPage({ locale: "zh" });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      assert.deepEqual(
        (await titleBarLabels(page)).map(({ label }) => label),
        ["最小化", "最大化", "关闭窗口"],
      );
      assert.equal(await page.locator("h1").textContent(), "登录后开始");
      assert.equal(await page.getAttribute("html", "lang"), "zh");
      // Chinese needs no table, so none is fetched.
      assert.ok(!server.requests.some((p) => /^\/assets\/[a-z]{2}-[\w-]+\.js$/.test(p) && p.includes("/zh-")));
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(shots, "signed-out-zh.png") });
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("outside the shell the buttons do nothing and nothing breaks", async () => {
    const { page, context, problems } = await openPage();
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      assert.equal(await page.evaluate(() => "__QUILLMOTE__" in window), false);
      for (const button of await page.locator(WINDOW_BUTTONS).all()) await button.click();
      await page.mouse.move(400, 17);
      await page.mouse.down();
      await page.mouse.up();
      await page.mouse.dblclick(400, 17);
      // Still the same page, still the same labels.
      assert.equal(await page.locator(".desktop-signed-out").count(), 1);
      assert.deepEqual(
        (await titleBarLabels(page)).map(({ label }) => label),
        ["Minimize", "Maximize", "Close window"],
      );
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("inside the shell the buttons drive the window", async () => {
    const { page, context, problems } = await openPage({ host: {} });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      await page.locator(".desktop-titlebar-minimise").click();
      await page.locator(".desktop-titlebar-maximise").click();
      await page.locator(".desktop-titlebar-close").click();
      assert.deepEqual(await hostCalls(page), ["minimize", "toggleMaximize", "close"]);
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("a press on the bar moves the window, a double press toggles maximise, a press on a button does neither", async () => {
    const { page, context, problems } = await openPage({ host: {} });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      const reset = () => page.evaluate(() => (window.__fakeHost.calls.length = 0));

      await reset();
      await page.mouse.move(600, 17);
      await page.mouse.down();
      await page.mouse.up();
      assert.deepEqual(await hostCalls(page), ["startDragging"]);

      // The brand is part of the drag region.
      await page.waitForTimeout(600);
      await reset();
      const brand = await page.locator(".desktop-titlebar-brand").boundingBox();
      await page.mouse.move(brand.x + brand.width / 2, brand.y + brand.height / 2);
      await page.mouse.down();
      await page.mouse.up();
      assert.deepEqual(await hostCalls(page), ["startDragging"]);

      await page.waitForTimeout(600);
      await reset();
      await page.mouse.dblclick(600, 17);
      assert.deepEqual(await hostCalls(page), ["startDragging", "toggleMaximize"]);

      await page.waitForTimeout(600);
      await reset();
      await page.mouse.click(600, 17, { button: "right" });
      const minimise = await page.locator(".desktop-titlebar-minimise").boundingBox();
      await page.mouse.move(minimise.x + 20, minimise.y + 17);
      await page.mouse.down();
      await page.mouse.up();
      assert.deepEqual(await hostCalls(page), ["minimize"]);

      // Presses below the bar belong to the page.
      await page.waitForTimeout(600);
      await reset();
      await page.mouse.click(600, 300);
      assert.deepEqual(await hostCalls(page), []);
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("the maximise button follows the window, including changes made elsewhere", async () => {
    const { page, context, problems } = await openPage({ host: { maximised: true } });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      const button = page.locator(".desktop-titlebar-maximise");
      await page.waitForFunction(() => document.querySelector(".desktop-titlebar-maximise")?.ariaLabel === "Restore");
      assert.equal(await button.locator("svg rect").count(), 1);
      assert.equal(await button.locator("svg path").count(), 1); // the second square
      await page.screenshot({
        path: path.join(shots, "titlebar-restore.png"),
        clip: { x: 1000, y: 0, width: 280, height: 40 },
      });

      await page.evaluate(() => window.__fakeHost.resize(false));
      await page.waitForFunction(() => document.querySelector(".desktop-titlebar-maximise")?.ariaLabel === "Maximize");
      assert.equal(await button.getAttribute("title"), "Maximize");
      assert.equal(await button.locator("svg path").count(), 0);

      await page.evaluate(() => window.__fakeHost.resize(true));
      await page.waitForFunction(() => document.querySelector(".desktop-titlebar-maximise")?.ariaLabel === "Restore");
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("a host whose window operations fail leaves the page usable", async () => {
    const { page, context, problems } = await openPage({ host: { failing: true } });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      for (const button of await page.locator(WINDOW_BUTTONS).all()) await button.click();
      await page.evaluate(() => window.__fakeHost.resize(true));
      await page.waitForTimeout(100);
      assert.equal(await page.locator(".desktop-titlebar-maximise").getAttribute("aria-label"), "Maximize");
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });
});

describe("language menu", () => {
  test("lists the eight languages, switches the whole interface and remembers the choice", async () => {
    const { page, context, problems } = await openPage();
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      const button = page.locator(".language-menu-button");
      assert.equal(await button.textContent(), "Language / 语言");
      assert.equal(await button.getAttribute("title"), "English");

      await button.click();
      const items = page.locator(".language-menu-list [role='menuitemradio']");
      assert.deepEqual(
        await items.evaluateAll((all) => all.map((item) => [item.textContent, item.getAttribute("aria-checked")])),
        [
          ["Chinese", "false"],
          ["✓English", "true"],
          ["French", "false"],
          ["Spanish", "false"],
          ["Korean", "false"],
          ["Japanese", "false"],
          ["German", "false"],
          ["Portuguese", "false"],
        ],
      );
      await page.screenshot({ path: path.join(shots, "language-menu.png") });

      await items.filter({ hasText: "Chinese" }).click();
      assert.equal(await page.locator(".language-menu-list").count(), 0);
      assert.equal(await page.locator("h1").textContent(), "登录后开始");
      assert.deepEqual(
        (await titleBarLabels(page)).map(({ label }) => label),
        ["最小化", "最大化", "关闭窗口"],
      );
      assert.equal(await button.getAttribute("title"), "Chinese");
      assert.equal(await page.evaluate(() => localStorage.getItem("quillmote.locale")), "zh");

      await page.reload();
      await page.locator(".desktop-signed-out").waitFor();
      assert.equal(await page.locator("h1").textContent(), "登录后开始");

      await page.locator(".language-menu-button").click();
      await page.locator(".language-menu-list [role='menuitemradio']").filter({ hasText: "English" }).click();
      // This page started in Chinese, so the English table arrives only now.
      await page.waitForFunction(() => document.querySelector("h1")?.textContent === "Sign in to start");
      assert.equal(await page.locator(".desktop-titlebar-close").getAttribute("aria-label"), "Close window");
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("Escape and a press outside close the list; it opens above a button near the bottom", async () => {
    const { page, context, problems } = await openPage({ viewport: { width: 1000, height: 640 } });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      const button = page.locator(".language-menu-button");
      const list = page.locator(".language-menu-list");

      await button.click();
      const buttonBox = await button.boundingBox();
      const listBox = await list.boundingBox();
      // 8 entries of 34 px plus 12, which cannot fit below a button 16 px from the bottom.
      assert.equal(listBox.height, 8 * 34 + 12);
      assert.equal(listBox.width, 168);
      assert.equal(listBox.y + listBox.height, buttonBox.y - 6);
      assert.equal(listBox.x + listBox.width, buttonBox.x + buttonBox.width);

      await page.keyboard.press("Escape");
      assert.equal(await list.count(), 0);

      await button.click();
      assert.equal(await list.count(), 1);
      await page.mouse.click(200, 300);
      assert.equal(await list.count(), 0);
      assert.equal(await page.locator("h1").textContent(), "Sign in to start");
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });

  test("a language whose table is still loading shows the Chinese keys, then its own texts", async () => {
    const { page, context, problems } = await openPage({ host: {} });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      holdTables = { de: 1500 };
      await page.locator(".language-menu-button").click();
      await page.locator(".language-menu-list [role='menuitemradio']").filter({ hasText: "German" }).click();
      // The window is maximised meanwhile: the title bar redraws before German has arrived.
      await page.evaluate(() => window.__fakeHost.resize(true));
      await page.waitForFunction(() => document.querySelector(".desktop-titlebar-maximise")?.ariaLabel === "还原");
      assert.deepEqual(
        (await titleBarLabels(page)).map(({ label }) => label),
        ["最小化", "还原", "关闭窗口"],
      );
      await page.waitForFunction(() => document.querySelector("h1")?.textContent === "Zum Starten anmelden");
      assert.deepEqual(
        (await titleBarLabels(page)).map(({ label }) => label),
        ["Minimieren", "Wiederherstellen", "Fenster schließen"],
      );
      assert.equal(await page.locator(".language-menu-button").getAttribute("title"), "German");
      assert.equal(await page.getAttribute("html", "lang"), "de");
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(shots, "signed-out-de.png") });
      await assertClean(page, problems);
    } finally {
      holdTables = {};
      await context.close();
    }
  });

  test("a stored choice that is not a language falls back to English", async () => {
    const { page, context, problems } = await openPage({ locale: "klingon" });
    try {
      await page.goto(server.url());
      await page.locator(".desktop-signed-out").waitFor();
      assert.equal(await page.locator("h1").textContent(), "Sign in to start");
      assert.equal(await page.locator(".language-menu-button").getAttribute("title"), "English");
      await assertClean(page, problems);
    } finally {
      await context.close();
    }
  });
});
