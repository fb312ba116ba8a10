import { beforeAll, describe, expect, it, vi } from 'vitest';
import { emptyState, type AppState } from '../state/core/records';
import { setLanguage } from '../shell/lang';
import { registerApiMessages } from './messages';
import {
  accessOf,
  applyChange,
  callOperation,
  clientHolds,
  opPermission,
  OperationError,
  storagePaths,
  type ApiClient,
  type OperationContext,
  type OperationDef,
} from './catalog';
import { arr, bool, exportSchema, int, obj, queryToInput, str, validateInput } from './schema';

beforeAll(async () => {
  registerApiMessages();
  await setLanguage('en');
});

const signedIn = (): AppState => ({ ...emptyState(), signedIn: true, me: 'u1' });

const client = (over: Partial<ApiClient> = {}): ApiClient => ({ id: 'c1', name: 'Claude Code', scopes: ['read', 'write'], confirm: 'none', ...over });

function context(over: Partial<OperationContext> = {}, state: AppState = signedIn()): OperationContext & { asked: unknown[]; labels: string[] } {
  let tree = state;
  const asked: unknown[] = [];
  const labels: string[] = [];
  return {
    client: client(),
    state: () => tree,
    mutate: (label, recipe) => {
      labels.push(label);
      const copy = structuredClone(tree);
      recipe(copy);
      tree = copy;
    },
    confirm: async (r) => {
      asked.push(r);
      return true;
    },
    now: () => new Date('2026-03-02T10:00:00Z'),
    asked,
    labels,
    ...over,
  };
}

const input = obj('api.input', {
  title: str('api.input', { minLength: 1, maxLength: 5 }),
  due: str('api.input', { format: 'date', nullable: true }),
  at: str('api.input', { format: 'date-time' }),
  kind: str('api.input', { enum: ['task', 'mail'] }),
  count: int('api.input', { minimum: 1, maximum: 9 }),
  on: bool('api.input'),
  ids: arr('api.input', str('api.input'), { maxItems: 2 }),
  rec: obj('api.input', { freq: str('api.input') }, { required: ['freq'] }),
}, { required: ['title'] });

const entry = (over: Partial<OperationDef> = {}): OperationDef => ({
  name: 'task_create',
  title: 'Create task',
  description: '',
  tag: 'Tasks',
  scope: 'write',
  method: 'POST',
  path: '/tasks',
  input,
  run: async () => ({ ok: true }),
  ...over,
});

describe('validateInput', () => {
  it.each([
    ['valid input', { title: 'a' }, []],
    ['the whole input not an object', [], ['Input: expected an object']],
    ['two unknown fields and a missing one, in one list', { x: 1, y: 2 }, ['title: missing', 'x: unknown field', 'y: unknown field']],
    ['blank text under minLength', { title: '  ' }, ["title: can't be empty"]],
    ['too long, untrimmed', { title: 'abcdef' }, ['title: at most 5 characters']],
    ['null for a nullable property', { title: 'a', due: null }, []],
    ['null for a plain property', { title: null }, ["title: can't be null"]],
    ['a date in another form', { title: 'a', due: '2.3.2026' }, ['due: expected a date YYYY-MM-DD']],
    ['no point in time', { title: 'a', at: 'soon' }, ['at: expected a point in time (ISO 8601)']],
    ['outside the enum', { title: 'a', kind: 'file' }, ['kind: one of task, mail']],
    ['a fraction for an integer', { title: 'a', count: 1.5 }, ['count: expected a number']],
    ['below and above the bounds', { title: 'a', count: 0 }, ['count: at least 1']],
    ['above the maximum', { title: 'a', count: 10 }, ['count: at most 9']],
    ['a text for a boolean', { title: 'a', on: 'yes' }, ['on: expected true/false']],
    ['too many items', { title: 'a', ids: ['a', 'b', 'c'] }, ['ids: at most 2 items']],
    ['an item by its index', { title: 'a', ids: ['a', 3] }, ['ids[1]: expected text']],
    ['a nested path', { title: 'a', rec: { freq: 1, x: 1 } }, ['rec.freq: expected text', 'rec.x: unknown field']],
    ['a nested missing field', { title: 'a', rec: {} }, ['rec.freq: missing']],
    ['only the first failing rule of a string', { title: 5 }, ['title: expected text']],
  ])('%s', (_, value, problems) => {
    expect(validateInput(input, value)).toEqual(problems);
  });

  it('reads its texts in the current language', async () => {
    await setLanguage('de');
    try {
      expect(validateInput(input, { title: null, q: 1 })).toEqual(['title: darf nicht null sein', 'q: unbekanntes Feld']);
    } finally {
      await setLanguage('en');
    }
  });
});

describe('queryToInput', () => {
  const schema = obj('api.input', {
    limit: int('api.input'),
    fulltext: bool('api.input'),
    kinds: arr('api.input', str('api.input')),
    query: str('api.input'),
  });
  const q = (text: string) => queryToInput(schema, new URLSearchParams(text));

  it.each([
    ['limit=abc', { limit: 'abc' }, ['limit: expected a number']],
    ['limit=%20', {}, []],
    ['limit=5&limit=7', { limit: 7 }, []],
    ['fulltext=yes', { fulltext: 'yes' }, ['fulltext: expected true/false']],
    ['fulltext=&query=a', { fulltext: true, query: 'a' }, []],
    ['fulltext=0', { fulltext: false }, []],
    ['kinds=task,mail&kinds=file', { kinds: ['task', 'mail', 'file'] }, []],
    ['kinds=%20,a,,b', { kinds: ['a', 'b'] }, []],
    ['other=1', { other: '1' }, ['other: unknown field']],
  ])('%s', (text, value, problems) => {
    const got = q(text);
    expect(got).toEqual(value);
    expect(validateInput(schema, got)).toEqual(problems);
  });
});

describe('exportSchema', () => {
  it('gives nullable plain nodes the type pair and keeps the flag of objects and arrays', () => {
    const s = obj('api.input', { due: str('api.input', { nullable: true, format: 'date' }), ids: arr('api.input', int('api.input'), { nullable: true }) }, { required: ['due'] });
    expect(exportSchema(s)).toEqual({
      type: 'object',
      description: 'Input',
      additionalProperties: false,
      required: ['due'],
      properties: {
        due: { type: ['string', 'null'], description: 'Input', format: 'date' },
        ids: { type: 'array', description: 'Input', nullable: true, items: { type: 'integer', description: 'Input' } },
      },
    });
  });
});

describe('callOperation', () => {
  it.each<[string, Partial<ApiClient>, Partial<OperationDef>, Record<string, unknown>, Partial<AppState>, number, string]>([
    ['read-only before invalid input', { scopes: ['read'] }, {}, { x: 1 }, {}, 403, '“Claude Code” is read-only'],
    ['invalid input before nobody signed in', {}, {}, { x: 1 }, { signedIn: false }, 400, 'title: missing; x: unknown field'],
    ['nobody signed in', {}, {}, { title: 'a' }, { signedIn: false }, 503, 'Nobody is signed in to drov:anta Zivevuve'],
    ['module off', {}, { module: 'tasks' }, { title: 'a' }, { setup: { modules: { tasks: false } } as unknown as AppState['setup'] }, 404, "task_create: the company doesn't use this app"],
    ['not built yet, after the checks', {}, { run: undefined }, { title: 'a' }, {}, 503, '“task_create” isn\'t available in this version yet.'],
    ['mail_send without a grant', {}, { name: 'mail_send', permission: 'mail.send' }, { title: 'a' }, {}, 403, '“Claude Code” may not use mail.send (Settings → Connections)'],
  ])('%s', async (_, who, over, value, stateOver, status, message) => {
    const ctx = context({ client: client(who) }, { ...signedIn(), ...stateOver });
    const run = vi.fn(async () => 1);
    const e = entry({ run, ...over });
    const error = await callOperation(ctx, e, value).catch((err: unknown) => err);
    expect(error).toBeInstanceOf(OperationError);
    expect([(error as OperationError).status, (error as OperationError).message]).toEqual([status, message]);
    expect(run).not.toHaveBeenCalled();
    expect(ctx.asked).toEqual([]);
  });

  it('collects the three problems of one input as the details of one 400', async () => {
    const error = (await callOperation(context(), entry(), { a: 1, b: 2 }).catch((e: unknown) => e)) as OperationError;
    expect(error.details).toEqual(['title: missing', 'a: unknown field', 'b: unknown field']);
  });

  it.each<[string, 'all' | 'delete' | 'none', 'read' | 'write', boolean, boolean]>([
    ['all asks a plain write', 'all', 'write', false, true],
    ['delete asks a destructive write', 'delete', 'write', true, true],
    ['delete lets a plain write pass', 'delete', 'write', false, false],
    ['none never asks', 'none', 'write', true, false],
    ['reads never ask', 'all', 'read', false, false],
  ])('confirm mode: %s', async (_, confirm, scope, destructive, asks) => {
    const ctx = context({ client: client({ confirm }) });
    await callOperation(ctx, entry({ scope, destructive, describe: () => 'detail line' }), { title: 'a' });
    expect(ctx.asked.length > 0).toBe(asks);
    if (asks) expect(ctx.asked[0]).toMatchObject({ title: 'Create task', detail: 'detail line', destructive, always: false });
  });

  it('asks an always-asked row under "none", and a "no" ends the call with 403 before it runs', async () => {
    const run = vi.fn();
    const ctx = context({ client: client({ confirm: 'none', permissions: ['mail.send'] }), confirm: async () => false });
    const e = entry({ name: 'mail_send', permission: 'mail.send', alwaysAsk: () => true, run });
    await expect(callOperation(ctx, e, { title: 'a' })).rejects.toMatchObject({ status: 403, message: 'Declined in the app.' });
    expect(run).not.toHaveBeenCalled();
  });

  it('lets an automation pass the grants and asks its permits with the access needs', async () => {
    const permits = vi.fn(() => ['files.write project/a']);
    const ctx = context({ client: { id: 'automation:x', name: 'Mover', scopes: ['read', 'write'], confirm: 'none' }, permits });
    const e = entry({ name: 'folder_create', permission: undefined, input: obj('api.input', { projectId: str('api.input'), path: str('api.input') }) });
    await expect(callOperation(ctx, e, { projectId: 'p1', path: 'a\\b/ /c/' })).rejects.toMatchObject({
      status: 403,
      message: 'This package’s permissions do not allow folder_create (missing: files.write project/a).',
      details: ['files.write project/a'],
    });
    expect(permits).toHaveBeenCalledWith([{ permission: 'files.write', where: ['project/a/b/c'] }]);
  });
});

describe('grants', () => {
  it.each<[string, Partial<ApiClient>, string, boolean]>([
    ['a read client holds reads', { scopes: ['read'] }, 'mail.read', true],
    ['a read client holds people.read', { scopes: ['read'] }, 'people.read', true],
    ['a read client holds search', { scopes: ['read'] }, 'search', true],
    ['a read client holds no writes', { scopes: ['read'] }, 'tasks.write', false],
    ['a write client holds writes', {}, 'tasks.write', true],
    ...(['mail.send', 'automations.write', 'settings.write', 'files.share'].map((p) => [`a write client lacks ${p}`, {}, p, false]) as [string, Partial<ApiClient>, string, boolean][]),
    ['a grant by name adds it', { permissions: ['mail.send'] }, 'mail.send', true],
  ])('%s', (_, who, permission, holds) => {
    expect(clientHolds(client(who), permission)).toBe(holds);
  });

  it('takes core permissions from the fixed table and falls back to the name', () => {
    expect([opPermission({ name: 'search' }), opPermission({ name: 'mail_task_create' }), opPermission({ name: 'x', permission: 'p' }), opPermission({ name: 'zz' })]).toEqual([
      'search',
      'tasks.write',
      'p',
      'zz',
    ]);
  });
});

describe('accessOf', () => {
  it('names the source and target paths of a copy and the extra need of a task from mail', () => {
    const e = entry({ name: 'file_copy', permission: undefined });
    expect(accessOf(signedIn(), e, { from: 'Vorlagen/Brief.docx', projectId: 'p1', to: 'Ausgang' })).toEqual([
      { permission: 'files.read', where: ['company/Vorlagen/Brief.docx'] },
      { permission: 'files.write', where: ['project/Ausgang/Brief.docx'] },
    ]);
    expect(accessOf(signedIn(), entry({ name: 'mail_task_create', permission: undefined }), {})).toEqual([{ permission: 'tasks.write' }, { permission: 'mail.write' }]);
  });

  it('adds the folder-kind path inside a meaningful folder', () => {
    expect(storagePaths({ projectId: 'p', path: '01 Eingang/Pläne/' }, () => [{ kind: 'incoming', path: '01 Eingang' }])).toEqual([
      'project/01 Eingang/Pläne',
      'project/incoming/Pläne',
    ]);
    expect(storagePaths({ area: 'x', path: '' })).toEqual(['personal']);
  });
});

describe('applyChange', () => {
  it('labels the change with the client in parentheses, tells the caller and answers the recipe', () => {
    const changed = vi.fn();
    const ctx = context({ changed });
    const id = applyChange(ctx, 'Task created', (d) => {
      d.company.name = 'X';
      return 't9';
    });
    expect([id, ctx.labels, changed.mock.calls]).toEqual(['t9', ['Task created (Claude Code)'], [['Task created']]]);
    expect(ctx.state().company.name).toBe('X');
  });
});
