// The built page served on loopback and one Chromium for a test file: started before its
// tests, closed after them. `session.browser` and `session.server` are there while tests run.
import { after, before } from "node:test";
import { launchChromium } from "./browser.mjs";
import { startPageServer } from "./page-server.mjs";

export function pageSession(serverOptions) {
  const session = { browser: undefined, server: undefined };
  before(async () => {
    session.server = await startPageServer(serverOptions);
    session.browser = await launchChromium();
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.close();
  });
  return session;
}
