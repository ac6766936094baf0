// The local account page in Chromium against the real service: the browser trusts only the
// service's own certificate, the page's style survives its content security policy, the form
// post carries the cookie and Origin the service insists on, and the answer is the deep link
// whose code the application can exchange.

import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import https from "node:https";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const binary = path.join(root, "build/bin/quillmote-account");

let service;
let dataDir;
let origin;
let ca;
let browser;

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });
}

function startService(port) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ["serve", "--data-dir", dataDir, "--listen", `127.0.0.1:${port}`], {
      stdio: ["ignore", "ignore", "pipe"],
    });
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`service did not start: ${seen}`)), 15000);
    child.stderr.on("data", (chunk) => {
      seen += chunk;
      if (seen.includes('"event":"listening"')) {
        clearTimeout(timer);
        resolve(child);
      }
    });
    child.on("exit", (code) => reject(new Error(`service exited with ${code}: ${seen}`)));
  });
}

// Chromium is told to accept exactly the service's key (by its SPKI hash), nothing broader.
function spkiHash(certFile) {
  const der = execFileSync("sh", ["-c", `openssl x509 -in "${certFile}" -pubkey -noout | openssl pkey -pubin -outform der`]);
  return createHash("sha256").update(der).digest("base64");
}

function postJson(url, body) {
  return new Promise((resolve, reject) => {
    const req = https.request(url, { method: "POST", ca, headers: { "content-type": "application/json" } }, (res) => {
      let text = "";
      res.on("data", (c) => (text += c));
      res.on("end", () => resolve({ status: res.statusCode, body: text }));
    });
    req.on("error", reject);
    req.end(JSON.stringify(body));
  });
}

before(async () => {
  dataDir = mkdtempSync(path.join(os.tmpdir(), "qm-account-pw-"));
  const port = await freePort();
  origin = `https://127.0.0.1:${port}`;
  service = await startService(port);
  ca = readFileSync(path.join(dataDir, "tls/ca.pem"));
  const executablePath = execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  const args = [
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    `--ignore-certificate-errors-spki-list=${spkiHash(path.join(dataDir, "tls/server.pem"))}`,
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await chromium.launch({ executablePath, args });
});

after(async () => {
  await browser?.close();
  if (service && service.exitCode === null) {
    const exited = new Promise((r) => service.once("exit", r));
    process.kill(service.pid, "SIGTERM");
    await exited;
  }
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

function attempt() {
  const verifier = createHash("sha256").update(String(Math.random())).digest("hex");
  const challenge = createHash("sha256").update(verifier).digest("hex");
  const url = `${origin}/api/auth/github/start?next=%2F&desktop=1&callback=app&challenge=${challenge}`;
  return { verifier, challenge, url };
}

// Opens the page and submits it with `act`; resolves with the service's answer to the post.
async function submit(act) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const violations = [];
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => (window.__violations ??= []).push(e.violatedDirective));
  });
  const { verifier, challenge, url } = attempt();
  await page.goto(url);
  const answered = page.waitForResponse((r) => r.url().endsWith("/consent") && r.request().method() === "POST");
  await act(page);
  const response = await answered;
  const headers = await response.request().allHeaders();
  violations.push(...(await page.evaluate(() => window.__violations ?? []).catch(() => [])));
  const result = { page, context, verifier, challenge, response, sent: headers, violations };
  return result;
}

test("continue with Enter ends in the deep link, and its code is a session", async () => {
  const r = await submit(async (page) => {
    assert.equal(await page.locator(".badge").textContent(), "Local account");
    assert.match(await page.locator("p").first().textContent(), /no GitHub sign-in here/);
    // The nonce'd style applied: the card has its rounded corners.
    assert.equal(await page.locator("main").evaluate((m) => getComputedStyle(m).borderTopLeftRadius), "12px");
    await page.fill("#name", "Pat <Tester>");
    await page.fill("#email", "pat@example.com");
    await page.press("#email", "Enter");
  });
  assert.equal(r.response.status(), 302);
  assert.equal(r.sent.origin, origin);
  assert.match(r.sent.cookie ?? "", /__Host-qm-signin=/);
  const location = r.response.headers().location;
  const prefix = `com.quillmote.desktop:/auth/callback?state=${r.challenge}&code=`;
  assert.ok(location.startsWith(prefix), location);
  const session = await postJson(`${origin}/api/auth/handoff`, { code: location.slice(prefix.length), verifier: r.verifier });
  assert.equal(session.status, 200, session.body);
  const body = JSON.parse(session.body);
  assert.equal(body.user.name, "Pat <Tester>");
  assert.equal(body.user.email, "pat@example.com");
  assert.equal(typeof body.expiresAt, "number");
  assert.deepEqual(r.violations, []);
  await r.context.close();
});

test("cancel ends in access_denied", async () => {
  const r = await submit((page) => page.click("button[value=cancel]", { noWaitAfter: true }));
  assert.equal(r.response.status(), 302);
  assert.equal(r.response.headers().location, `com.quillmote.desktop:/auth/callback?state=${r.challenge}&error=access_denied`);
  await r.context.close();
});

test("an empty form is held back by the browser; a bad address is refused by the service", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(attempt().url);
  let posted = 0;
  page.on("request", (req) => req.method() === "POST" && posted++);
  await page.click("button[value=continue]", { noWaitAfter: true });
  await page.waitForTimeout(300);
  assert.equal(posted, 0);
  await page.fill("#name", "Pat");
  await page.evaluate(() => document.querySelector("#email").setAttribute("type", "text"));
  await page.fill("#email", "not an address");
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith("/consent")),
    page.click("button[value=continue]"),
  ]);
  assert.equal(response.status(), 422);
  assert.match(await page.locator("[role=alert]").textContent(), /Enter an e-mail address/);
  assert.equal(await page.inputValue("#name"), "Pat");
  await context.close();
});
