import { beforeAll, describe, expect, it } from 'vitest';
import type { AppState } from '../state/core/records';
import { setContentLang } from '../content/demoKit';
import { seedForApp } from '../content/seed';
import { setLanguage } from '../shell/lang';
import { registerKitMessages } from '../kit/messages';
import { registerApiMessages } from './messages';
import type { ApiClient, OperationContext } from './catalog';
import { handleMcp, instructions, toolsList } from './mcp';

let demo: AppState;
const NOW = new Date(2026, 2, 11, 11, 0);

beforeAll(async () => {
  registerKitMessages();
  registerApiMessages();
  await setLanguage('en');
  setContentLang({ currentLang: () => 'de', withLang: (_l, fn) => fn(), sampleMap: () => 'none' });
  demo = seedForApp('standard', 'de', NOW);
});

const reader: ApiClient = { id: 'c', name: 'Agent', scopes: ['read'], confirm: 'all' };
const writer: ApiClient = { ...reader, scopes: ['read', 'write'] };

function mcp(body: unknown, headers: Record<string, string> = {}, client = reader, state = demo) {
  const context = (): OperationContext => ({ client, state: () => state, mutate: () => {}, confirm: async () => true, now: () => NOW });
  return handleMcp({ headers, body: typeof body === 'string' ? body : JSON.stringify(body) }, { context, version: '0.1.21' }).then((r) => ({
    status: r.status,
    json: r.body ? JSON.parse(r.body) : undefined,
  }));
}

const meta = { _meta: { 'io.modelcontextprotocol/protocolVersion': '2026-07-28' } };
const b64 = (s: string) => `=?base64?${Buffer.from(s, 'utf8').toString('base64')}?=`;

describe('protocol answers', () => {
  it.each<[string, unknown, Record<string, string>, number, unknown]>([
    ['a body that does not parse', '{', {}, 400, { error: { code: -32700, message: 'Parse error' } }],
    ['a batch', [{ jsonrpc: '2.0', id: 1, method: 'ping' }], {}, 400, { error: { code: -32600, message: 'Expected a single JSON-RPC message' } }],
    ['a response from the client', { jsonrpc: '2.0', id: 1, result: {} }, {}, 202, undefined],
    ['a notification', { jsonrpc: '2.0', method: 'notifications/initialized' }, {}, 202, undefined],
    ['an older version asked', { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2024-11-05' } }, {}, 200, { result: { protocolVersion: '2025-11-25' } }],
    ['a dated version asked', { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18' } }, {}, 200, { result: { protocolVersion: '2025-06-18' } }],
    ['ping', { jsonrpc: '2.0', id: 2, method: 'ping' }, {}, 200, { id: 2, result: {} }],
    ['an unknown method, classic', { jsonrpc: '2.0', id: 3, method: 'x/y' }, {}, 200, { error: { code: -32601, message: 'Method not found: x/y' } }],
    ['the stateless header without the body version', { jsonrpc: '2.0', id: 4, method: 'ping' }, { 'mcp-protocol-version': '2026-07-28' }, 400, { error: { code: -32020 } }],
    ['a header version outside the list', { jsonrpc: '2.0', id: 5, method: 'ping' }, { 'mcp-protocol-version': '2023-01-01' }, 400, { error: { code: -32022, message: 'Unsupported protocol version' } }],
    ['stateless ping', { jsonrpc: '2.0', id: 6, method: 'ping', params: meta }, { 'mcp-protocol-version': '2026-07-28', 'mcp-method': 'ping' }, 200, { result: { resultType: 'complete' } }],
    ['stateless header mismatch', { jsonrpc: '2.0', id: 7, method: 'ping', params: meta }, { 'mcp-method': 'ping' }, 400, { error: { code: -32020, message: 'Header mismatch: MCP-Protocol-Version "" ≠ "2026-07-28"' } }],
    ['stateless method mismatch', { jsonrpc: '2.0', id: 8, method: 'ping', params: meta }, { 'mcp-protocol-version': '2026-07-28', 'mcp-method': 'tools/list' }, 400, { error: { message: 'Header mismatch: Mcp-Method "tools/list" ≠ "ping"' } }],
    ['stateless unknown method', { jsonrpc: '2.0', id: 9, method: 'x/y', params: meta }, { 'mcp-protocol-version': '2026-07-28', 'mcp-method': 'x/y' }, 404, { error: { code: -32601 } }],
    ['stateless notification', { jsonrpc: '2.0', method: 'notifications/x', params: meta }, { 'mcp-protocol-version': '2026-07-28', 'mcp-method': 'notifications/x' }, 202, undefined],
    ['an unsupported body version', { jsonrpc: '2.0', id: 10, method: 'ping', params: { _meta: { 'io.modelcontextprotocol/protocolVersion': '2025-06-18' } } }, { 'mcp-protocol-version': '2025-06-18', 'mcp-method': 'ping' }, 400, { error: { code: -32022, data: { requested: '2025-06-18' } } }],
  ])('%s', async (_, body, headers, status, shape) => {
    const r = await mcp(body, headers);
    expect(r.status).toBe(status);
    if (shape === undefined) expect(r.json).toBeUndefined();
    else expect(r.json).toMatchObject(shape as object);
  });

  it.each([
    ['the name in base64', b64('project_get')],
    ['the name as it is', 'project_get'],
  ])('a stateless tools/call accepts %s in Mcp-Name', async (_, name) => {
    const r = await mcp(
      { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { ...meta, name: 'project_get', arguments: { projectId: '26-014' } } },
      { 'mcp-protocol-version': '2026-07-28', 'mcp-method': 'tools/call', 'mcp-name': name },
    );
    expect([r.status, r.json.result.structuredContent.id]).toEqual([200, 'p-berger']);
  });

  it('refuses a name header that differs', async () => {
    const r = await mcp(
      { jsonrpc: '2.0', id: 1, method: 'tools/call', params: { ...meta, name: 'project_get', arguments: {} } },
      { 'mcp-protocol-version': '2026-07-28', 'mcp-method': 'tools/call', 'mcp-name': b64('task_get') },
    );
    expect([r.status, r.json.error.message]).toEqual([400, 'Header mismatch: Mcp-Name "task_get" ≠ "project_get"']);
  });
});

describe('tools', () => {
  it('lists read rows for a read client, leaves out unbuilt rows, modules that are off and rows without a grant', () => {
    expect(toolsList(demo, reader).map((t) => t.name)).toEqual(['projects_list', 'project_get', 'templates_list', 'people_list', 'task_get', 'mails_list', 'mail_get', 'mail_categories_list', 'files_list', 'files_search', 'document_templates_list', 'file_read', 'trash_list', 'file_versions', 'downloads_open', 'mail_folders_list', 'mail_no_reply_list']);
    const off = { ...demo, setup: { ...demo.setup!, modules: { ...(demo.setup?.modules ?? {}), tasks: false } } } as AppState;
    expect(toolsList(off, writer).map((t) => t.name)).not.toContain('task_get');
    expect(toolsList(demo, reader)[1].annotations).toEqual({ title: 'Get project', readOnlyHint: true, destructiveHint: false, idempotentHint: true, openWorldHint: false });
  });

  it('answers a failed call as a tool result with the status, except for 403', async () => {
    const missing = await mcp({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'task_get', arguments: { taskId: 'nope' } } });
    expect(missing.json.result).toEqual({ content: [{ type: 'text', text: 'Task “nope” not found (404)' }], isError: true });
    const readOnly = await mcp({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'task_create', arguments: {} } });
    expect(readOnly.json.result.content[0].text).toBe('“Agent” is read-only');
    const unknown = await mcp({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'zz' } });
    expect(unknown.json.error).toEqual({ code: -32602, message: 'Unknown tool: zz' });
    const args = await mcp({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'project_get', arguments: [] } });
    expect(args.json.error.message).toBe('arguments must be an object');
  });
});

describe('resources and prompts', () => {
  it('reads a project by id or number and refuses other addresses', async () => {
    const r = await mcp({ jsonrpc: '2.0', id: 1, method: 'resources/read', params: { uri: 'drovanta://project/26-014' } });
    const content = JSON.parse(r.json.result.contents[0].text);
    expect([content.id, Array.isArray(content.openTasks), Array.isArray(content.recentConversations)]).toEqual(['p-berger', true, true]);
    const none = await mcp({ jsonrpc: '2.0', id: 1, method: 'resources/read', params: { uri: 'drovanta://project/nope' } });
    expect(none.json.error).toEqual({ code: -32002, message: 'Resource not found: drovanta://project/nope', data: { uri: 'drovanta://project/nope' } });
    const other = await mcp({ jsonrpc: '2.0', id: 1, method: 'resources/read', params: { uri: 'file:///etc' } });
    expect(other.json.error.code).toBe(-32002);
    const list = await mcp({ jsonrpc: '2.0', id: 1, method: 'resources/list' });
    const resources = list.json.result.resources as { name: string; uri: string; mimeType: string }[];
    expect(resources.find((x) => x.name === 'p-berger')).toMatchObject({ uri: 'drovanta://project/p-berger', mimeType: 'application/json' });
    expect(resources.length).toBe(demo.projects.filter((p) => !p.archived).length);
  });

  it('gives the project status prompt and refuses an unknown project or prompt', async () => {
    const r = await mcp({ jsonrpc: '2.0', id: 1, method: 'prompts/get', params: { name: 'projekt_status', arguments: { projectId: '26-014' } } });
    expect(r.json.result.messages.map((m: { content: { type: string } }) => m.content.type)).toEqual(['text', 'resource']);
    expect(r.json.result.description).toBe('Status of Neubau Einfamilienhaus Berger');
    const none = await mcp({ jsonrpc: '2.0', id: 1, method: 'prompts/get', params: { name: 'projekt_status', arguments: { projectId: 'x' } } });
    expect(none.json.error).toEqual({ code: -32602, message: 'Project “x” not found' });
    const inbox = await mcp({ jsonrpc: '2.0', id: 1, method: 'prompts/get', params: { name: 'posteingang_aufraeumen' } });
    expect(inbox.json.result.messages[0].content.text).toContain('p-berger: Neubau Einfamilienhaus Berger');
  });

  it('says in its instructions that mail_send always asks', () => {
    expect(instructions()).toContain('Emails are only sent with mail_send, which always asks in the app.');
    expect(instructions()).not.toContain('never sent');
  });
});
