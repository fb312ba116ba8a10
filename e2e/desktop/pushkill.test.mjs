// The desktop program killed (SIGKILL) while Microsoft 365 holds the creating request of a change
// made in it: after a restart over the same data folder the queue's entry runs in doubt, reads what
// is there first, and Microsoft 365 holds the record once, whether the held request took effect or
// not. A table of the creating requests (a Planner task, a group chat, a channel message) and both
// outcomes.
// Run with: e2e/desktop/run.sh e2e/desktop/pushkill.test.mjs
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { appLog, killProgram, mockEnv, privateKeyring, signInWithMicrosoft, startFake } from './m365.mjs';
import { freshProfile, launch } from './webdriver.mjs';
import { until } from './wait.mjs';

const FULL = fileURLToPath(new URL('../../host/tests/tools/fake-m365/tenant-full.json', import.meta.url));
const CARL = 'carl@contoso.example';

/** The whole company with a third colleague in the team, so that a chat of three is a group chat. */
function seedWithCarl(dir) {
  const seed = JSON.parse(readFileSync(FULL, 'utf8'));
  seed.users[CARL] = { name: 'Carl Weber', tenant: 'org', oid: 'a1b2c3d4-0000-4000-8000-00000000d004', jobTitle: 'Statik',
    mail: { folders: [{ key: 'inbox', displayName: 'Posteingang', wellKnownName: 'inbox' }], messages: [] } };
  seed.teams[0].members.push(CARL);
  const file = join(dir, 'tenant.json');
  writeFileSync(file, JSON.stringify(seed));
  return file;
}
const seedDir = mkdtempSync(join(tmpdir(), 'drovanta-seed-'));
const SEED = seedWithCarl(seedDir);
after(() => rmSync(seedDir, { recursive: true, force: true }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/** This session's first round, counted from app.log line `from`. */
const firstRound = (profile, from) => until('the first round', () => appLog(profile).slice(from).some((l) => l.includes('erster Abgleich übernommen')), 120000, 250);
const graphOnly = (log) => log.filter((e) => e.path.startsWith('/v1.0/') && e.method !== 'OPTIONS');
// A page script that may await; `arguments` stays the call's.
const run = (app, body, ...args) => app.exec(`return (async () => { ${body} })();`, ...args);
const pathOf = (e) => decodeURIComponent(e.path.split('?')[0]);

const KINDS = [
  {
    what: 'a new Planner task',
    request: 'POST /planner/tasks',
    post: () => '/v1.0/planner/tasks',
    // The user adds the task to the plan's project; its entry is "task.create".
    make: `window.__drovantaTest.store.mutate('new task', (d) => {
      const p = d.projects.find((x) => x.name === 'Neubau Nord');
      const b = d.buckets.filter((x) => x.projectId === p.id).sort((a, c) => a.order - c.order)[0];
      d.tasks.push({ id: 't-kran', projectId: p.id, bucketId: b.id, title: 'Kran bestellen', notes: '', assigneeIds: [], createdAt: new Date().toISOString(),
        color: 'none', order: 1000, checklist: [] });
    }); return true;`,
    // The in-doubt look: the plan's tasks.
    lookup: (e, ctx) => e.method === 'GET' && pathOf(e) === `/v1.0/planner/plans/${ctx.planId}/tasks`,
    context: `const s = window.__drovantaTest.store.getState(); return { planId: s.projects.find((x) => x.name === 'Neubau Nord').graph.extra.planId };`,
    remote: `const [ctx] = arguments; const http = window.__drovantaTest.graph.engine.transport;
      const list = (await http.request({ method: 'GET', path: '/planner/plans/' + ctx.planId + '/tasks' })).body.value;
      return list.filter((t) => t.title === 'Kran bestellen').map((t) => t.id);`,
    local: `return window.__drovantaTest.store.getState().tasks.filter((t) => t.title === 'Kran bestellen').map((t) => t.graph ? t.graph.id : null);`,
  },
  {
    what: 'a new group chat',
    request: 'POST /chats',
    post: () => '/v1.0/chats',
    make: `window.__drovantaTest.store.mutate('new chat', (d) => {
      const ids = d.people.filter((p) => ['ben@contoso.example', '${CARL}'].includes(p.email)).map((p) => p.id);
      if (ids.length !== 2) throw new Error('Ben and Carl are people of the state: ' + JSON.stringify(d.people.map((p) => p.email)));
      d.channels.push({ id: 'ch-kran', kind: 'chat', name: 'Kranstellung', memberIds: ids });
    }); return true;`,
    // The in-doubt look: my chats with their members.
    lookup: (e) => e.method === 'GET' && pathOf(e) === '/v1.0/me/chats' && /members/.test(decodeURIComponent(e.path)),
    context: 'return {};',
    remote: `const http = window.__drovantaTest.graph.engine.transport;
      const list = (await http.request({ method: 'GET', path: '/me/chats?$top=50' })).body.value;
      return list.filter((c) => c.topic === 'Kranstellung').map((c) => c.id);`,
    local: `return window.__drovantaTest.store.getState().channels.filter((c) => c.name === 'Kranstellung').map((c) => c.graph ? c.graph.id : null);`,
  },
  {
    what: 'a new channel message',
    request: 'POST …/channels/{channel}/messages',
    post: (ctx) => `/v1.0/teams/${ctx.teamId}/channels/${ctx.channelId}/messages`,
    // The user writes in the project's channel; its entry is "message.post".
    make: `window.__drovantaTest.store.mutate('new message', (d) => {
      const c = d.channels.find((x) => x.kind === 'channel' && x.name === 'Neubau Nord');
      d.chat.push({ id: 'm-kran', channelId: c.id, authorId: d.me, text: 'Der Kran kommt am Montag', at: new Date().toISOString(), reactions: [] });
    }); return true;`,
    // The in-doubt look: the channel's newest messages.
    lookup: (e, ctx) => e.method === 'GET' && pathOf(e) === `/v1.0/teams/${ctx.teamId}/channels/${ctx.channelId}/messages`,
    context: `const c = window.__drovantaTest.store.getState().channels.find((x) => x.kind === 'channel' && x.name === 'Neubau Nord');
      return { channelId: c.graph.id, teamId: (c.graph.extra && c.graph.extra.teamId) || 'team-1' };`,
    remote: `const [ctx] = arguments; const http = window.__drovantaTest.graph.engine.transport;
      const list = (await http.request({ method: 'GET', path: '/teams/' + ctx.teamId + '/channels/' + ctx.channelId + '/messages?$top=50' })).body.value;
      return list.filter((m) => (m.body && m.body.content || '').includes('Der Kran kommt am Montag')).map((m) => m.id);`,
    local: `return window.__drovantaTest.store.getState().chat.filter((m) => m.text === 'Der Kran kommt am Montag').map((m) => m.graph ? m.graph.id : null);`,
  },
];

const OUTCOMES = [
  { took: true, fault: {} },
  // Released after the kill, the request is dropped unanswered and never carried out.
  { took: false, fault: { drop: true } },
];

for (const kind of KINDS) {
  for (const outcome of OUTCOMES) {
    test(`${kind.what}: the program killed while ${kind.request} is held (${outcome.took ? 'it took effect' : 'it did not'}); after the restart the look comes first and Microsoft 365 holds it once`, async () => {
      const fake = await startFake({ seed: SEED });
      const profile = freshProfile();
      const keyring = await privateKeyring(profile);
      const env = mockEnv(fake, { DBUS_SESSION_BUS_ADDRESS: keyring.address, DROVANTA_AUTH_MEMORY_ONLY: undefined });
      let app;
      try {
        app = await launch({ profile, env, signIn: false });
        await signInWithMicrosoft(app);
        await firstRound(profile, 0);
        const ctx = await run(app, kind.context);

        const post = kind.post(ctx);
        // The stand-in matches faults on the address as sent, its ids percent-encoded.
        const sent = post.split('/').map(encodeURIComponent).join('/');
        await fake.control({ faults: [{ method: 'POST', path: sent, hold: 'create', ...outcome.fault }] });
        const before = (await fake.log()).at(-1).seq;
        await run(app, kind.make);
        await until('the held request', async () => (await fake.stats()).held >= 1, 30000).catch(async (e) => {
          const posts = graphOnly(await fake.log(before)).filter((x) => x.method === 'POST').map((x) => `${x.status} ${x.path}`);
          const queue = await run(app, 'return window.__drovantaTest.graph.engine.queue.ops().map((op) => [op.kind, op.error ?? null]);');
          throw new Error(`${e.message}; posts ${JSON.stringify(posts)}; queue ${JSON.stringify(queue)}`);
        });
        // The web view hands local storage (the queue) to its storage process a moment after the write.
        await sleep(2000);
        await killProgram(app);
        app = null;
        await fake.control({ release: 'create' });
        const held = graphOnly(await fake.log(before)).find((e) => e.method === 'POST' && pathOf(e) === post);
        const ended = await until('the held request ended', async () => (await fake.log(before)).find((e) => e.seq === held.seq && (e.status || e.dropped)), 10000);
        assert.equal(ended.status === 201, outcome.took, `the held request ${outcome.took ? 'took effect' : 'was dropped'}: ${JSON.stringify(ended)}`);

        const since = (await fake.log()).at(-1).seq;
        const lines = appLog(profile).length;
        app = await launch({ profile, env, signIn: false });
        await firstRound(profile, lines);
        const local = await until('the record has its Graph id', async () => {
          const ids = await run(app, kind.local);
          return ids.every(Boolean) && ids.length ? ids : null;
        }, 30000);
        const after = graphOnly(await fake.log(since));
        const look = after.findIndex((e) => kind.lookup(e, ctx));
        const posts = after.map((e, i) => [e, i]).filter(([e]) => e.method === 'POST' && pathOf(e) === post);
        assert.ok(look >= 0, 'the entry in doubt looks first');
        assert.equal(posts.length, outcome.took ? 0 : 1, `sent ${posts.length} times after the restart`);
        if (posts.length) assert.ok(posts[0][1] > look, 'the look comes before the one POST');
        const remote = await run(app, kind.remote, ctx);
        assert.equal(remote.length, 1, `Microsoft 365 holds it once: ${JSON.stringify(remote)}`);
        assert.deepEqual(local, remote, 'the one local record is the one in Microsoft 365');
      } finally {
        await app?.close();
        keyring.stop();
        fake.stop();
      }
    });
  }
}
