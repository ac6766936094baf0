// The official MCP TypeScript SDK client against the real agent endpoint, with the scripted
// editor stand-in behind the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { startServer, post } from './harness.mjs';

const INSTRUCTIONS =
  'Use get_editor_state to read the open QuillMote canvas before editing. Use get_motion_design_skill for animation guidance. MCP cannot export files. Use the editor to export.';

let server;
before(async () => {
  server = await startServer();
});
after(async () => {
  const { code, last } = await server.stop();
  assert.equal(code, 0);
  assert.equal(last?.pending, 0, 'no call is left pending after shutdown');
});

async function connect(srv = server) {
  const client = new Client({ name: 'sdk-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(srv.url, {
    requestInit: { headers: srv.auth },
  });
  await client.connect(transport);
  return { client, transport };
}

test('initializes with the server information, instructions and only the tools capability', async () => {
  const { client, transport } = await connect();
  assert.deepEqual(client.getServerVersion(), { name: 'quillmote-desktop', version: '0.1.5' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.equal(client.getInstructions(), INSTRUCTIONS);
  assert.ok(transport.sessionId, 'a session id was issued');
  assert.equal(transport.protocolVersion, '2025-11-25');
  await client.close();
});

test('lists the registered tools in registration order', async () => {
  const { client } = await connect();
  const { tools, nextCursor } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ['echo', 'slow', 'fail', 'fail_plain', 'preview', 'silent'],
  );
  assert.equal(nextCursor, undefined);
  assert.deepEqual(tools[0].inputSchema, { properties: {}, type: 'object' });
  await client.close();
});

test('relays calls and turns the replies into tool results', async () => {
  const { client } = await connect();
  const echoed = await client.callTool({ name: 'echo', arguments: { b: 1, a: 2 } });
  assert.deepEqual(echoed, {
    content: [{ type: 'text', text: '{"input":{"a":2,"b":1}}' }],
    structuredContent: { input: { a: 2, b: 1 } },
    isError: false,
  });
  const bare = await client.callTool({ name: 'echo' });
  assert.equal(bare.content[0].text, '{"input":{}}', 'no arguments reach the editor as {}');

  const failed = await client.callTool({ name: 'fail', arguments: {} });
  assert.equal(failed.isError, true);
  assert.equal(failed.content[0].text, '{"code":"INVALID_INPUT","message":"Nothing is selected."}');
  assert.equal(failed.structuredContent, undefined);

  const plain = await client.callTool({ name: 'fail_plain', arguments: {} });
  assert.equal(plain.content[0].text, '{"message":"The editor could not finish the operation."}');

  const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
  assert.deepEqual(unknown, {
    content: [{ type: 'text', text: 'The editor does not provide this tool.' }],
    isError: true,
  });
  await client.close();
});

test('images pass only for the preview capture', async () => {
  const { client } = await connect();
  const capture = await client.callTool({ name: 'preview', arguments: { action: 'capture' } });
  assert.equal(capture.isError, false);
  assert.deepEqual(capture.content[1], { type: 'image', data: 'iVBORw0KGgo=', mimeType: 'image/png' });
  for (const args of [{ action: 'Capture' }, { action: 'capture', mimeType: 'image/webp' }]) {
    const refused = await client.callTool({ name: 'preview', arguments: args });
    assert.deepEqual(refused.content, [
      {
        type: 'text',
        text: 'MCP only returns images for preview capture. Export files from the editor.',
      },
    ]);
    assert.equal(refused.isError, true);
  }
  await client.close();
});

test('a slow call is answered over an event stream', async () => {
  const { client } = await connect();
  const result = await client.callTool({ name: 'slow', arguments: { ms: 1600 } });
  assert.deepEqual(result.structuredContent, { input: { ms: 1600 }, slept: 1600 });
  await client.close();
});

test('cancelling a call sends the editor exactly one cancel and leaves nothing pending', async () => {
  const before = await server.stats();
  const { client } = await connect();
  const controller = new AbortController();
  const call = client.callTool({ name: 'slow', arguments: { ms: 20000 } }, undefined, {
    signal: controller.signal,
  });
  await server.statsUntil((s) => s.calls > before.calls);
  controller.abort('changed my mind');
  await assert.rejects(call);
  const after = await server.statsUntil((s) => s.cancels > before.cancels && s.pending === 0);
  assert.equal(after.cancels - before.cancels, 1);
  assert.equal(after.pending, 0);
  // A normal answer sends none.
  await client.callTool({ name: 'echo', arguments: {} });
  assert.equal((await server.stats()).cancels, after.cancels);
  await client.close();
});

test('a re-registration while a call waits fails it with the disconnection text', async () => {
  const { client } = await connect();
  const before = await server.stats();
  const call = client.callTool({ name: 'slow', arguments: { ms: 20000 } });
  await server.statsUntil((s) => s.calls > before.calls);
  server.command('register');
  const result = await call;
  assert.deepEqual(result.content, [{ type: 'text', text: 'The desktop editor disconnected.' }]);
  assert.equal(result.isError, true);
  await client.close();
});

test('ping is answered and undeclared capabilities are method-not-found', async () => {
  const { client } = await connect();
  assert.deepEqual(await client.ping(), {});
  await assert.rejects(client.listPrompts(), (e) => e.code === -32601 && /prompts\/list/.test(e.message));
  await assert.rejects(client.listResources(), (e) => e.code === -32601);
  await client.close();
});

test('ending the session makes its id unknown', async () => {
  const { client, transport } = await connect();
  const id = transport.sessionId;
  await transport.terminateSession();
  const res = await post(server, { jsonrpc: '2.0', id: 1, method: 'ping' }, {
    'Mcp-Session-Id': id,
    'MCP-Protocol-Version': '2025-11-25',
  });
  assert.equal(res.status, 404);
  await client.close();
});

test('a client without the bearer token cannot connect', async () => {
  const client = new Client({ name: 'sdk-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(server.url);
  await assert.rejects(client.connect(transport), (e) => /401|Unauthorized/i.test(String(e?.message ?? e)) || e?.code === 401);
});

test('a tool listing waits for the editor to register', async () => {
  const late = await startServer(['--no-editor']);
  try {
    const { client } = await connect(late);
    const listing = client.listTools();
    setTimeout(() => late.command('register-empty'), 300);
    assert.deepEqual((await listing).tools, []);
    const call = await client.callTool({ name: 'echo', arguments: {} });
    assert.equal(call.content[0].text, 'The editor does not provide this tool.');
    late.command('unregister');
    await late.stats(); // the server reads its commands in order: unregistered once this answers
    const opening = await client.callTool({ name: 'echo', arguments: {} });
    assert.equal(opening.content[0].text, 'The desktop editor is still opening.');
    await client.close();
  } finally {
    await late.stop();
  }
});

test('a tool listing gives up after ten seconds without an editor', { timeout: 45000 }, async () => {
  const late = await startServer(['--no-editor']);
  try {
    const { client } = await connect(late);
    const started = Date.now();
    await assert.rejects(client.listTools(undefined, { timeout: 15000 }), (e) => {
      assert.equal(e.code, -32603);
      assert.match(e.message, /The desktop editor is still opening\./);
      return true;
    });
    assert.ok(Date.now() - started >= 9500, 'waited the ten seconds');
    await client.close();
  } finally {
    await late.stop();
  }
});
