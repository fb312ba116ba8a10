// The MCP SDK's own clients through the local API: over HTTP with the bearer token, and
// through the stdio bridge started as an MCP client starts it; the SDK's own server answers
// behind the test host in place of the interface.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

import { PROGRAM, curl, startHost } from './harness.mjs';

// An SDK server whose transport is the host's "api-request" events and `api_respond`.
function forwardedServer() {
  const server = new Server({ name: 'test-app', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: [{ name: 'echo', description: 'Echoes its text', inputSchema: { type: 'object', properties: { text: { type: 'string' } } } }],
  }));
  server.setRequestHandler(CallToolRequestSchema, async (req) => ({
    content: [{ type: 'text', text: `echo: ${req.params.arguments.text}` }],
  }));
  const pending = new Map();
  const transport = {
    async start() {},
    async close() {},
    async send(message) {
      const done = pending.get(message.id);
      if (done) {
        pending.delete(message.id);
        done(message);
      }
    },
  };
  const ready = server.connect(transport);
  const answer = async (req) => {
    await ready;
    const message = JSON.parse(req.body);
    if (!('id' in message)) {
      transport.onmessage(message);
      return { status: 202 };
    }
    const reply = new Promise((res) => pending.set(message.id, res));
    transport.onmessage(message);
    return { status: 200, body: JSON.stringify(await reply), contentType: 'application/json' };
  };
  return { answer };
}

async function exercise(client) {
  assert.equal(client.getServerVersion().name, 'test-app');
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), ['echo']);
  const result = await client.callTool({ name: 'echo', arguments: { text: 'grüß dich' } });
  assert.deepEqual(result.content, [{ type: 'text', text: 'echo: grüß dich' }]);
}

test('the SDK client over HTTP with the bearer token: initialize at 2025-11-25, tools, GET 405', async () => {
  const { answer } = forwardedServer();
  const seen = [];
  const host = await startHost({ answer: (req) => { seen.push(req); return answer(req); } });
  try {
    const { token } = await host.createClient();
    const transport = new StreamableHTTPClientTransport(new URL(`${host.base}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${token}` } },
    });
    const client = new Client({ name: 'sdk-test', version: '1.0.0' });
    await client.connect(transport);
    assert.equal(transport.protocolVersion ?? seen.at(-1).headers['mcp-protocol-version'], '2025-11-25');
    assert.equal(JSON.parse(seen[0].body).params.protocolVersion, '2025-11-25');
    await exercise(client);
    assert.equal(seen.at(-1).headers['mcp-protocol-version'], '2025-11-25');
    const log = (await host.command('api_log')).ok.map((e) => e.target);
    assert.ok(log.includes('tools/call echo') && log.includes('tools/list') && log.includes('initialize'), log.join());
    await client.close();
    const get = await curl(['-H', `Authorization: Bearer ${token}`, `${host.base}/mcp`]);
    assert.match(get.out, /^HTTP\/1.1 405 Method Not Allowed\r\n/);
  } finally {
    host.stop();
  }
});

test('the SDK client through the stdio bridge started as its server', async () => {
  const { answer } = forwardedServer();
  const host = await startHost({ answer });
  try {
    const { token } = await host.createClient();
    const transport = new StdioClientTransport({
      command: PROGRAM,
      args: ['--mcp-stdio'],
      env: { ...process.env, DROVANTA_API_URL: host.base, DROVANTA_TOKEN: token, DROVANTA_NO_KEYRING: '1' },
      stderr: 'pipe',
    });
    const client = new Client({ name: 'sdk-stdio', version: '1.0.0' });
    await client.connect(transport);
    await exercise(client);
    await client.close();
  } finally {
    host.stop();
  }
});
