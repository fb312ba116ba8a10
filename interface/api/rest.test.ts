import { beforeAll, describe, expect, it } from 'vitest';
import Ajv2020 from 'ajv/dist/2020';
import addFormats from 'ajv-formats';
import type { AppState } from '../state/core/records';
import { setContentLang } from '../content/demoKit';
import { seedForApp } from '../content/seed';
import { setLanguage } from '../shell/lang';
import { registerKitMessages } from '../kit/messages';
import { registerApiMessages } from './messages';
import type { ApiClient, OperationContext } from './catalog';
import { OPERATIONS } from './operations';
import { buildOpenApi, handleRest, matchRoute, openApiDocument } from './rest';
import { exportSchema, validateInput } from './schema';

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

function deps(client: ApiClient = reader, seen: Record<string, unknown>[] = []) {
  const context = (): OperationContext => ({
    client,
    state: () => demo,
    mutate: () => {},
    confirm: async () => true,
    now: () => NOW,
  });
  return { context, openapi: () => buildOpenApi('0.1.21', 4999), seen };
}

const rest = (method: string, path: string, body = '', client?: ApiClient) => {
  const [p, q = ''] = path.split('?');
  return handleRest({ method, path: p, query: q, body }, deps(client));
};
const parsed = async (r: Promise<{ status: number; body: string }>) => {
  const x = await r;
  return [x.status, JSON.parse(x.body)] as const;
};

describe('route matching', () => {
  it.each([
    ['GET', '/tasks/from', 'task_get', { taskId: 'from' }],
    ['POST', '/tasks/from', 'task_from', {}],
    ['POST', '/files/trash', 'files_trash', {}],
    ['GET', '/files/trash', 'trash_list', {}],
    ['GET', '/projects/%20neubau%20', 'project_get', { projectId: ' neubau ' }],
    ['PATCH', '/projects/p1/linked-folders/r%2F1', 'linked_folder_update', { projectId: 'p1', rootId: 'r/1' }],
    ['POST', '/files/trash/empty', 'trash_empty', {}],
    ['GET', '//projects//', 'projects_list', {}],
    // A piece that does not decode is taken as it came.
    ['GET', '/tasks/%E0%A4', 'task_get', { taskId: '%E0%A4' }],
  ])('%s %s is %s', (method, path, name, params) => {
    const m = matchRoute(method, path);
    expect('entry' in m && [m.entry.name, m.params]).toEqual([name, params]);
  });

  it.each([
    ['PATCH', '/files/trash', 405],
    ['PUT', '/projects', 405],
    ['GET', '/nothing/here', 404],
  ])('%s %s answers %i', (method, path, status) => {
    expect(matchRoute(method, path)).toEqual({ status });
  });
});

describe('REST answers', () => {
  it.each<[string, string, string, number, unknown]>([
    ['GET', '/api/v1/projects/26-014', '', 200, { id: 'p-berger' }],
    ['GET', '/api/v1/projects/%20neubau%20einfamilienhaus%20berger%20', '', 200, { id: 'p-berger' }],
    ['GET', '/api/v1/tasks/nope', '', 404, { error: 'Task “nope” not found' }],
    ['GET', '/api/v1/projects', '[]', 400, { error: 'Expected a JSON object' }],
    ['GET', '/api/v1/projects', '{', 400, { error: 'Invalid JSON' }],
    ['GET', '/api/v1/projects', '  ', 200, {}],
    ['PATCH', '/api/v1/files/trash', '', 405, { error: "PATCH isn't allowed here" }],
    ['GET', '/api/v1/nope', '', 404, { error: 'Unknown path /nope' }],
    ['POST', '/api/v1/tasks', '{"title":"x"}', 403, { error: '“Agent” is read-only' }],
  ])('%s %s %j → %i', async (method, path, body, status, shape) => {
    const [s, json] = await parsed(rest(method, path, body));
    expect(s).toBe(status);
    expect(json).toMatchObject(shape as object);
  });

  it('lets the path win over the body and the body over the query', async () => {
    const [s, json] = await parsed(rest('GET', '/api/v1/projects/26-014?projectId=26-021', '{"projectId":"26-009"}'));
    expect([s, json.id]).toEqual([200, 'p-berger']);
    const [, list] = await parsed(rest('GET', '/api/v1/projects?query=neumann&includeArchived=0'));
    expect(list.projects.map((p: { id: string }) => p.id)).toEqual(['p-neumann']);
  });

  it('answers the details of a refused input', async () => {
    const [s, json] = await parsed(rest('GET', '/api/v1/projects?scope=all&extra=1'));
    expect([s, json]).toEqual([400, { error: 'scope: one of personal, company; extra: unknown field', details: ['scope: one of personal, company', 'extra: unknown field'] }]);
  });

  it('answers 503 with the text for a row that is not built, and 403 for a missing grant first', async () => {
    const writer: ApiClient = { ...reader, scopes: ['read', 'write'] };
    const [s, json] = await parsed(rest('POST', '/api/v1/tasks', '{"title":"x"}', writer));
    expect([s, json]).toEqual([503, { error: '“task_create” isn\'t available in this version yet.' }]);
    const [s2, json2] = await parsed(rest('POST', '/api/v1/mails/drafts/d1/send', '', writer));
    expect([s2, json2.error]).toEqual([403, '“Agent” may not use mail.send (Settings → Connections)']);
  });
});

describe('the API description', () => {
  it('lists every operation in catalog order with its marks and the port the server listens on', async () => {
    const [s, doc] = await parsed(rest('GET', '/api/v1/openapi.json'));
    expect(s).toBe(200);
    expect(doc.openapi).toBe('3.1.0');
    expect(doc.servers).toEqual([{ url: 'http://127.0.0.1:4999/api/v1' }]);
    const ids: string[] = [];
    for (const item of Object.values(doc.paths as Record<string, Record<string, { operationId: string }>>)) for (const op of Object.values(item)) ids.push(op.operationId);
    expect(ids.slice(2).sort()).toEqual(OPERATIONS.map((o) => o.name).sort());
    const pathOrder = Object.keys(doc.paths).slice(2);
    expect(pathOrder).toEqual([...new Set(OPERATIONS.map((o) => o.path))]);
    const trash = doc.paths['/files/trash'];
    expect([trash.post.operationId, trash.post['x-destructive'], trash.get.operationId, trash.get['x-destructive']]).toEqual(['files_trash', true, 'trash_list', undefined]);
    expect(doc.paths['/chats'].get['x-module']).toBe('chat');
    expect(doc.paths['/tasks/{taskId}'].get.parameters[0]).toMatchObject({ name: 'taskId', in: 'path', required: true });
    expect(doc.paths['/projects'].get.parameters.map((p: { name: string; in: string }) => `${p.in}:${p.name}`)).toEqual(['query:scope', 'query:includeArchived', 'query:query']);
    expect(Object.keys(doc.paths['/contacts'].post.responses)[0]).toBe('201');
    expect(Object.keys(doc.paths['/projects/{projectId}'].patch.responses)[0]).toBe('200');
    expect(doc.tags[0]).toEqual({ name: 'Connection' });
  });

  it('compiles every input schema in ajv 2020 and agrees with validateInput on examples', () => {
    const ajv = new Ajv2020({ strict: false, allErrors: true });
    addFormats(ajv);
    for (const op of OPERATIONS) expect(() => ajv.compile(exportSchema(op.input)), op.name).not.toThrow();
    const list = OPERATIONS.find((o) => o.name === 'projects_list')!;
    const check = ajv.compile(exportSchema(list.input));
    for (const value of [{}, { scope: 'personal' }, { scope: 'all' }, { includeArchived: 'yes' }, { other: 1 }, { query: 3 }, []]) {
      expect([JSON.stringify(value), check(value)]).toEqual([JSON.stringify(value), validateInput(list.input, value).length === 0]);
    }
  });

  it('is built again when the language or the port changes, and kept otherwise', async () => {
    const first = openApiDocument('0.1.21', 4999);
    expect(openApiDocument('0.1.21', 4999)).toBe(first);
    expect((openApiDocument('0.1.21', 5000).servers as { url: string }[])[0].url).toBe('http://127.0.0.1:5000/api/v1');
    await setLanguage('de');
    try {
      expect((openApiDocument('0.1.21', 5000).tags as { name: string }[])[0].name).toBe('Verbindung');
    } finally {
      await setLanguage('en');
    }
  });
});
