// Signing in end to end: the local account service, the desktop program under Xvfb, and a
// stand-in for the browser that answers the service's consent page and hands the callback
// back through a second launch, as the desktop does for the registered URL scheme.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { signInEnv, signInSkip, startService } from './support/account-service.mjs';
import { ROOT, imageStats, startApp, startDisplay, userDirs, waitFor, x11 } from './support/desktop.mjs';

const skip = signInSkip;

// A request to the service from the test itself, trusting only the service's authority.
function call(service, method, pathname, { body, token } = {}) {
  return new Promise((resolve, reject) => {
    const headers = { 'content-type': 'application/json' };
    if (token) headers.authorization = `Bearer ${token}`;
    const req = https.request(`${service.origin}/api${pathname}`, { method, headers, ca: readFileSync(service.ca), timeout: 10000 }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    if (body) req.write(JSON.stringify(body));
    req.end();
  });
}

const storedSession = (app) => app.eval('return localStorage.getItem("quillmote.session")').then((t) => (t ? JSON.parse(t) : null));
const visible = (app, selector) => app.eval(`return !!document.querySelector(${JSON.stringify(selector)})`);
const text = (app, selector) => app.eval(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);

describe('desktop sign-in', { skip, timeout: 240000 }, () => {
  let display, service, dirs, app, base, browserDir, shots;
  const appEnv = () => signInEnv(service, browserDir);
  const visits = () => (existsSync(path.join(browserDir, 'visits.log')) ? readFileSync(path.join(browserDir, 'visits.log'), 'utf8') : '');

  before(async () => {
    base = mkdtempSync(path.join(os.tmpdir(), 'qm-signin-'));
    browserDir = path.join(base, 'browser');
    shots = path.join(ROOT, 'build/test-output/sign-in');
    mkdirSync(browserDir);
    mkdirSync(shots, { recursive: true });
    display = await startDisplay();
    service = await startService(path.join(base, 'account'));
    dirs = userDirs();
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    await display?.stop();
    dirs?.remove();
    if (base) rmSync(base, { recursive: true, force: true });
  });

  test('a new user sees the gate, signs in through the browser and stays signed in after a restart', async () => {
    app = await startApp(display, { dirs, env: appEnv() });
    await waitFor('the sign-in gate', () => visible(app, '.desktop-gate'));
    assert.equal(await text(app, '.desktop-gate h1'), 'Sign in to start');
    assert.deepEqual(
      await app.eval('return [...document.querySelectorAll(".desktop-gate-provider")].map((b) => b.textContent)'),
      ['Continue with Google', 'Continue with GitHub'],
    );
    await app.eval('await document.fonts.ready; return true');
    const gateShot = await x11(display).screenshot(path.join(shots, 'gate.png'), app.window);
    assert.ok((await imageStats(gateShot)).colours > 50, 'the gate is drawn');
    assert.equal(await storedSession(app), null);

    writeFileSync(path.join(browserDir, 'name'), 'Ada Lovelace');
    writeFileSync(path.join(browserDir, 'email'), 'ada@example.com');
    await app.eval('document.querySelector(".desktop-gate-provider[data-provider=github]").click(); return true');
    await waitFor('the signed-in view', () => visible(app, '.desktop-signed-in'), { timeout: 30000 });
    assert.equal(await visible(app, '.desktop-gate'), false);
    // The workspace opens on the launcher, which names who is signed in.
    await waitFor('the launcher', () => visible(app, '[data-view="launcher"]'), { timeout: 30000 });
    assert.equal(await app.eval(`return document.querySelector('.launcher-user').title`), 'Signed in as Ada Lovelace');
    assert.match(visits(), /open https:\/\/127\.0\.0\.1:\d+\/api\/auth\/github\/start\?next=%2F&desktop=1&callback=app&challenge=[0-9a-f]{64}/);

    const stored = await storedSession(app);
    assert.equal(typeof stored.accessToken, 'string');
    assert.equal(typeof stored.refreshToken, 'string');
    assert.ok(stored.expiresAt > Date.now());
    assert.equal(stored.user.name, 'Ada Lovelace');
    assert.equal(stored.user.email, 'ada@example.com');

    // The page reaches the service itself over HTTPS, trusting only the local authority.
    const me = await app.eval(`const r = await fetch(${JSON.stringify(`${service.origin}/api/me`)},
      { headers: { authorization: 'Bearer ' + ${JSON.stringify(stored.accessToken)} } });
      return { status: r.status, body: await r.json() };`);
    assert.equal(me.status, 200);
    assert.equal(JSON.stringify(me.body).includes('ada@example.com'), true);
    await x11(display).screenshot(path.join(shots, 'signed-in.png'), app.window);

    // Closed the way a user closes it, so the web view ends its storage work normally.
    await app.eval('setTimeout(() => window.__QUILLMOTE__.window.close(), 50); return true');
    await Promise.race([app.exit, new Promise((resolve) => setTimeout(resolve, 10000))]);
    await app.stop();
    const opened = visits().split('\n').filter((l) => l.includes(' open ')).length;
    app = await startApp(display, { dirs, env: appEnv() });
    await waitFor('the signed-in view after a restart', () => visible(app, '.desktop-signed-in'));
    assert.equal(await visible(app, '.desktop-gate'), false);
    assert.equal((await storedSession(app)).refreshToken, stored.refreshToken);
    assert.equal(visits().split('\n').filter((l) => l.includes(' open ')).length, opened, 'no browser was needed');
  });

  test('signing out returns to the gate and ends the session at the service', async () => {
    const stored = await storedSession(app);
    assert.ok(stored, 'signed in from the test before');
    await app.eval('document.querySelector(".desktop-sign-out").click(); return true');
    await waitFor('the gate after signing out', () => visible(app, '.desktop-gate'));
    assert.equal(await storedSession(app), null);
    await waitFor('the sign-out at the service', async () =>
      (await call(service, 'POST', '/auth/refresh', { body: { refreshToken: stored.refreshToken } })).status === 401);
  });

  test('a cancelled sign-in leaves the user at the gate with the failure notice', async () => {
    writeFileSync(path.join(browserDir, 'action'), 'cancel');
    await app.eval('document.querySelector(".desktop-gate-provider[data-provider=google]").click(); return true');
    await waitFor('the failure notice', () => visible(app, '.desktop-gate-alert'), { timeout: 30000 });
    assert.equal(await text(app, '.desktop-gate-alert'), 'Sign-in failed. Please try again.');
    assert.equal(await app.eval('return document.querySelector(".desktop-gate-provider[data-provider=google]").disabled'), false);
    assert.equal(await storedSession(app), null);
    assert.match(visits(), /open https:\/\/127\.0\.0\.1:\d+\/api\/auth\/google\/start/);
    await x11(display).screenshot(path.join(shots, 'gate-failed.png'), app.window);
  });

  test('without the service authority the web view refuses the service certificate', async () => {
    const health = `${service.origin}/api/health`;
    const reach = (target) => target.eval(`try { const r = await fetch(${JSON.stringify(health)}); return r.status; }
                                           catch (e) { return 'refused: ' + e.message; }`);
    assert.equal(await reach(app), 200);
    await app.stop();
    app = await startApp(display, { dirs, env: { ...appEnv(), QUILLMOTE_DESKTOP_ACCOUNT_CA: path.join(base, 'no-such-ca.pem') } });
    await waitFor('the sign-in gate', () => visible(app, '.desktop-gate'));
    assert.match(String(await reach(app)), /^refused/);
  });
});
