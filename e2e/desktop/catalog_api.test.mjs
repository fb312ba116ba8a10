// The operations catalog behind the local API in the running program on its sample data: REST
// with curl, the API description, MCP through the SDK's HTTP and stdio clients, and the pairing
// prompt approved by keyboard.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { resolve } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import SwaggerParser from '@apidevtools/swagger-parser';
import { validate } from '@readme/openapi-parser';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { launchWithApi } from './apiProgram.mjs';
import { binary } from './webdriver.mjs';

const run = promisify(execFile);

// Debian's curl: status code and body of one request.
async function curl(base, token, method, path, body) {
  const args = ['-s', '-o', '-', '-w', '\n%{http_code}', '-X', method, '-H', `Authorization: Bearer ${token}`];
  if (body !== undefined) args.push('-H', 'Content-Type: application/json', '--data-binary', body);
  const { stdout } = await run('curl', [...args, `${base}${path}`]);
  const cut = stdout.lastIndexOf('\n');
  return { status: Number(stdout.slice(cut + 1)), json: JSON.parse(stdout.slice(0, cut)) };
}

const KEY = { tab: '\uE004', enter: '\uE007' };
const press = (app, key) => app.call('POST', '/actions', {
  actions: [{ type: 'key', id: 'kbd', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
});

test('REST, the API description and MCP answer from the catalog on the sample data', async () => {
  const { app, port, profile } = await launchWithApi({ env: { LANG: 'en_US.UTF-8' } });
  try {
    await app.waitFor('return window.__drovantaShell.invoke("api_status").then((s) => s.attached)', 30000);
    const base = `http://127.0.0.1:${port}`;
    const make = async (name, scopes, confirm = 'none') => {
      const r = await app.invoke('api_client_create', { name, scopes, confirm });
      assert.equal(r.ok, true, r.error);
      return r.value.token;
    };
    const reader = await make('Reader', ['read'], 'all');
    const writer = await make('Writer', ['read', 'write']);

    // The sample data's name of the project, lower-cased with blanks around it.
    const name = await app.exec('return window.__drovantaTest.store.getState().projects.find((p) => p.id === "p-berger").name');
    const byName = encodeURIComponent(` ${name.toLowerCase()} `);
    const cases = [
      [reader, 'GET', '/api/v1/projects/26-014', undefined, 200, (j) => j.id === 'p-berger'],
      [reader, 'GET', `/api/v1/projects/${byName}`, undefined, 200, (j) => j.id === 'p-berger'],
      [reader, 'GET', '/api/v1/tasks/nope', undefined, 404, (j) => j.error === 'Task “nope” not found'],
      [reader, 'POST', '/api/v1/tasks', '{"title":"x","y":1}', 403, (j) => j.error === '“Reader” is read-only'],
      [writer, 'POST', '/api/v1/tasks', '[]', 400, (j) => j.error === 'Expected a JSON object'],
      [writer, 'POST', '/api/v1/tasks', '{', 400, (j) => j.error === 'Invalid JSON'],
      [writer, 'POST', '/api/v1/mails/drafts/d1/send', '{}', 403, (j) => j.error === '“Writer” may not use mail.send (Settings → Connections)'],
      [writer, 'POST', '/api/v1/tasks', '{"title":"x"}', 503, (j) => j.error === '“task_create” isn\'t available in this version yet.'],
      [reader, 'PATCH', '/api/v1/files/trash', '{}', 405, (j) => typeof j.error === 'string'],
      // The mail rows: the search language narrows the inbox, a project has no archive, a mail is checked off.
      [reader, 'GET', `/api/v1/mails?query=${encodeURIComponent('von:ebert hat:anhang')}`, undefined, 200,
        (j) => j.total === 1 && j.conversations[0].id === 'conv-ebert-gutachten'],
      [reader, 'GET', '/api/v1/mails?projectId=26-014&folder=archive', undefined, 400, (j) => j.error === 'Zivevuve have no archive'],
      [reader, 'GET', '/api/v1/mails/nope', undefined, 404, (j) => j.error === 'Email “nope” not found'],
      [writer, 'POST', '/api/v1/mails/m-12/done', '{}', 200, (j) => j.id === 'm-12' && j.done === true],
      // Further mail rows: one mail opened again, a mail that is no draft, the folders, an unknown attachment.
      [writer, 'POST', '/api/v1/mails/m-12/message-done', '{"done":false}', 200, (j) => j.id === 'm-12' && j.done === false],
      [writer, 'POST', '/api/v1/mails/drafts/m-12/discard', '{}', 409, (j) => j.error === 'Drafts only'],
      [reader, 'GET', '/api/v1/mail/folders', undefined, 200, (j) => j.folders.length > 0 && j.folders.every((f) => typeof f.mailboxId === 'string')],
      [writer, 'POST', '/api/v1/mails/m-12/attachments/nope/save', '{}', 404, (j) => j.error === 'ID of an attachment: nope'],
    ];
    for (const [token, method, path, body, status, ok] of cases) {
      const r = await curl(base, token, method, path, body);
      assert.equal(r.status, status, `${method} ${path}: ${JSON.stringify(r.json)}`);
      assert.ok(ok(r.json), `${method} ${path}: ${JSON.stringify(r.json)}`);
    }
    const doc = await curl(base, reader, 'GET', '/api/v1/openapi.json');
    assert.equal(doc.status, 200);
    assert.equal(doc.json.servers[0].url, `http://127.0.0.1:${port}/api/v1`);
    const checked = await validate(structuredClone(doc.json));
    assert.equal(checked.valid, true, JSON.stringify(checked.errors));
    await SwaggerParser.validate(structuredClone(doc.json));
    const ids = Object.values(doc.json.paths).flatMap((item) => Object.values(item).map((op) => op.operationId));
    assert.equal(ids.length, 157);

    // MCP over HTTP with the SDK's client.
    const connect = async (token) => {
      const client = new Client({ name: 'e2e', version: '1' });
      await client.connect(new StreamableHTTPClientTransport(new URL(`${base}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
      return client;
    };
    const mcp = await connect(reader);
    const tools = (await mcp.listTools()).tools.map((t) => t.name);
    assert.deepEqual(tools, [
      'projects_list', 'project_get', 'templates_list', 'people_list', 'task_get',
      'mails_list', 'mail_get', 'mail_categories_list',
      'files_list', 'files_search', 'document_templates_list', 'file_read', 'trash_list', 'file_versions', 'downloads_open',
      'mail_folders_list', 'mail_no_reply_list',
    ]);
    const project = await mcp.callTool({ name: 'project_get', arguments: { projectId: '26-014' } });
    assert.equal(project.structuredContent.id, 'p-berger');
    const missing = await mcp.callTool({ name: 'task_get', arguments: { taskId: 'nope' } });
    assert.equal(missing.isError, true);
    assert.match(missing.content[0].text, / \(404\)$/);
    const resource = await mcp.readResource({ uri: 'drovanta://project/p-berger' });
    assert.equal(JSON.parse(resource.contents[0].text).id, 'p-berger');
    const prompt = await mcp.getPrompt({ name: 'projekt_status', arguments: { projectId: '26-014' } });
    assert.equal(prompt.messages.length, 2);
    await mcp.close();

    // A module switched off takes its tools out of the list.
    await app.exec(`const t = window.__drovantaTest; t.store.mutate('tasks off', (d) => { d.setup = { ...(d.setup ?? {}), modules: { ...(d.setup?.modules ?? {}), tasks: false } }; });`);
    const off = await connect(writer);
    assert.equal((await off.listTools()).tools.some((t) => t.name === 'task_get'), false);
    await off.close();
    await app.exec(`window.__drovantaTest.store.mutate('tasks on', (d) => { d.setup.modules.tasks = true; });`);

    // The stdio bridge without a token pairs: the prompt shows in the program and is approved by keyboard.
    const stdio = new Client({ name: 'Claude Desktop', version: '1' });
    const transport = new StdioClientTransport({
      command: resolve(binary),
      args: ['--mcp-stdio'],
      env: { ...process.env, ...profile.env, DROVANTA_API_URL: base, DROVANTA_NO_KEYRING: '1', DROVANTA_CLIENT_NAME: 'Claude Desktop' },
      stderr: 'pipe',
    });
    const connected = stdio.connect(transport);
    connected.catch(() => {});
    transport.stderr?.on('data', (d) => console.log('bridge:', port, String(d)));
    await app.waitFor('return !!document.querySelector(".api-prompt[role=dialog]")', 30000);
    const title = await app.exec('return document.querySelector(".api-prompt[role=dialog]").getAttribute("aria-label") || document.querySelector(".api-prompt[role=dialog]").textContent');
    assert.match(title, /Claude Desktop wants access/);
    assert.match(await app.exec('return document.querySelector(".api-prompt[role=dialog]").textContent'), /drovanta-projects/);
    for (let i = 0; i < 20; i++) {
      const at = await app.exec('return document.activeElement?.textContent ?? ""');
      if (at === 'Allow access') break;
      await press(app, KEY.tab);
    }
    await press(app, KEY.enter);
    await connected;
    const piped = await stdio.callTool({ name: 'project_get', arguments: { projectId: '26-014' } });
    assert.equal(piped.structuredContent.id, 'p-berger');
    assert.equal((await stdio.callTool({ name: 'task_get', arguments: { taskId: 'nope' } })).isError, true);
    await stdio.close();
  } finally {
    await app.close();
  }
});
