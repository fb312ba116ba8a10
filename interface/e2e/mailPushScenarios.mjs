// A mail push scenario that the browser (interface/e2e/mailPush.spec.mjs) and the desktop web
// view (e2e/desktop/mailpush.test.mjs) both run against the loopback stand-in of Microsoft 365,
// through the page's own push runtime: a send held while the program dies, after which the
// restarted program looks for its draft first and the mail arrives once. (Both write and send
// their mails with attachments in the composer itself.)
import assert from 'node:assert/strict';
import { closeSync, ftruncateSync, openSync } from 'node:fs';
import { join } from 'node:path';

/** A sparse file of this size on disk (the file choosers take large files only by path). */
export function bigFile(dir, name, size) {
  const path = join(dir, name);
  const fd = openSync(path, 'w');
  ftruncateSync(fd, size);
  closeSync(fd);
  return path;
}

// In the page: Anna's mailbox and one mail to Ben, sent by "mail.send" as the queue would run it.
const SEND = `
  const [attachmentBytes, unknown] = arguments;
  const g = window.__drovantaTest.graph;
  const http = g.engine.transport;
  const state = {
    version: 3, me: 'p-anna', signedIn: true, company: { id: 'co', name: '', domain: 'contoso.example', sharedMailboxId: '', teamName: '' },
    people: [{ id: 'p-anna', name: 'Anna Berg', initials: 'AB', email: 'anna@contoso.example', title: '' }], projects: [], buckets: [], tasks: [],
    fileRoots: [], files: [], mailboxes: [{ id: 'mb-anna', kind: 'personal', name: 'Anna Berg', address: 'anna@contoso.example', ownerId: 'p-anna' }],
    mailFolders: [], conversations: {}, channels: [], chat: [], events: [], work: [], activities: [], timerMemory: null, contacts: [],
    notebooks: [], sections: [], pages: [], templates: [], sync: [],
    mails: [{ id: 'm-web', mailboxId: 'mb-anna', folderId: 'mb-anna:sent', conversationId: 'c1', direction: 'out', from: { name: 'Anna Berg', email: 'anna@contoso.example' },
      to: [{ name: 'Ben Krause', email: 'ben@contoso.example' }], cc: [], subject: 'Pläne', body: 'Anbei die Pläne', date: new Date().toISOString(),
      read: true, done: true, flagged: false,
      attachments: attachmentBytes ? [{ id: 'a1', name: 'Pläne.pdf', mime: 'application/pdf', size: attachmentBytes, content: { type: 'blob', key: 'blob:plans' } }] : [] }],
  };
  const blob = new Blob([new Uint8Array(attachmentBytes).fill(5)], { type: 'application/pdf' });
  const entry = { id: 'q-send', key: 'mail.send:m-web', kind: 'mail.send', ref: 'm-web', createdAt: Date.now(), attempts: 0, waits: 0, nextAt: 0 };
  const result = await g.runPush(entry, { state, http, unknown, loadBlob: async () => blob });
  if (result.apply) result.apply(state);
  return { status: result.status, log: result.log, attachment: state.mails[0].attachments[0]?.graph?.id };
`;

// In the page: the messages of a folder of a mailbox, with the names and sizes of their attachments.
const FOLDER = `
  const [user, folder] = arguments;
  const http = window.__drovantaTest.graph.engine.transport;
  const list = (await http.request({ method: 'GET', path: '/users/' + user + '/mailFolders/' + folder + '/messages?$select=id,subject' })).body.value;
  const out = [];
  for (const m of list) {
    const atts = (await http.request({ method: 'GET', path: '/users/' + user + '/messages/' + m.id + '/attachments?$select=id,name,size' })).body.value;
    out.push({ subject: m.subject, attachments: atts.map((a) => ({ id: a.id, name: a.name, size: a.size })) });
  }
  return out;
`;

const graphOnly = (log) => log.filter((e) => (e.path.startsWith('/v1.0/') || e.path.startsWith('/_upload/')) && e.method !== 'OPTIONS' && e.status !== 401);
const shape = (e) => `${e.method} ${e.path.split('?')[0].replace(/AAMk[A-Za-z0-9_-]+/g, '<id>')}`;

const SENT = /^(„Pläne“ gesendet|“Pläne” sent)$/;

/**
 * The send held by the fake while the program dies (`kill`), then released; the program started
 * again (`restart` answers its runner) sends in doubt: the lookup first, no second send.
 */
export async function sendsOnceAfterKill({ run, fake, kill, restart }) {
  await fake.control({ faults: [{ method: 'POST', path: '/v1.0/me/messages/*', hold: 'send' }] });
  void run(SEND, 0, false).catch(() => {});
  while ((await fake.stats()).held < 1) await new Promise((r) => setTimeout(r, 20));
  await kill();
  await fake.control({ release: 'send' });
  const since = (await fake.log()).at(-1).seq;
  const again = await restart();
  const result = await again(SEND, 0, true);
  assert.equal(result.status, 'done');
  assert.match(result.log, SENT);
  const mine = graphOnly(await fake.log(since)).filter((e) => e.path.startsWith('/v1.0/me/messages'));
  assert.equal(shape(mine[0]), 'GET /v1.0/me/messages');
  assert.match(decodeURIComponent(mine[0].path), /DrovantaId/);
  assert.ok(!mine.some((e) => e.path.endsWith('/send')), 'no second send');
  assert.deepEqual((await again(FOLDER, 'ben@contoso.example', 'inbox')).map((m) => m.subject), ['Pläne']);
}
