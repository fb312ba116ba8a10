import { produce } from 'immer';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../shell/lang';
import { emptyState, type AppState, type Mail, type MailAttachment, type MailFolder, type Project } from '../state/core/records';
import { sendMail, unsendMail } from '../state/domain/mail/mailActions';
import { UPLOAD_CHUNK } from './chunkUpload';
import { createGraphKv } from './kv';
import { ATTACHMENT_CAP, INLINE_LIMIT, registerMailHandlers } from './mailPush';
import { registerSyncMessages } from './messages';
import { planChanges } from './plan';
import { pushHook, pushPriority, runPush, type PushEnv } from './push';
import { createSyncQueue, SEND_DELAY_MS } from './queue';
import type { PushResult, SyncOp } from './queueTypes';
import { withSyncFake, type FakeGraph, type FakeLogEntry } from './testing/fakeGraph';
import { PROP } from './util';

registerSyncMessages();

let g: FakeGraph;
withSyncFake('anna@contoso.example', (x) => (g = x), registerMailHandlers);

beforeAll(() => setLanguage('en'));
afterAll(() => setLanguage('de'));
beforeEach(() => {
  g.sent.length = 0;
});

const MIB = 1024 * 1024;
const BEN = { name: 'Ben Krause', email: 'ben@contoso.example' };

function baseState(): AppState {
  const s = emptyState();
  s.me = 'p-anna';
  s.people = [{ id: 'p-anna', name: 'Anna Berg', email: 'anna@contoso.example' } as AppState['people'][number]];
  s.mailboxes = [{ id: 'mb-anna', kind: 'personal', name: 'Anna Berg', address: 'anna@contoso.example', ownerId: 'p-anna' }];
  s.mailFolders = [{ id: 'f-archive', mailboxId: 'mb-anna', parentId: null, name: 'Archiv', kind: 'archive' }];
  return s;
}

function draftMail(fields: Partial<Mail> = {}): Mail {
  return {
    id: 'm1', mailboxId: 'mb-anna', folderId: 'mb-anna:drafts', conversationId: 'c1', direction: 'out',
    from: { name: 'Anna Berg', email: 'anna@contoso.example' }, to: [BEN], cc: [], subject: 'Angebot', body: 'Hallo Ben',
    date: '2026-03-02T09:00:00Z', read: true, done: false, flagged: false, attachments: [], isDraft: true, ...fields,
  };
}

const withMails = (...mails: Mail[]) => {
  const s = baseState();
  s.mails = mails;
  return s;
};

const op = (kind: string, ref = 'm1', extra: Partial<SyncOp> = {}): SyncOp => ({ id: `q-${kind}`, key: `${kind}:${ref}`, kind, ref, createdAt: 0, attempts: 0, waits: 0, nextAt: 0, ...extra });

const blobs = new Map<string, Blob>();
const env = (state: AppState, unknown = false, extra: Partial<PushEnv> = {}): PushEnv => ({
  state, http: g.http, unknown, loadBlob: async (key) => blobs.get(key), ...extra,
});

const applied = (state: AppState, result: PushResult) => (result.apply ? produce(state, (d) => void result.apply!(d)) : state);
// The fake's reset renews its tokens: the client's first request meets a 401 and is sent again.
const graphLog = async (since = 0): Promise<FakeLogEntry[]> =>
  (await g.fake.log(since)).filter((e) => (e.path.startsWith('/v1.0/') || e.path.startsWith('/_upload/')) && e.status !== 401);
const line = (e: FakeLogEntry) => `${e.method} ${e.path.split('?')[0].replace(/AAMk[A-Za-z0-9_-]+/g, '<id>')}`;

const blobAttachment = (id: string, name: string, size: number, byte = 7): MailAttachment => {
  blobs.set(`blob:${id}`, new Blob([new Uint8Array(size).fill(byte)], { type: 'application/pdf' }));
  return { id, name, mime: 'application/pdf', size, content: { type: 'blob', key: `blob:${id}` } };
};

/** The messages of a folder of a mailbox in the fake, with their attachments' names and sizes. */
async function folderMessages(user: string, folder: string) {
  const list = await g.http.request({ method: 'GET', path: `/users/${user}/mailFolders/${folder}/messages?$select=id,subject,isDraft` });
  const messages = (list.body as { value: { id: string; subject: string; isDraft: boolean }[] }).value;
  return Promise.all(messages.map(async (m) => {
    const atts = await g.http.request({ method: 'GET', path: `/users/${user}/messages/${m.id}/attachments?$select=id,name,size,isInline` });
    return { ...m, attachments: (atts.body as { value: { id: string; name: string; size: number; isInline: boolean }[] }).value };
  }));
}

/** A message put into Anna's inbox as if it had arrived; answers its immutable id. */
async function arrived(subject: string, attachments: { name: string; contentBytes: string }[] = []): Promise<string> {
  await g.fake.control({ addMessage: { user: 'anna@contoso.example', folder: 'inbox', subject, from: 'ben@contoso.example', attachments } });
  const inbox = await folderMessages('anna@contoso.example', 'inbox');
  return inbox.find((m) => m.subject === subject)!.id;
}

describe('sending a mail through the queue', () => {
  // The store's changes as the engine sees them: planned into queue items, pushed when due.
  function engine(start: AppState) {
    let state = start;
    let clock = 0;
    const queue = createSyncQueue({ kv: createGraphKv(null), priority: pushPriority, sendDelayMs: SEND_DELAY_MS });
    return {
      get state() {
        return state;
      },
      queue,
      change(recipe: (draft: AppState) => void) {
        const next = produce(state, recipe);
        queue.enqueue(planChanges(state, next), clock);
        state = next;
      },
      async at(ms: number) {
        clock = ms;
        await queue.run({
          context: () => ({ http: g.http, state, loadBlob: async (key: string) => blobs.get(key) }),
          push: pushHook,
          apply: (change) => void (state = produce(state, (d) => void change(d))),
          now: () => clock,
        });
      },
    };
  }

  it('sends a mail with a 5 MiB attachment 10 s after sending: a draft with the own id, one upload session in chunks without a bearer, then send', async () => {
    const size = 5 * MIB;
    const e = engine(withMails());
    e.change((d) => void sendMail(d, { mailboxId: 'mb-anna', to: [BEN], subject: 'Angebot', body: 'Anbei das Angebot', attachments: [blobAttachment('a1', 'Angebot.pdf', size)] }, new Date('2026-03-02T09:00:00Z')));
    await e.at(SEND_DELAY_MS - 1);
    expect(await graphLog()).toEqual([]);
    expect(e.queue.sendPending(e.state.mails[0].id)).toBe(true);

    await e.at(SEND_DELAY_MS);
    const log = await graphLog();
    const chunks = Math.ceil(size / UPLOAD_CHUNK);
    expect(log.map(line)).toEqual([
      'POST /v1.0/me/messages',
      'GET /v1.0/me/messages/<id>/attachments',
      'POST /v1.0/me/messages/<id>/attachments/createUploadSession',
      ...Array.from({ length: chunks }, () => 'PUT /_upload/<id>'),
      'POST /v1.0/me/messages/<id>/send',
    ]);
    expect(log.filter((x) => x.path.startsWith('/_upload/')).every((x) => x.token === null && x.status! < 300)).toBe(true);
    const created = g.sent.find((r) => r.method === 'POST' && r.path === '/me/messages')!.body as { singleValueExtendedProperties: { id: string; value: string }[] };
    expect(created.singleValueExtendedProperties).toEqual([{ id: PROP.id, value: e.state.mails[0].id }]);

    const mail = e.state.mails[0];
    expect(e.state.sync.at(-1)?.text).toBe('“Angebot” sent');
    const [received] = await folderMessages('ben@contoso.example', 'inbox');
    expect(received.attachments).toEqual([expect.objectContaining({ name: 'Angebot.pdf', size })]);
    const [inSent] = await folderMessages('anna@contoso.example', 'sentitems');
    expect(inSent.isDraft).toBe(false);
    // The attachment id came from the last chunk's Location.
    expect(mail.attachments[0].graph?.id).toBe(inSent.attachments[0].id);
  });

  it('takes a send back within the delay: no send request, the mail stays a draft in Outlook', async () => {
    const e = engine(withMails());
    e.change((d) => void sendMail(d, { mailboxId: 'mb-anna', to: [BEN], subject: 'Angebot', body: 'Text' }, new Date('2026-03-02T09:00:00Z')));
    await e.at(4000);
    const id = e.state.mails[0].id;
    e.change((d) => void unsendMail(d, id));
    expect(e.queue.sendPending(id)).toBe(false);
    await e.at(4000);
    await e.at(SEND_DELAY_MS + 5000);
    const lines = (await graphLog()).map(line);
    expect(lines.some((l) => l.endsWith('/send'))).toBe(false);
    expect(lines[0]).toBe('POST /v1.0/me/messages');
    expect(e.state.sync.at(-1)?.text).toBe('Draft “Angebot” saved in Outlook');
    const [draft] = await folderMessages('anna@contoso.example', 'drafts');
    expect(draft).toMatchObject({ subject: 'Angebot', isDraft: true });
    expect(await folderMessages('ben@contoso.example', 'inbox')).toEqual([]);
  });
});

describe('mail.send', () => {
  const sentMail = (fields: Partial<Mail> = {}) => draftMail({ isDraft: undefined, folderId: 'mb-anna:sent', done: true, ...fields });

  it('refuses an attachment over 150 MB with the refusal text and puts the mail back into Drafts', async () => {
    const big: MailAttachment = { id: 'a1', name: 'Scan.tif', mime: 'image/tiff', size: 160 * MIB, content: { type: 'blob', key: 'blob:none' } };
    const state = withMails(sentMail({ attachments: [big] }));
    const result = await runPush(op('mail.send'), env(state, false, { loadBlob: () => Promise.reject(new Error('content must not be read')) }));
    const refusal = "Attachment “Scan.tif” is larger than 150 MB – Outlook won't accept it. Please share a link from storage instead.";
    expect(result).toMatchObject({ status: 'done', keepMark: true, log: '“Angebot” not sent – moved back to Drafts' });
    const mail = applied(state, result).mails[0];
    expect(mail).toMatchObject({ isDraft: true, done: false, folderId: 'mb-anna:drafts', sendError: { text: refusal } });
    expect(mail.graph?.id).toBeTruthy();
    expect((await graphLog()).some((e) => e.path.endsWith('/send'))).toBe(false);

    const asDraft = await runPush(op('mail.draft'), env(withMails(draftMail({ attachments: [big] }))));
    expect(asDraft).toEqual({ status: 'failed', text: refusal });
    expect(ATTACHMENT_CAP).toBe(157_286_400);
  });

  // A send without a clear answer (5xx, or none at all) is followed at once by the look at the
  // draft: still a draft, it did not go and comes back to Drafts; a refusal (400) needs no look.
  it.each([
    ['answered 400', { status: 400 }, []],
    ['answered 500', { status: 500 }, ['GET /v1.0/me/messages/<id>']],
    ['answered 503', { status: 503 }, ['GET /v1.0/me/messages/<id>']],
    ['without an answer', { drop: true }, ['GET /v1.0/me/messages/<id>']],
  ])('a send %s that Outlook did not carry out: not sent, back in Drafts, no second send', async (_what, fault, after) => {
    await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/messages/*', ...fault }] });
    const state = withMails(sentMail());
    const since = (await g.fake.log()).at(-1)?.seq ?? 0;
    const result = await runPush(op('mail.send'), env(state));
    expect(result).toMatchObject({ status: 'done', keepMark: true, log: '“Angebot” not sent – moved back to Drafts' });
    const lines = (await graphLog(since)).map(line);
    expect(lines.slice(lines.indexOf('POST /v1.0/me/messages/<id>/send'))).toEqual(['POST /v1.0/me/messages/<id>/send', ...after]);
    const mail = applied(state, result).mails[0];
    expect(mail).toMatchObject({ isDraft: true, done: false, folderId: 'mb-anna:drafts' });
    expect(mail.graph?.id).toBeTruthy();
    expect(String((mail.sendError as { text: string }).text)).toMatch(/^POST \/me\/messages\/\S+\/send: /);
    if ('status' in fault) expect(String((mail.sendError as { text: string }).text)).toContain(String(fault.status));
    expect(await folderMessages('ben@contoso.example', 'inbox')).toEqual([]);
    expect((await folderMessages('anna@contoso.example', 'drafts')).map((m) => m.subject)).toEqual(['Angebot']);
  });

  it('a send answered 500 that Outlook carried out all the same counts as sent', async () => {
    // Outlook takes the send, and the answer is lost to a server fault on the way back.
    const http: PushEnv['http'] = {
      ...g.http,
      request: async (request) => {
        const answer = await g.http.request(request);
        return request.method === 'POST' && request.path.endsWith('/send') ? { status: 500, headers: {}, body: { error: { code: 'InternalServerError' } } } : answer;
      },
    };
    const state = withMails(sentMail());
    const result = await runPush(op('mail.send'), { ...env(state), http });
    expect(result).toMatchObject({ status: 'done', log: '“Angebot” sent' });
    expect(result.keepMark).toBeUndefined();
    const mail = applied(state, result).mails[0];
    expect(mail.isDraft).toBeUndefined();
    expect(mail.sendError).toBeUndefined();
    expect((await folderMessages('ben@contoso.example', 'inbox')).map((m) => m.subject)).toEqual(['Angebot']);
  });

  it('a send held and the program killed: after the restart the lookup comes first and the mail arrives once', async () => {
    await g.fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/messages/*', hold: 'send' }] });
    const state = withMails(sentMail());
    const first = runPush(op('mail.send'), env(state));
    const stats = (g.fake as unknown as { stats(): Promise<{ held: number }> }).stats;
    while ((await stats()).held < 1) await new Promise((r) => setTimeout(r, 10));
    // The program dies with the send on the way; Outlook carries it out all the same.
    await g.fake.control({ release: 'send' });
    await first;
    const before = (await g.fake.log()).at(-1)!.seq;

    const again = await runPush(op('mail.send'), env(state, true));
    expect(again).toMatchObject({ status: 'done', log: '“Angebot” sent' });
    const after = (await graphLog(before)).map(line);
    expect(after).toEqual(['GET /v1.0/me/messages']);
    expect(g.sent.at(-1)!.path).toContain('isDraft');
    expect((await folderMessages('ben@contoso.example', 'inbox')).map((m) => m.subject)).toEqual(['Angebot']);
  });

  it('a send lost on the way and the look at the draft too (offline): in doubt it finds its draft by one lookup and sends it once', async () => {
    // The line goes down as the send leaves: neither it nor the look at the draft gets through.
    let down = false;
    const http: PushEnv['http'] = {
      ...g.http,
      request: async (request) => {
        if (request.method === 'POST' && request.path.endsWith('/send')) down = true;
        return down ? { status: 0, headers: {}, body: null } : g.http.request(request);
      },
    };
    const state = withMails(sentMail());
    expect(await runPush(op('mail.send'), { ...env(state), http })).toMatchObject({ status: 'offline', unknown: true });
    expect(g.sent.at(-1)!.path).not.toContain('/send');
    const before = (await g.fake.log()).at(-1)!.seq;
    expect(await runPush(op('mail.send'), env(state, true))).toMatchObject({ status: 'done', log: '“Angebot” sent' });
    expect((await graphLog(before)).map(line)).toEqual([
      'GET /v1.0/me/messages', 'PATCH /v1.0/me/messages/<id>', 'GET /v1.0/me/messages/<id>/attachments', 'POST /v1.0/me/messages/<id>/send',
    ]);
    expect((await folderMessages('ben@contoso.example', 'inbox')).length).toBe(1);
  });

  it('in doubt with a known draft that is still a draft: sends it then, once', async () => {
    const draft = await runPush(op('mail.draft'), env(withMails(draftMail())));
    const known = applied(withMails(draftMail()), draft).mails[0];
    const state = withMails(sentMail({ graph: known.graph }));
    const result = await runPush(op('mail.send'), env(state, true));
    expect(result.status).toBe('done');
    expect((await folderMessages('ben@contoso.example', 'inbox')).length).toBe(1);
    expect((await folderMessages('anna@contoso.example', 'drafts')).length).toBe(0);
  });
});

describe('mail.draft', () => {
  it.each([
    ['AW: Anfrage', false, 'createReply'],
    ['WG: Anfrage', false, 'createForward'],
    ['fwd : Anfrage', false, 'createForward'],
    ['AW: Anfrage', true, 'createForward'],
  ])('a reply with subject %j (original attachment kept: %s) starts from %s', async (subject, keepsAttachment, action) => {
    const originalId = await arrived('Anfrage', [{ name: 'Plan.pdf', contentBytes: 'JVBERi0=' }]);
    const [remote] = (await folderMessages('anna@contoso.example', 'inbox')).filter((m) => m.id === originalId);
    const original = draftMail({ id: 'm0', direction: 'in', isDraft: undefined, folderId: 'mb-anna:inbox', subject: 'Anfrage', graph: { id: originalId },
      attachments: [{ id: 'x0', name: 'Plan.pdf', mime: 'application/pdf', size: 5, graph: { id: remote.attachments[0].id } }] });
    const reply = draftMail({ inReplyTo: 'm0', subject, attachments: keepsAttachment ? [{ ...original.attachments[0], id: 'x1' }] : [] });
    const result = await runPush(op('mail.draft'), env(withMails(original, reply)));
    expect(result).toMatchObject({ status: 'done', log: `Draft “${subject}” saved in Outlook` });
    const lines = (await graphLog()).map(line).filter((l) => !l.startsWith('GET'));
    expect(lines.slice(0, 2)).toEqual([`POST /v1.0/me/messages/<id>/${action}`, 'PATCH /v1.0/me/messages/<id>']);
    const [draft] = await folderMessages('anna@contoso.example', 'drafts');
    expect(draft.subject).toBe(subject);
    // A forward brings the original's attachment along; the record's copy matches it by name.
    expect(draft.attachments.map((a) => a.name)).toEqual(keepsAttachment ? ['Plan.pdf'] : []);
  });

  it('a reply to a mail shared by the project team goes up as MIME with its reply headers, then gets the own id', async () => {
    const shared = draftMail({ id: 'm0', direction: 'in', isDraft: undefined, subject: 'Frage', internetMessageId: '<frage-1@contoso.example>', references: ['<start@contoso.example>'],
      shared: { projectId: 'p1', by: 'p-ben', at: '2026-03-01T08:00:00Z', sourceMailId: 'm-ben' } });
    const reply = draftMail({ inReplyTo: 'm0', subject: 'AW: Frage' });
    const result = await runPush(op('mail.draft'), env(withMails(shared, reply)));
    expect(result.status).toBe('done');
    const posted = g.sent.find((r) => r.method === 'POST' && r.path === '/me/messages')!;
    expect(posted.contentType).toBe('text/plain');
    const mime = atob(posted.bodyText!);
    expect(mime).toContain('In-Reply-To: <frage-1@contoso.example>');
    expect(mime).toContain('References: <start@contoso.example> <frage-1@contoso.example>');
    expect(mime).toContain('From: Anna Berg <anna@contoso.example>');
    const found = await g.http.request({ method: 'GET', path: `/me/messages?$filter=${encodeURIComponent(`singleValueExtendedProperties/Any(ep: ep/id eq '${PROP.id}' and ep/value eq 'm1')`)}&$select=id,subject` });
    expect((found.body as { value: { subject: string }[] }).value.map((m) => m.subject)).toEqual(['AW: Frage']);
  });

  it.each([
    [INLINE_LIMIT - 1, 'POST /v1.0/me/messages/<id>/attachments'],
    [INLINE_LIMIT, 'POST /v1.0/me/messages/<id>/attachments/createUploadSession'],
  ])('an attachment of %i bytes goes up by %s', async (size, how) => {
    const result = await runPush(op('mail.draft'), env(withMails(draftMail({ attachments: [blobAttachment('a1', 'Plan.pdf', size)] }))));
    expect(result.status).toBe('done');
    const lines = (await graphLog()).map(line);
    expect(lines).toContain(how);
    expect(lines.filter((l) => l.startsWith('PUT')).length).toBe(size >= INLINE_LIMIT ? 1 : 0);
    const [draft] = await folderMessages('anna@contoso.example', 'drafts');
    expect(draft.attachments).toEqual([expect.objectContaining({ name: 'Plan.pdf', size })]);
  });

  it('a client that cannot upload in chunks refuses 3 MiB and more, and still posts smaller ones whole', async () => {
    const whole = { baseUrl: g.http.baseUrl, request: g.http.request } as unknown as PushEnv['http'];
    const big = await runPush(op('mail.draft'), env(withMails(draftMail({ attachments: [blobAttachment('a1', 'Plan.pdf', INLINE_LIMIT)] })), false, { http: whole }));
    expect(big).toEqual({ status: 'failed', text: "Attachment “Plan.pdf” is 3 MB or larger – drov:anta can't send attachments that large yet. Please make it smaller, share a link from storage or send it in Outlook." });
    const small = await runPush(op('mail.draft', 'm2'), env(withMails(draftMail({ id: 'm2', attachments: [blobAttachment('a2', 'Notiz.pdf', 1000)] })), false, { http: whole }));
    expect(small.status).toBe('done');
  });

  it('updates a known draft: an attachment added in Outlook goes, inline pictures stay, the known attachment is kept', async () => {
    const first = withMails(draftMail({ attachments: [{ id: 'a1', name: 'notiz.txt', mime: 'text/plain', size: 5, content: { type: 'text', text: 'Notiz' } }] }));
    const made = applied(first, await runPush(op('mail.draft'), env(first)));
    const draftId = made.mails[0].graph!.id;
    for (const extra of [{ name: 'extra.pdf', isInline: false }, { name: 'logo.png', isInline: true }]) {
      await g.http.request({ method: 'POST', path: `/me/messages/${draftId}/attachments`, body: { '@odata.type': '#microsoft.graph.fileAttachment', contentBytes: 'AAAA', ...extra } });
    }
    const edited = produce(made, (d) => void (d.mails[0].subject = 'Angebot 2'));
    const result = await runPush(op('mail.draft'), env(edited));
    expect(result).toMatchObject({ status: 'done' });
    expect(result.log).toBeUndefined();
    const [draft] = await folderMessages('anna@contoso.example', 'drafts');
    expect(draft.subject).toBe('Angebot 2');
    expect(draft.attachments.map((a) => a.name).sort()).toEqual(['logo.png', 'notiz.txt']);
    expect((await graphLog()).filter((e) => e.method === 'POST' && e.path.includes('/attachments')).length).toBe(3);
  });

  it('a strict send without the attachment content fails as missing; a draft skips it', async () => {
    const lost: MailAttachment = { id: 'a1', name: 'weg.pdf', mime: 'application/pdf', size: 10, content: { type: 'blob', key: 'blob:lost' } };
    const sending = withMails(draftMail({ isDraft: undefined, folderId: 'mb-anna:sent', attachments: [lost] }));
    const sent = await runPush(op('mail.send'), env(sending));
    expect((applied(sending, sent).mails[0].sendError as { text: string }).text).toBe('Attachment “weg.pdf” is no longer available – please attach it again.');
    const saved = await runPush(op('mail.draft', 'm2'), env(withMails(draftMail({ id: 'm2', attachments: [lost] }))));
    expect(saved.status).toBe('done');
  });

  it('a mail that is no draft any more is left alone', async () => {
    expect(await runPush(op('mail.draft'), env(withMails(draftMail({ isDraft: false }))))).toEqual({ status: 'done' });
    expect(await graphLog()).toEqual([]);
  });
});

describe('mail.move, mail.patch and mail.delete', () => {
  const inbox = async () => draftMail({ id: 'm0', direction: 'in', isDraft: undefined, folderId: 'mb-anna:inbox', subject: 'Rechnung', graph: { id: await arrived('Rechnung') } });

  it('moves a mail and takes its new id; a mail gone from Outlook is a conflict; one not yet there waits', async () => {
    const mail = { ...(await inbox()), folderId: 'f-archive' };
    const state = withMails(mail);
    const result = await runPush(op('mail.move', 'm0'), env(state));
    expect(result).toMatchObject({ status: 'done', log: '„Rechnung“ → Archiv' });
    const moved = applied(state, result).mails[0];
    expect((await folderMessages('anna@contoso.example', 'archive')).map((m) => m.id)).toEqual([moved.graph!.id]);

    expect(await runPush(op('mail.move', 'm0'), env(withMails({ ...mail, graph: { id: 'AAMkgone' } })))).toEqual({ status: 'conflict', text: 'Email no longer exists in Outlook' });
    expect(await runPush(op('mail.move', 'm0'), env(withMails({ ...mail, graph: undefined })))).toEqual({ status: 'defer', reason: 'Email not in Outlook yet' });
  });

  it.each([
    [{ flagged: true, flagDue: '2026-03-09' }, ['flagged', 'flagDue'], { flag: { flagStatus: 'flagged', startDateTime: { dateTime: '2026-03-09T00:00:00', timeZone: 'UTC' }, dueDateTime: { dateTime: '2026-03-09T00:00:00', timeZone: 'UTC' } } }],
    [{ flagged: true, done: true }, ['done'], { flag: { flagStatus: 'complete' } }],
    [{ flagged: false }, ['flagged'], { flag: { flagStatus: 'notFlagged' } }],
    [{ read: false, categories: undefined }, ['read', 'categories'], { isRead: false, categories: [] }],
    [{ item: 'own' as const }, ['item'], { singleValueExtendedProperties: [{ id: PROP.item, value: 'own' }] }],
    [{}, ['item'], { singleValueExtendedProperties: [{ id: PROP.item, value: '' }] }],
  ])('patches %o (fields %o) as %o', async (fields, named, body) => {
    const mail = { ...(await inbox()), ...fields };
    const result = await runPush(op('mail.patch', 'm0', { fields: Object.fromEntries(named.map((f) => [f, true])) }), env(withMails(mail)));
    expect(result.status).toBe('done');
    expect(g.sent.find((r) => r.method === 'PATCH')!.body).toEqual(body);
  });

  it.each([
    [false, 'DELETE /v1.0/me/messages/<id>'],
    [true, 'POST /v1.0/me/messages/<id>/permanentDelete'],
  ])('deletes (permanent: %s) by %s, and takes a message already gone as deleted', async (permanent, how) => {
    const graphId = (await inbox()).graph!.id;
    const data = { graphId, mailboxId: 'mb-anna', address: 'anna@contoso.example', permanent };
    expect(await runPush(op('mail.delete', 'm0', { data }), env(baseState()))).toEqual({ status: 'done' });
    expect((await graphLog()).map(line).at(-1)).toBe(how);
    expect((await folderMessages('anna@contoso.example', 'inbox')).map((m) => m.id)).not.toContain(graphId);
    expect(await runPush(op('mail.delete', 'm0', { data }), env(baseState()))).toEqual({ status: 'done' });
  });
});

describe('mail folders', () => {
  const folderState = (...folders: MailFolder[]) => {
    const s = baseState();
    s.mailFolders = folders;
    s.projects = [{ id: 'p1', name: 'Neubau', graph: { id: 'G-p1', extra: { folderId: 'x' } } } as unknown as Project];
    return s;
  };
  const folder = (fields: Partial<MailFolder>): MailFolder => ({ id: 'mf1', mailboxId: 'mb-anna', parentId: null, name: 'Neu', kind: 'custom', ...fields });
  const topFolders = async (name: string) => {
    const list = await g.http.request({ method: 'GET', path: '/me/mailFolders?$top=100' });
    return (list.body as { value: { id: string; displayName: string }[] }).value.filter((f) => f.displayName === name);
  };

  it.each([
    ['a new name', 'Lieferanten 2026', false],
    ['a name taken (409)', 'Projekte', false],
    ['a name taken (400)', 'Projekte', true],
  ])('creates %s once and takes its id', async (_, name, answer400) => {
    if (answer400) await g.fake.control({ mailFolder400: true });
    const state = folderState(folder({ name }));
    const result = await runPush(op('mailFolder.create', 'mf1'), env(state));
    expect(result).toMatchObject({ status: 'done', log: `Outlook folder ${name} created` });
    expect(g.sent.some((r) => r.path.includes('$filter=displayName'))).toBe(name === 'Projekte');
    const [remote, ...more] = await topFolders(name);
    expect(more).toEqual([]);
    expect(applied(state, result).mailFolders[0].graph).toEqual({ id: remote.id });
  });

  it('finds a taken name with a quote in it by $filter with the quote doubled', async () => {
    const name = "Müller's Bau";
    await g.http.request({ method: 'POST', path: '/me/mailFolders', body: { displayName: name } });
    const result = await runPush(op('mailFolder.create', 'mf1'), env(folderState(folder({ name }))));
    expect(result.status).toBe('done');
    expect(g.sent.at(-1)!.path).toBe(`/me/mailFolders?$filter=${encodeURIComponent("displayName eq 'Müller''s Bau'")}&$select=id,displayName`);
  });

  it('a project folder goes under its parent and its id into the project; a parent not yet in Outlook makes it wait', async () => {
    const parent = folder({ id: 'mf0', name: 'Projekte 2', kind: 'projects' });
    const child = folder({ id: 'mb-anna:p:p1', parentId: 'mf0', name: 'Neubau', kind: 'project', projectId: 'p1' });
    expect(await runPush(op('mailFolder.create', child.id), env(folderState(parent, child)))).toEqual({ status: 'defer', reason: 'Folder Projekte 2 is still being created' });

    const made = applied(folderState(parent, child), await runPush(op('mailFolder.create', 'mf0'), env(folderState(parent, child))));
    const result = await runPush(op('mailFolder.create', child.id), env(made));
    const after = applied(made, result);
    const childId = after.mailFolders[1].graph!.id;
    expect(g.sent.at(-1)).toMatchObject({ method: 'POST', path: `/me/mailFolders/${after.mailFolders[0].graph!.id}/childFolders` });
    expect(after.projects[0].graph?.extra).toEqual({ folderId: 'x', 'outlook:anna@contoso.example': childId });
  });

  it('a refusal that is no taken name fails with the answer', async () => {
    const result = await runPush(op('mailFolder.create', 'mf1'), env(folderState(folder({ name: ' ' }))));
    expect(result).toMatchObject({ status: 'failed' });
    expect(result.text).toMatch(/^POST \/me\/mailFolders: 400 ErrorInvalidRequest/);
  });

  it('renames and moves a folder, and deletes it (gone already counts as deleted)', async () => {
    const made = applied(folderState(folder({})), await runPush(op('mailFolder.create', 'mf1'), env(folderState(folder({})))));
    const renamed = produce(made, (d) => {
      d.mailFolders[0].name = 'Umbenannt';
      d.mailFolders[0].parentId = 'mb-anna:archive';
    });
    const result = await runPush(op('mailFolder.patch', 'mf1', { fields: { name: 'Umbenannt', parentId: 'mb-anna:archive' } }), env(renamed));
    expect(result.status).toBe('done');
    const archive = await g.http.request({ method: 'GET', path: '/me/mailFolders/archive/childFolders' });
    expect((archive.body as { value: { displayName: string }[] }).value.map((f) => f.displayName)).toEqual(['Umbenannt']);
    const data = { graphId: made.mailFolders[0].graph!.id, mailboxId: 'mb-anna', address: 'anna@contoso.example' };
    for (let i = 0; i < 2; i++) expect(await runPush(op('mailFolder.delete', 'mf1', { data }), env(baseState()))).toEqual({ status: 'done' });
    expect(await topFolders('Neu')).toEqual([]);
  });
});

describe('mails shared with the project team', () => {
  let drive: string;
  let folderId: string;
  beforeEach(async () => {
    const site = (await g.http.request({ method: 'GET', path: '/sites/contoso.sharepoint.example:/sites/Projekte' })).body as { id: string };
    const drives = (await g.http.request({ method: 'GET', path: `/sites/${site.id}/drives` })).body as { value: { id: string; name: string }[] };
    drive = drives.value.find((d) => d.name === 'Dokumente')!.id;
    folderId = ((await g.http.request({ method: 'GET', path: `/drives/${drive}/root:/${encodeURI('Neubau Nord')}` })).body as { id: string }).id;
  });

  const sharePath = (file: string) => `/drives/${drive}/items/${folderId}:/.drovanta/mails/${file}:/content`;
  const stored = async (file: string) => {
    const a = await g.http.request({ method: 'GET', path: sharePath(file), responseType: 'text' });
    return a.status === 200 ? (a.body as string) : null;
  };
  const index = async () => JSON.parse((await stored('index.json')) ?? 'null') as { format: number; mails: Record<string, unknown>[] } | null;

  async function shareState(withSource: boolean, sourceInOutlook = true): Promise<AppState> {
    const s = baseState();
    s.projects = [{ id: 'p1', name: 'Neubau Nord', graph: { id: 'G-p1', extra: { driveId: drive, folderId } } } as unknown as Project];
    const source = draftMail({ id: 'm0', direction: 'in', isDraft: undefined, folderId: 'mb-anna:inbox', subject: 'Rechnung', from: BEN, to: [{ name: 'Anna Berg', email: 'anna@contoso.example' }],
      ...(sourceInOutlook ? { graph: { id: await arrived('Rechnung') } } : {}) });
    const copy = draftMail({ ...source, id: 'mc1', mailboxId: 'share:p1', graph: undefined, internetMessageId: '<rechnung-1@contoso.example>', done: false,
      shared: { projectId: 'p1', by: 'p-anna', at: '2026-03-02T10:00:00Z', sourceMailId: withSource ? 'm0' : 'm-gone', file: 'mc1.eml' } });
    s.mails = withSource ? [source, copy] : [copy];
    return s;
  }

  it("puts the source's full message and its index entry; sharing the same file again leaves one entry", async () => {
    const state = await shareState(true);
    const result = await runPush(op('mailShare.put', 'mc1'), env(state));
    expect(result).toMatchObject({ status: 'done', log: '“Rechnung” shared with the project team' });
    const item = applied(state, result).mails[1].graph;
    expect(item).toEqual({ id: expect.any(String), extra: { driveId: drive } });
    expect(await stored('mc1.eml')).toMatch(/Subject: Rechnung/);
    expect(await index()).toEqual({ format: 1, mails: [expect.objectContaining({ file: 'mc1.eml', item: item!.id, subject: 'Rechnung', sharedBy: 'anna@contoso.example', messageId: '<rechnung-1@contoso.example>', done: false, preview: 'Hallo Ben' })] });

    expect((await runPush(op('mailShare.put', 'mc1'), env(state))).status).toBe('done');
    expect((await index())!.mails.map((e) => e.file)).toEqual(['mc1.eml']);
  });

  it('without its source the copy goes up as a message built from the record; a source not in Outlook yet makes it wait', async () => {
    expect(await runPush(op('mailShare.put', 'mc1'), env(await shareState(true, false)))).toEqual({ status: 'defer', reason: 'Email not in Outlook yet' });
    expect((await runPush(op('mailShare.put', 'mc1'), env(await shareState(false)))).status).toBe('done');
    expect(await stored('mc1.eml')).toMatch(/Message-ID: <rechnung-1@contoso\.example>/);
  });

  it('the done mark goes into the index, and an unshared mail leaves file and entry', async () => {
    const state = await shareState(true);
    const shared = applied(state, await runPush(op('mailShare.put', 'mc1'), env(state)));
    const done = produce(shared, (d) => void (d.mails[1].done = true));
    expect((await runPush(op('mailShare.patch', 'mc1', { fields: { done: true } }), env(done))).status).toBe('done');
    expect((await index())!.mails[0].done).toBe(true);

    const data = { graphId: shared.mails[1].graph!.id, driveId: drive, projectId: 'p1', file: 'mc1.eml' };
    expect(await runPush(op('mailShare.delete', 'mc1', { data }), env(done))).toEqual({ status: 'done' });
    expect(await stored('mc1.eml')).toBeNull();
    expect((await index())!.mails).toEqual([]);
  });

  it('an index that keeps changing (412 three times) is tried again later; a newer index is never overwritten', async () => {
    await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/.drovanta/mails/index.json', content: JSON.stringify({ format: 1, mails: [] }) } });
    await g.fake.control({ faults: [{ method: 'PUT', path: `/v1.0/drives/${drive}/items/${folderId}:/.drovanta/mails/index.json*`, status: 412, count: 3 }] });
    const busy = await runPush(op('mailShare.put', 'mc1'), env(await shareState(true)));
    expect(busy).toMatchObject({ status: 'retry', text: 'File is changing right now' });
    expect(g.sent.filter((r) => r.method === 'PUT' && r.path.includes('index.json')).length).toBe(3);

    const newer = JSON.stringify({ format: 2, mails: [] });
    await g.fake.control({ putFile: { site: 'sites/Projekte', library: 'Dokumente', path: 'Neubau Nord/.drovanta/mails/index.json', content: newer } });
    const refused = await runPush(op('mailShare.put', 'mc1'), env(await shareState(true)));
    expect(refused.status).toBe('failed');
    expect(await stored('index.json')).toBe(newer);
  });
});

describe('chunked upload', () => {
  const transfers: string[] = [];
  const startTransfer: PushEnv['startTransfer'] = (entry) => {
    transfers.push(`start ${entry.name} ${entry.total}`);
    return { progress: (done) => void transfers.push(`at ${done}`), done: () => void transfers.push('done'), fail: (text) => void transfers.push(`fail ${text}`) };
  };
  beforeEach(() => {
    transfers.length = 0;
  });
  const large = () => withMails(draftMail({ attachments: [blobAttachment('a1', 'Plan.pdf', UPLOAD_CHUNK + 10)] }));

  it('follows the chunks in the transfers list', async () => {
    expect((await runPush(op('mail.draft'), env(large(), false, { startTransfer }))).status).toBe('done');
    expect(transfers).toEqual([`start Plan.pdf ${UPLOAD_CHUNK + 10}`, `at ${UPLOAD_CHUNK}`, `at ${UPLOAD_CHUNK + 10}`, 'done']);
  });

  it.each([
    [{ status: 400 }, { status: 'failed', text: 'PUT uploadUrl: 400 BadRequest' }],
    [{ status: 416 }, { status: 'retry', error: 'PUT uploadUrl: 416 Error', unknown: true }],
    [{ status: 500 }, { status: 'retry', error: 'PUT uploadUrl: 500 InternalServerError', unknown: true }],
    [{ drop: true }, { status: 'offline', unknown: true }],
  ])('a refused chunk (%o) ends the push as %o and fails the transfer', async (fault, expected) => {
    await g.fake.control({ faults: [{ method: 'PUT', path: '/_upload/*', count: null, ...fault }] });
    const result = await runPush(op('mail.draft'), env(large(), false, { startTransfer }));
    expect(result).toMatchObject(expected);
    expect(transfers.at(-1)).toMatch(/^fail PUT uploadUrl: /);
  });
});
