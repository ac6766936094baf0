// Agents reach the running editor: the desktop program under Xvfb, signed in through the local
// account service, with the official MCP SDK client on the agent endpoint. The signed-in
// workspace registers as the editor, so the tool list is the engine's catalogue as the page
// handed it over, calls run in the page's engine, and signing out takes the editor away.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import * as z from 'zod/v4';
import { signInAsUser, signInSkip } from './support/account-service.mjs';
import { AGENT_ENDPOINT as ENDPOINT, openEditorFromLauncher, startSignedIn } from './support/signed-in.mjs';
import { ROOT, waitFor, x11 } from './support/desktop.mjs';

describe('agent tools in the desktop program', { skip: signInSkip, timeout: 240000 }, () => {
  let display, service, dirs, app, base, browserDir, shots, client, status, engineHasTools, session;

  // The page's own view of the workspace (the test build exposes it).
  const page = (script) => app.eval(`const { store } = window.__QM_WORKSPACE__; ${script}`);

  // The endpoint's port is fixed: another program holding it leaves nothing to test here; an
  // engine built without its tool commands has no catalogue to hand over.
  const serving = (t) => {
    if (!status.running) t.skip(`the agent server is not running: ${status.error}`);
    else if (!engineHasTools) t.skip('this engine has no tool catalogue');
    return status.running && engineHasTools;
  };

  async function connect() {
    const { token } = status;
    assert.equal(token, readFileSync(path.join(dirs.data, 'mcp-token'), 'utf8').trim());
    const agent = new Client({ name: 'e2e-agent', version: '1.0.0' });
    await agent.connect(
      new StreamableHTTPClientTransport(ENDPOINT, {
        requestInit: { headers: { Authorization: `Bearer ${token}` } },
      }),
    );
    return agent;
  }

  before(async () => {
    session = await startSignedIn('qm-agent-', { name: 'Grace Hopper', email: 'grace@example.com' });
    ({ base, browserDir, display, service, dirs, app, status } = session);
    shots = path.join(ROOT, 'build/test-output/agent-tools');
    mkdirSync(shots, { recursive: true });
    engineHasTools = await page('try { store.query("agentTools"); return true; } catch { return false; }');
  });
  after(async () => {
    await client?.close().catch(() => {});
    await session?.stop();
  });

  test('the tool list is the engine catalogue, in its order, with its annotations', async (t) => {
    if (!serving(t)) return;
    client = await connect();
    // The client's own tool schema keeps only the annotations it knows; read the list as sent.
    const { tools, nextCursor } = await client.request(
      { method: 'tools/list' },
      z.looseObject({ tools: z.array(z.looseObject({})) }),
    );
    const catalogue = await page('return store.query("agentTools")');
    assert.equal(nextCursor, undefined);
    assert.equal(tools.length, 76);
    assert.deepEqual(
      tools.map((t) => t.name),
      catalogue.map((t) => t.name),
    );
    assert.equal(tools[0].name, 'get_motion_design_skill');
    assert.equal(tools.at(-1).name, 'edit_history');
    assert.deepEqual(tools[0].annotations, { readOnlyHint: true });
    assert.deepEqual(tools[1].annotations, { readOnlyHint: true, untrustedContentHint: true });
    for (const [i, tool] of tools.entries()) {
      // The host reads the image mark and keeps it from agents.
      const { quillmoteImageResult, ...annotations } = catalogue[i].annotations;
      assert.equal(quillmoteImageResult, tool.name === 'preview' ? true : undefined, tool.name);
      assert.deepEqual(tool.annotations, annotations, tool.name);
      assert.deepEqual(tool.inputSchema, catalogue[i].inputSchema, tool.name);
      assert.equal(tool.description, catalogue[i].description, tool.name);
    }
    await x11(display).screenshot(path.join(shots, 'registered.png'), app.window);
  });

  test('calls run in the page: a result of the open project, a refusal, and an unknown tool', async (t) => {
    if (!serving(t)) return;
    const state = await client.callTool({ name: 'get_editor_state', arguments: {} });
    assert.equal(state.isError, false, JSON.stringify(state.content));
    const scope = await page('return store.query("state")');
    assert.equal(state.structuredContent.projectId, scope.activeProjectId);
    assert.deepEqual(state.structuredContent.compPath, []);
    assert.equal(state.structuredContent.previewReady, true);

    const refused = await client.callTool({ name: 'get_editor_state', arguments: { extra: 1 } });
    assert.equal(refused.isError, true);
    assert.deepEqual(JSON.parse(refused.content[0].text), {
      code: 'INVALID_INPUT',
      message: 'input.extra is not a supported parameter.',
    });

    const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
    assert.deepEqual(unknown, {
      content: [{ type: 'text', text: 'The editor does not provide this tool.' }],
      isError: true,
    });

    // The calls ran one after another and left nothing pending in the page.
    const again = await client.callTool({ name: 'get_editor_state', arguments: {} });
    assert.equal(again.isError, false);
  });

  test('a platform tool runs its page part: the preview capture comes back as a PNG', async (t) => {
    if (!serving(t)) return;
    const { activeProjectId: projectId } = await page('return store.query("state")');
    const captured = await client.callTool({
      name: 'preview',
      arguments: { projectId, compPath: [], action: 'capture' },
    });
    assert.equal(captured.isError, false, JSON.stringify(captured.content));
    const image = captured.content.find((c) => c.type === 'image');
    assert.equal(image?.mimeType, 'image/png');
    assert.equal(Buffer.from(image.data, 'base64').subarray(1, 4).toString(), 'PNG');
    assert.equal(captured.structuredContent.projectId, projectId);
  });

  test('guidance, selection, previews of what the page shows, and undo and redo of a page edit', async (t) => {
    if (!serving(t)) return;
    // With no project open the state is the short status form, and the guidance still answers.
    await page(
      'for (const d of store.query("workspace").documents) store.act("closeProject", { id: d.id }); return true',
    );
    const none = await client.callTool({ name: 'get_editor_state', arguments: {} });
    assert.deepEqual(none.structuredContent, { status: 'opening' });
    const skill = await client.callTool({ name: 'get_motion_design_skill', arguments: {} });
    assert.equal(skill.isError, false);
    assert.match(skill.structuredContent.markdown, /^---\nname: quillmote-motion-design/);

    // A red square filling the middle of a dark canvas, opened in the page.
    const red = { ty: 'fl', c: { a: 0, k: [1, 0, 0, 1] }, o: { a: 0, k: 100 }, r: 1 };
    const square = { ty: 'rc', d: 1, s: { a: 0, k: [300, 300] }, p: { a: 0, k: [0, 0] }, r: { a: 0, k: 0 } };
    const transform = {
      ty: 'tr',
      p: { a: 0, k: [0, 0] },
      a: { a: 0, k: [0, 0] },
      s: { a: 0, k: [100, 100] },
      r: { a: 0, k: 0 },
      o: { a: 0, k: 100 },
    };
    const layer = {
      ddd: 0,
      ind: 1,
      ty: 4,
      nm: 'Square',
      sr: 1,
      ao: 0,
      ip: 0,
      op: 60,
      st: 0,
      bm: 0,
      ks: {
        o: { a: 0, k: 100 },
        r: { a: 0, k: 0 },
        p: { a: 0, k: [256, 256, 0] },
        a: { a: 0, k: [0, 0, 0] },
        s: { a: 0, k: [100, 100, 100] },
      },
      shapes: [{ ty: 'gr', nm: 'Box', it: [square, red, transform] }],
    };
    const doc = {
      v: '5.7.0',
      fr: 30,
      ip: 0,
      op: 60,
      w: 512,
      h: 512,
      nm: 'Agent check',
      ddd: 0,
      assets: [],
      layers: [layer],
    };
    await page(
      `store.act("openDocumentText", { id: "agent-e2e", text: ${JSON.stringify(JSON.stringify(doc))} }); return true`,
    );

    const state = (await client.callTool({ name: 'get_editor_state', arguments: {} })).structuredContent;
    assert.equal(state.projectId, 'agent-e2e');
    const scope = { projectId: 'agent-e2e', compPath: [] };
    const selected = await client.callTool({ name: 'select_layers', arguments: { ...scope, layerIds: [1] } });
    assert.equal(selected.isError, false, JSON.stringify(selected.content));
    assert.deepEqual(await page('return store.query("selection").selectedIds'), [1]);

    // The centre pixel of each capture, read back from the PNG the agent received.
    const centre = async () => {
      const shot = await client.callTool({ name: 'preview', arguments: { ...scope, action: 'capture' } });
      assert.equal(shot.isError, false, JSON.stringify(shot.content));
      const image = shot.content.find((c) => c.type === 'image');
      const png = path.join(base, 'capture.png');
      writeFileSync(png, Buffer.from(image.data, 'base64'));
      const rgb = execFileSync('convert', [
        png,
        '-gravity',
        'center',
        '-crop',
        '1x1+0+0',
        '-depth',
        '8',
        'txt:-',
      ]).toString();
      const [r, g, b] = /\((\d+),(\d+),(\d+)/.exec(rgb).slice(1).map(Number);
      return { r, g, b };
    };
    const isRed = ({ r, g, b }) => r > 200 && g < 60 && b < 60;
    // Relative navigation moves once: the engine applies it and the page only waits to show it.
    await client.callTool({ name: 'preview', arguments: { ...scope, action: 'seek', frame: 10 } });
    const stepped = await client.callTool({ name: 'preview', arguments: { ...scope, action: 'step', offset: 5 } });
    assert.equal(stepped.structuredContent.frame, 15);
    assert.equal((await page('return store.query("state")')).frame, 15);
    assert.ok(isRed(await centre()), 'the square is red in the capture');

    // A page edit (the layer hidden), then the agent undoes and redoes it.
    await page('store.act("changeLayer", { id: 1, edits: [{ path: ["hd"], value: true }] }); return true');
    assert.ok(!isRed(await centre()), 'the hidden square is gone from the capture');
    const undone = await client.callTool({ name: 'edit_history', arguments: { ...scope, action: 'undo' } });
    assert.equal(undone.isError, false, JSON.stringify(undone.content));
    assert.ok(isRed(await centre()), 'undo brought the square back');
    await client.callTool({ name: 'edit_history', arguments: { ...scope, action: 'redo' } });
    assert.ok(!isRed(await centre()), 'redo hid it again');
    await x11(display).screenshot(path.join(shots, 'after-redo.png'), app.window);
  });

  test('a cancelled call ends, and the next call is answered', async (t) => {
    if (!serving(t)) return;
    const controller = new AbortController();
    const pending = client.callTool({ name: 'get_editor_state', arguments: {} }, undefined, {
      signal: controller.signal,
    });
    controller.abort();
    await assert.rejects(pending);
    const next = await client.callTool({ name: 'get_editor_state', arguments: {} });
    assert.equal(next.isError, false);
  });

  test('signing out takes the editor off the agent endpoint', async (t) => {
    if (!serving(t)) return;
    await app.eval('document.querySelector(".desktop-sign-out").click(); return true');
    await waitFor('the gate after signing out', () => app.eval('return !!document.querySelector(".desktop-gate")'));
    const started = Date.now();
    await assert.rejects(client.listTools(), /The desktop editor is still opening\./);
    assert.ok(Date.now() - started >= 9000, 'the endpoint waited for an editor to register');
  });

  test('closing the window during a call answers the agent with an error, not silence', async (t) => {
    if (!serving(t)) return;
    // Sign in again, so an editor is there to take the call.
    await signInAsUser(app, browserDir);
    await openEditorFromLauncher(app);
    const agent = await connect();
    // The page is kept busy for a while, so the call is still waiting in it when the window goes.
    await page('setTimeout(() => { const end = Date.now() + 4000; while (Date.now() < end); }, 100); return true');
    await new Promise((resolve) => setTimeout(resolve, 300));
    const settled = agent.callTool({ name: 'get_editor_state', arguments: {} }).then(
      (result) => ({ result }),
      (error) => ({ error }),
    );
    await new Promise((resolve) => setTimeout(resolve, 300));
    await x11(display).tool('wmctrl', ['-i', '-c', app.window]);
    const outcome = await Promise.race([
      settled,
      new Promise((resolve) => setTimeout(() => resolve({ silent: true }), 20000)),
    ]);
    assert.equal(outcome.silent, undefined, 'the agent heard nothing');
    assert.ok(outcome.error || outcome.result?.isError, JSON.stringify(outcome.result));
    await agent.close().catch(() => {});
  });
});
