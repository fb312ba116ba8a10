import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../shell/lang';
import { emptyState, type AppState } from '../state/core/records';
import { startFakeGraph, type FakeGraph } from './testing/fakeGraph';
import type { GraphHttp } from './http';
import { registerSyncMessages } from './messages';
import {
  classifyAnswer,
  findCreatedTask,
  findOwnMessage,
  findPostedMessage,
  MAX_PUSH_RETRY_AFTER_MS,
  ownProperties,
  PUSH_KINDS,
  pushPriority,
  registerPushHandler,
  runPush,
  wasSent,
  type PushEnv,
} from './push';
import type { SyncOp } from './queueTypes';
import { GraphError } from './util';

registerSyncMessages();

const denied = { error: { code: 'ErrorAccessDenied', message: 'Access is denied.' } };
const boom = { error: { code: 'InternalServerError', message: 'Boom' } };

function op(kind: string, fields: Partial<SyncOp> = {}): SyncOp {
  return { id: 'q1', key: `${kind}:r1`, kind, ref: 'r1', createdAt: Date.parse('2025-03-01T10:00:00Z'), attempts: 0, waits: 0, nextAt: 0, ...fields };
}

function state(): AppState {
  const s = emptyState();
  s.me = 'p-me';
  s.people = [{ id: 'p-me', name: 'Anna' } as AppState['people'][number]];
  s.mailboxes = [
    { id: 'mb-me', kind: 'personal', name: 'Anna', address: 'anna@contoso.example', ownerId: 'p-me' },
    { id: 'mb-shared', kind: 'shared', name: 'Büro', address: 'büro+info@contoso.example' },
  ];
  s.mailFolders = [
    { id: 'f-graph', mailboxId: 'mb-me', parentId: null, name: 'Projekte', kind: 'custom', graph: { id: 'AAMkF1' } },
    { id: 'f-new', mailboxId: 'mb-me', parentId: null, name: 'Neu', kind: 'custom' },
    { id: 'f-sent', mailboxId: 'mb-me', parentId: null, name: 'Gesendet', kind: 'sent' },
  ];
  return s;
}

const noHttp: GraphHttp = {
  baseUrl: 'http://x/v1.0',
  request: () => Promise.reject(new Error('no Graph call expected')),
  uploadChunk: () => Promise.reject(new Error('no upload expected')),
};

const env = (http: GraphHttp = noHttp, s: AppState = state(), unknown = false): PushEnv => ({ state: s, http, unknown });

describe('classifyAnswer', () => {
  beforeAll(() => setLanguage('en'));
  afterAll(() => setLanguage('de'));

  it.each([
    ['POST', '/me/events', 403, denied, {}, { status: 'failed', text: 'No permission (POST /me/events: 403 ErrorAccessDenied Access is denied.)' }],
    ['POST', '/planner/tasks', 403, denied, {}, { status: 'member', error: 'POST /planner/tasks: 403 ErrorAccessDenied Access is denied.' }],
    ['PATCH', 'groups/g1/planner/plans', 403, denied, {}, { status: 'member' }],
    ['POST', '/me/messages', 500, boom, {}, { status: 'retry', unknown: true, error: 'POST /me/messages: 500 InternalServerError Boom' }],
    ['POST', '/me/messages', 503, boom, {}, { status: 'retry', unknown: false }],
    ['POST', '/me/messages', 429, boom, {}, { status: 'retry', unknown: false }],
    ['GET', '/me/messages?$top=5', 500, boom, {}, { status: 'retry', unknown: false, error: 'GET /me/messages: 500 InternalServerError Boom' }],
    ['POST', '/me/events', 0, null, {}, { status: 'offline', unknown: true, error: 'POST /me/events: 0' }],
    ['GET', '/me/events', 0, null, {}, { status: 'offline', unknown: false }],
    ['GET', '/me', 401, boom, {}, { status: 'auth' }],
    ['PATCH', '/planner/tasks/t1', 412, { error: { code: 'PreconditionFailed', message: 'etag' } }, {}, { status: 'conflict', text: 'PATCH /planner/tasks/t1: 412 PreconditionFailed etag' }],
    ['PUT', '/drives/d/items/i/content', 409, boom, {}, { status: 'conflict' }],
    ['PUT', '/drives/d/items/i/content', 423, { error: { code: 'resourceLocked', message: 'Locked' } }, {},
      { status: 'retry', afterMs: 60000, error: 'File is open right now, trying again in a minute (PUT /drives/d/items/i/content: 423 resourceLocked Locked)' }],
    ['POST', '/me/events', 503, boom, { 'retry-after': '7' }, { status: 'retry', afterMs: 7000 }],
    ['POST', '/me/events', 400, { error: { code: 'ErrorInvalidRequest', message: 'Bad' } }, {}, { status: 'failed', text: 'POST /me/events: 400 ErrorInvalidRequest Bad' }],
  ] as const)('%s %s %i', (method, path, status, body, headers, expected) => {
    expect(classifyAnswer({ method, path }, { status, body, headers })).toMatchObject(expected);
  });

  it('honours a Retry-After in seconds up to 15 minutes and ignores a date', () => {
    const at = (value: string) => classifyAnswer({ method: 'POST', path: '/me/events' }, { status: 503, body: boom, headers: { 'retry-after': value } }).afterMs;
    expect(at('Wed, 21 Oct 2026 07:28:00 GMT')).toBeUndefined();
    expect(at('0')).toBeUndefined();
    expect(at('-3')).toBeUndefined();
    expect(at(String(3 * 86400))).toBe(MAX_PUSH_RETRY_AFTER_MS);
    expect(MAX_PUSH_RETRY_AFTER_MS).toBe(900000);
  });
});

describe('push kinds', () => {
  it('lists the 65 kinds with priorities 0 to 11; unknown kinds run last', () => {
    expect(Object.keys(PUSH_KINDS)).toHaveLength(65);
    expect(pushPriority('project.folder')).toBe(0);
    expect(pushPriority('mail.draft')).toBeLessThan(pushPriority('mail.send'));
    expect(pushPriority('mailFolder.delete')).toBe(11);
    expect(pushPriority('no.such')).toBe(11);
  });
});

describe('runPush', () => {
  beforeAll(() => setLanguage('en'));
  afterAll(() => setLanguage('de'));

  it('ends a push whose record is gone as done without a Graph call', async () => {
    const off = registerPushHandler('event.patch', async (entry, ctx) => {
      ctx.record('events', entry.ref);
      return { status: 'failed', text: 'reached' };
    });
    try {
      expect(await runPush(op('event.patch'), env())).toEqual({ status: 'done' });
    } finally {
      off();
    }
  });

  it('answers mailboxes and folders, and stops on unknown ones', async () => {
    const seen: unknown[] = [];
    const off = registerPushHandler('mail.move', async (entry, ctx) => {
      const [what, id] = entry.ref.split('|');
      seen.push(what === 'mailbox' ? ctx.mailbox(id) : ctx.folder(id));
      return { status: 'done' };
    });
    try {
      const run = (ref: string) => runPush(op('mail.move', { ref }), env());
      expect(await run('mailbox|mb-me')).toEqual({ status: 'done' });
      expect(await run('mailbox|mb-shared')).toEqual({ status: 'done' });
      expect(await run('mailbox|mb-x')).toEqual({ status: 'failed', text: 'Mailbox mb-x unknown' });
      expect(await run('folder|f-graph')).toEqual({ status: 'done' });
      expect(await run('folder|f-sent')).toEqual({ status: 'done' });
      expect(await run('folder|mb-me:trash')).toEqual({ status: 'done' });
      expect(await run('folder|f-new')).toEqual({ status: 'defer', reason: 'Folder Neu is still being created' });
      expect(await run('folder|mb-me:gone')).toEqual({ status: 'failed', text: 'Folder mb-me:gone no longer exists' });
      expect(seen).toEqual([
        { base: '/me', address: 'anna@contoso.example' },
        { base: '/users/b%C3%BCro%2Binfo%40contoso.example', address: 'büro+info@contoso.example' },
        'AAMkF1', 'sentitems', 'deleteditems',
      ]);
    } finally {
      off();
    }
  });

  it('classifies a thrown GraphError by its request and fails on any other error', async () => {
    let error: Error = new Error('x');
    const off = registerPushHandler('contact.create', async () => {
      throw error;
    });
    try {
      error = new GraphError(403, 'ErrorAccessDenied', 'Access is denied.', { method: 'POST', path: '/me/contacts' });
      expect(await runPush(op('contact.create'), env())).toEqual({ status: 'failed', text: 'No permission (POST /me/contacts: 403 ErrorAccessDenied Access is denied.)' });
      error = new GraphError(500, 'InternalServerError', 'Boom');
      expect(await runPush(op('contact.create'), env())).toMatchObject({ status: 'retry', unknown: false, error: 'GET : 500 InternalServerError Boom' });
      error = new TypeError('bad value');
      expect(await runPush(op('contact.create'), env())).toEqual({ status: 'failed', text: 'bad value' });
    } finally {
      off();
    }
  });

  it('waits for a kind without handler and fails a kind nobody knows', async () => {
    expect(await runPush(op('plan.delete'), env())).toMatchObject({ status: 'defer' });
    expect(await runPush(op('no.such'), env())).toMatchObject({ status: 'failed' });
  });

  it('picks the earlier try of a task and of a chat message', () => {
    const entry = { createdAt: Date.parse('2025-03-01T10:00:00Z') };
    const tasks = [
      { id: 'old', title: 'Plan', createdDateTime: '2025-03-01T09:57:00Z' },
      { id: 'new', title: 'Plan', createdDateTime: '2025-03-01T09:58:30Z' },
    ];
    expect(findCreatedTask(tasks, 'Plan', entry)?.id).toBe('new');
    expect(findCreatedTask(tasks, 'Other', entry)).toBeNull();
    const now = Date.parse('2025-03-01T10:30:00Z');
    expect(findCreatedTask(tasks, 'Plan', { createdAt: 0 }, now)?.id).toBe('new');
    const messages = [
      { id: 'm1', createdDateTime: '2025-03-01T10:00:10Z', from: { user: { id: 'u-me' } }, text: 'Hallo', files: 1 },
      { id: 'm2', createdDateTime: '2025-03-01T10:00:20Z', from: { user: { id: 'u-me' } }, text: 'Hallo', files: 0 },
    ];
    const found = findPostedMessage(messages, { me: 'u-me', text: 'Hallo', files: 0, createdAt: entry.createdAt }, (m) => m.text, (m) => m.files);
    expect(found?.id).toBe('m2');
    expect(findPostedMessage(messages, { me: 'u-other', text: 'Hallo', files: 0, createdAt: entry.createdAt }, (m) => m.text, (m) => m.files)).toBeNull();
  });
});

describe('push runtime against the stand-in', () => {
  let g: FakeGraph;
  beforeAll(async () => {
    await setLanguage('en');
    g = await startFakeGraph();
  });
  afterAll(async () => {
    g?.fake.stop();
    await setLanguage('de');
  });

  it('classifies the answers a handler gets from Graph', async () => {
    const off = registerPushHandler('event.create', async (_entry, ctx) => {
      await ctx.call({ method: 'POST', path: '/me/events', body: { subject: 'x' } });
      return { status: 'done' };
    });
    try {
      await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/events', status: 403, body: denied }] });
      expect(await runPush(op('event.create'), env(g.http))).toEqual({ status: 'failed', text: 'No permission (POST /me/events: 403 ErrorAccessDenied Access is denied.)' });
      await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/events', status: 500, body: boom, count: null }] });
      expect(await runPush(op('event.create'), env(g.http))).toMatchObject({ status: 'retry', unknown: true });
      await g.fake.control({ clearFaults: true });
      await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/events', status: 503, retryAfter: 7, count: null }] });
      expect(await runPush(op('event.create'), env(g.http))).toMatchObject({ status: 'retry', unknown: false, afterMs: 7000 });
      await g.fake.control({ clearFaults: true });
      await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/events', status: 503, retryAfter: 86400 * 3, count: null }] });
      expect(await runPush(op('event.create'), env(g.http))).toMatchObject({ status: 'retry', afterMs: MAX_PUSH_RETRY_AFTER_MS });
      await g.fake.control({ clearFaults: true });
      await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/events', drop: true }] });
      expect(await runPush(op('event.create'), env(g.http))).toMatchObject({ status: 'offline', unknown: true });
    } finally {
      off();
      await g.fake.control({ clearFaults: true });
    }
  });

  it('finds the draft an earlier try made by its own property and tells sent from not sent', async () => {
    const created = await g.http.request({
      method: 'POST', path: '/me/messages',
      body: { subject: 'Entwurf', body: { contentType: 'text', content: 'x' }, singleValueExtendedProperties: ownProperties('mail-7', 'prj-1') },
    });
    expect(created.status).toBe(201);
    const id = (created.body as { id: string }).id;
    const found = await findOwnMessage(g.http, '/me', 'mail-7');
    expect(found).toMatchObject({ id, isDraft: true });
    expect(await findOwnMessage(g.http, '/me', "mail-'8")).toBeNull();
    expect(await wasSent(g.http, '/me', id)).toBe(false);
    expect((await g.http.request({ method: 'POST', path: `/me/messages/${id}/send` })).status).toBe(202);
    expect(await wasSent(g.http, '/me', id)).toBe(true);
    const filter = g.sent.find((r) => r.path.includes('%24filter') || r.path.includes('$filter'))!;
    expect(decodeURIComponent(filter.path)).toContain("ep/value eq 'mail-7'");
  });
});
