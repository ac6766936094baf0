// The same scripted agent calls against the desktop program and against quillmote-mcp serve give
// the same documents, byte for byte: the headless server runs the editor's own engine code.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { signInSkip } from './support/account-service.mjs';
import { connectAgent, startSignedIn } from './support/signed-in.mjs';
import { connect, startHeadless } from '../support/headless-server.mjs';
import { REFERENCES, STARTS, makeAgent } from '../support/reference-animations.mjs';

describe('the headless server and the desktop program agree', { skip: signInSkip, timeout: 300000 }, () => {
  let session, headless;
  const page = (script, args) =>
    session.app.eval(
      `const args = ${JSON.stringify(args ?? null)}; const { store } = window.__QM_WORKSPACE__; ${script}`,
      {
        timeout: 20000,
      },
    );

  before(async () => {
    session = await startSignedIn('qm-parity-', { name: 'Ada Lovelace', email: 'ada@example.com' });
    headless = await startHeadless();
  });
  after(async () => {
    await headless?.stop();
    await session?.stop();
  });

  test('the three reference animations come out byte for byte the same', async (t) => {
    if (!session.status.running) return t.skip(`the agent server is not running: ${session.status.error}`);
    const desktop = await connectAgent(session, 'e2e-parity-agent');
    const folder = await connect(headless);
    for (const [id, script] of Object.entries(REFERENCES)) {
      await page(`store.act('openDocumentText', { id: args.id, text: args.text }); return true;`, {
        id,
        text: JSON.stringify(STARTS[id]),
      });
      await script(makeAgent(desktop, { projectId: id, compPath: [] }));
      const fromDesktop = await page('return store.text("documentText", { id: args })', id);

      const file = `${id}.json`;
      writeFileSync(path.join(headless.dir, file), JSON.stringify(STARTS[id]));
      const agent = makeAgent(folder, { projectId: file, compPath: [] });
      await agent.bare('open_project', { id: file, source: 'local' });
      await script(agent);
      const fromFolder = readFileSync(path.join(headless.dir, file), 'utf8');
      assert.equal(fromFolder, fromDesktop, `${id}: the same document`);
    }
    await folder.close();
  });
});
