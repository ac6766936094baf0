// The local account service for the desktop tests, and the settings that make the desktop
// program sign in through it: the service's own authority as the one it trusts, and the
// stand-in browser (sign-in-browser.mjs) that answers the consent page and hands the callback
// back through a second launch, as the desktop does for the registered URL scheme.
import { spawn } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { APP, ROOT, waitFor } from './desktop.mjs';

export const SERVICE = path.join(ROOT, 'build/bin/quillmote-account');
export const BROWSER = path.join(ROOT, 'tests/e2e/support/sign-in-browser.mjs');

/** Why the sign-in tests cannot run here, or false. */
export const signInSkip = !existsSync(APP) ? `build the program first (${APP})`
  : !existsSync(SERVICE) ? `build the account service first (${SERVICE})` : false;

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export async function startService(dataDir) {
  const port = await freePort();
  const child = spawn(SERVICE, ['serve', '--data-dir', dataDir, '--listen', `127.0.0.1:${port}`], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  await waitFor('the account service', () => {
    if (child.exitCode !== null) throw new Error(`the account service exited: ${output}`);
    return /"event":"listening"/.test(output);
  }, { timeout: 20000 });
  return {
    child,
    origin: `https://127.0.0.1:${port}`,
    ca: path.join(dataDir, 'tls/ca.pem'),
    output: () => output,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', resolve);
      process.kill(child.pid, 'SIGTERM');
    }),
  };
}

/** The desktop program's environment for signing in through `service`; the stand-in
 *  browser keeps its settings and its visits log in `browserDir`. */
export function signInEnv(service, browserDir) {
  return {
    QUILLMOTE_DESKTOP_ACCOUNT_ORIGIN: service.origin,
    QUILLMOTE_DESKTOP_ACCOUNT_CA: service.ca,
    QUILLMOTE_DESKTOP_BROWSER: BROWSER,
    QM_SIGNIN_CA: service.ca,
    QM_SIGNIN_APP: APP,
    QM_SIGNIN_DIR: browserDir,
    // WebKitGTK repaints to an X server without GPU buffers only on its non-DMA-BUF path.
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
  };
}

// Signs the program in through the stand-in browser as this person and waits for the signed-in
// workspace (the program must have been started with signInEnv and the same browserDir).
export async function signInAsUser(app, browserDir, { name, email } = {}) {
  if (name) writeFileSync(path.join(browserDir, 'name'), name);
  if (email) writeFileSync(path.join(browserDir, 'email'), email);
  await waitFor('the sign-in gate', () => app.eval('return !!document.querySelector(".desktop-gate-provider")'));
  await app.eval('document.querySelector(".desktop-gate-provider[data-provider=github]").click(); return true');
  // A workspace from before a sign-out may have left its mark: wait for the gate to go and, in
  // test builds, for the new workspace to be handed over.
  await waitFor('the workspace', () => app.eval(`return document.documentElement.dataset.workspace === 'ready'
    && !document.querySelector('.desktop-gate') && (!window.__QM_TEST_HOOKS__ || !!window.__QM_WORKSPACE__)`), {
    timeout: 45000,
  });
}
