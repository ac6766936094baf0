// The reference for the agent server benchmark: the official MCP TypeScript SDK's own server (an
// McpServer per session on its Streamable HTTP server transport, sessions kept in memory) whose
// one tool relays to an in-process handler that answers at once, behind the same bearer check.
// Prints {"port": N} once it listens.
import http from 'node:http';
import { randomUUID } from 'node:crypto';
import { z } from 'zod';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';

const token = process.argv[2] ?? '6f1c2d3e4b5a69788796a5b4c3d2e1f0';
const expected = `Bearer ${token}`;
const transports = new Map();

// What the editor stand-in does for "echo": answer at once with the input.
const editor = async (input) => ({ ok: true, data: { input } });

function newSession() {
  const server = new McpServer({ name: 'reference', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.registerTool(
    'echo',
    { description: 'Answers at once with its input.', inputSchema: { n: z.number().optional() } },
    async (args) => {
      const reply = await editor(args);
      return {
        content: [{ type: 'text', text: JSON.stringify(reply.data) }],
        structuredContent: reply.data,
        isError: false,
      };
    },
  );
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    enableJsonResponse: true,
    onsessioninitialized: (id) => transports.set(id, transport),
  });
  transport.onclose = () => transport.sessionId && transports.delete(transport.sessionId);
  return { server, transport };
}

const httpServer = http.createServer(async (req, res) => {
  if (req.headers.authorization !== expected) {
    res.writeHead(401, { 'www-authenticate': 'Bearer' }).end();
    return;
  }
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const text = Buffer.concat(chunks).toString('utf8');
  const body = text ? JSON.parse(text) : undefined;
  const id = req.headers['mcp-session-id'];
  if (id && transports.has(id)) {
    await transports.get(id).handleRequest(req, res, body);
    return;
  }
  if (!id && body?.method === 'initialize') {
    const { server, transport } = newSession();
    await server.connect(transport);
    await transport.handleRequest(req, res, body);
    return;
  }
  res.writeHead(id ? 404 : 400).end();
});
httpServer.keepAliveTimeout = 120000;
httpServer.listen(0, '127.0.0.1', () => {
  console.log(JSON.stringify({ port: httpServer.address().port }));
});
