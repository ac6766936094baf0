// The desktop program under Xvfb, signed in through a local account service of its own, and
// the official MCP SDK client on its agent endpoint when the agent server runs. What the
// agent, canvas and timeline tests and the desktop benchmarks all start from.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { signInAsUser, signInEnv, startService } from './account-service.mjs';
import { startApp, startDisplay, userDirs, waitFor } from './desktop.mjs';

export const AGENT_ENDPOINT = new URL('http://127.0.0.1:17845/mcp');

/**
 * The signed-in app shows the project launcher first; this opens the editor on the active
 * project (or the first card) as a user's click on its card does.
 */
export async function openEditorFromLauncher(app) {
  await waitFor(
    'the launcher',
    () => app.eval(`return !!document.querySelector('[data-view="launcher"] .launcher-card-open')`),
    {
      timeout: 30000,
    },
  );
  await app.eval(`const cards = [...document.querySelectorAll('.launcher-card')];
    const card = cards.find((c) => c.classList.contains('launcher-card-active')) ?? cards[0];
    card.querySelector('.launcher-card-open').click();
    return true;`);
  await waitFor('the editor', () => app.eval(`return !!document.querySelector('.editor-view')`), { timeout: 30000 });
}

/**
 * Starts the display, the service and the program, and signs `person` in. The session holds
 * `base` (a scratch folder), `browserDir`, `display`, `service`, `dirs`, `app` and `status`
 * (the agent server's mcp_status); `stop()` ends all of it. The editor is open on the active
 * project unless `launcher` is set. A failed start stops what it
 * started and throws with the program's last output in `output`.
 */
export async function startSignedIn(prefix, person, { display: displayOptions, launcher = false } = {}) {
  const session = { base: mkdtempSync(path.join(os.tmpdir(), prefix)) };
  session.stop = async () => {
    await session.client?.close().catch(() => {});
    await session.app?.stop();
    await session.service?.stop();
    await session.display?.stop();
    session.dirs?.remove();
    rmSync(session.base, { recursive: true, force: true });
  };
  try {
    session.browserDir = path.join(session.base, 'browser');
    mkdirSync(session.browserDir);
    session.display = await startDisplay(displayOptions);
    session.service = await startService(path.join(session.base, 'account'));
    session.dirs = userDirs();
    session.app = await startApp(session.display, {
      dirs: session.dirs,
      env: signInEnv(session.service, session.browserDir),
    });
    await signInAsUser(session.app, session.browserDir, person);
    // With `launcher`, the session stays on the launcher; otherwise the editor is opened.
    if (!launcher) await openEditorFromLauncher(session.app);
    session.status = await session.app.eval('return await window.__QUILLMOTE__.invoke("mcp_status")');
    return session;
  } catch (error) {
    error.output = session.app?.output().slice(-2000);
    await session.stop();
    throw error;
  }
}

/** The MCP SDK client connected to the session's agent server (closed by `stop()`). */
export async function connectAgent(session, name) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(
    new StreamableHTTPClientTransport(AGENT_ENDPOINT, {
      requestInit: { headers: { Authorization: `Bearer ${session.status.token}` } },
    }),
  );
  session.client = client;
  return client;
}
