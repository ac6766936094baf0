// The sign-in gate in Chromium under the host's content security policy, with a stand-in for
// the desktop command and a scripted account service: the pending state, the failure notice,
// a completed sign-in and signing out again.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { pageSession } from "./testing/page-session.mjs";
import { projectRoot } from "./testing/page-server.mjs";

const shots = path.join(projectRoot, "build/test-artifacts/sign-in-gate");
mkdirSync(shots, { recursive: true });
const SERVICE = "https://127.0.0.1:8787/api";

const session = pageSession();

/** The desktop command as the page meets it; the test settles each sign-in by hand. */
function installHost() {
  const calls = [];
  let settle = null;
  window.__QUILLMOTE__ = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd !== "desktop_sign_in") return Promise.reject(`Command ${cmd} not found.`);
      return new Promise((resolve, reject) => (settle = { resolve, reject }));
    },
    Channel: class {},
    event: { listen: () => Promise.resolve(() => {}), unlisten() {} },
    window: {
      label: "main",
      isMaximized: () => Promise.resolve(false),
      minimize: () => Promise.resolve(),
      toggleMaximize: () => Promise.resolve(),
      close: () => Promise.resolve(),
      startDragging: () => Promise.resolve(),
      onResized: () => Promise.resolve(() => {}),
    },
  };
  window.__signIn = {
    calls,
    resolve: (value) => settle?.resolve(value),
    reject: (reason) => settle?.reject(reason),
  };
}

async function openGate() {
  const context = await session.browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  const service = [];
  await context.route(`${SERVICE}/**`, async (route) => {
    const request = route.request();
    const cors = {
      "access-control-allow-origin": session.server.origin,
      "access-control-allow-methods": "GET, POST",
      "access-control-allow-headers": "content-type, authorization",
    };
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    const pathname = new URL(request.url()).pathname.slice("/api".length);
    service.push({ pathname, body: request.postDataJSON() });
    if (pathname === "/auth/handoff" && request.postDataJSON().code === "good") {
      return route.fulfill({
        status: 200,
        headers: cors,
        contentType: "application/json",
        body: JSON.stringify({
          accessToken: "access-1",
          refreshToken: "refresh-1",
          expiresAt: Date.now() + 900_000,
          user: { id: "u1", name: "Ada Lovelace", email: "ada@example.com", provider: "local" },
        }),
      });
    }
    if (pathname === "/auth/signout") return route.fulfill({ status: 204, headers: cors });
    return route.fulfill({
      status: 400,
      headers: cors,
      contentType: "application/json",
      body: '{"error":"invalid_code"}',
    });
  });
  await page.addInitScript(installHost);
  await page.goto(session.server.url());
  await page.locator(".desktop-gate").waitFor();
  await page.evaluate(() => document.fonts.ready);
  return { page, context, problems, service };
}

const labels = (page) =>
  page.$$eval(".desktop-gate-provider", (buttons) =>
    buttons.map((b) => ({ text: b.textContent, disabled: b.disabled })),
  );

describe("sign-in gate", () => {
  test("shows the pending state while the browser is open, then the failure notice", async () => {
    const { page, context, problems } = await openGate();
    try {
      assert.deepEqual(await labels(page), [
        { text: "Continue with Google", disabled: false },
        { text: "Continue with GitHub", disabled: false },
      ]);
      assert.equal(await page.locator(".desktop-gate img").getAttribute("width"), "88");
      assert.equal(await page.locator(".desktop-gate-provider svg").count(), 2);
      await page.screenshot({ path: path.join(shots, "gate.png") });

      await page.click(".desktop-gate-provider[data-provider=github]");
      await page.locator(".desktop-gate-status[role=status]").waitFor();
      assert.deepEqual(await labels(page), [
        { text: "Continue with Google", disabled: true },
        { text: "Signing in…", disabled: true },
      ]);
      assert.equal(
        await page.locator(".desktop-gate-status").textContent(),
        "The sign-in page is open in your browser. Come back when you are done.",
      );
      // Only the sign-in command matters here; the page also asks the host about updates.
      const signInCalls = (await page.evaluate(() => window.__signIn.calls)).filter((c) => c.cmd === "desktop_sign_in");
      assert.deepEqual(signInCalls, [
        { cmd: "desktop_sign_in", args: { url: `${SERVICE}/auth/github/start?next=%2F` } },
      ]);
      await page.screenshot({ path: path.join(shots, "pending.png") });

      await page.evaluate(() => window.__signIn.reject("Sign-in was cancelled."));
      await page.locator(".desktop-gate-alert[role=alert]").waitFor();
      assert.equal(await page.locator(".desktop-gate-alert").textContent(), "Sign-in failed. Please try again.");
      assert.equal(await page.locator(".desktop-gate-status").count(), 0);
      assert.deepEqual(await labels(page), [
        { text: "Continue with Google", disabled: false },
        { text: "Continue with GitHub", disabled: false },
      ]);

      // Trying again clears the notice.
      await page.click(".desktop-gate-provider[data-provider=google]");
      await page.locator(".desktop-gate-status").waitFor();
      assert.equal(await page.locator(".desktop-gate-alert").count(), 0);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("a rejected code at the service ends with the failure notice and no stored session", async () => {
    const { page, context, service } = await openGate();
    try {
      await page.click(".desktop-gate-provider[data-provider=google]");
      await page.evaluate(() => window.__signIn.resolve({ code: "stale", verifier: "v".repeat(64) }));
      await page.locator(".desktop-gate-alert").waitFor();
      assert.deepEqual(service, [{ pathname: "/auth/handoff", body: { code: "stale", verifier: "v".repeat(64) } }]);
      assert.equal(await page.evaluate(() => localStorage.getItem("quillmote.session")), null);
    } finally {
      await context.close();
    }
  });

  test("a good hand-off replaces the gate with the signed-in view; signing out brings it back", async () => {
    const { page, context, problems, service } = await openGate();
    try {
      await page.click(".desktop-gate-provider[data-provider=github]");
      await page.evaluate(() => window.__signIn.resolve({ code: "good", verifier: "v".repeat(64) }));
      await page.locator(".desktop-signed-in").waitFor();
      assert.equal(await page.locator(".desktop-gate").count(), 0);
      assert.equal(await page.locator(".launcher-user").getAttribute("title"), "Signed in as Ada Lovelace");
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("quillmote.session")));
      assert.equal(stored.refreshToken, "refresh-1");
      await page.screenshot({ path: path.join(shots, "signed-in.png") });

      await page.click(".desktop-sign-out");
      await page.locator(".desktop-gate").waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("quillmote.session")), null);
      // The launcher also lists the account's cloud projects; only the sign-in requests count here.
      const auth = () => service.filter((s) => s.pathname.startsWith("/auth/"));
      for (let i = 0; i < 100 && auth().length < 2; i++) await new Promise((r) => setTimeout(r, 20));
      assert.deepEqual(
        auth().map((s) => [s.pathname, s.body]),
        [
          ["/auth/handoff", { code: "good", verifier: "v".repeat(64) }],
          ["/auth/signout", { refreshToken: "refresh-1" }],
        ],
      );
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
