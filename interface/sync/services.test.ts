import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { registerNoticeTexts } from '../shell/notices/hinweisMelden';
import { registerKitMessages } from '../kit/messages';
import { getHinweise, resetHinweise } from '../shell/notices/notices';
import { recentLog } from '../shell/applog';
import { emptyState } from '../state/core/records';
import { bucket, project, task } from '../state/domain/shared/testTree';
import { accountKey, directoryRoleNames, dropParked, limitedAreas, parkedFor, parkQueue, sameAccount, scopeAreas } from './account';
import { reportAttachmentNotice } from './anhangHinweis';
import { duplicateBuckets, mergeDuplicateBuckets, wasMergedBucket } from './bucketDups';
import type { GraphAnswer, GraphHttp, GraphRequest } from './http';
import { createGraphKv } from './kv';
import { registerSyncMessages } from './messages';
import { getSchedule } from './schedule';
import { kql, searchDrives, summarySpot } from './search';
import { anonym, grund, listLines, logOpResult, pfadMuster, schluessel } from './teamlog';

registerSyncMessages();
registerNoticeTexts();
registerKitMessages();
beforeEach(() => resetHinweise());
afterEach(() => vi.useRealTimers());

function fakeHttp(answer: (req: GraphRequest) => GraphAnswer) {
  const sent: GraphRequest[] = [];
  const http: GraphHttp = {
    baseUrl: 'https://graph.example/v1.0',
    request: async (req) => {
      sent.push(req);
      return answer(req);
    },
    uploadChunk: async () => ({ status: 500, headers: {}, body: null }),
  };
  return { http, sent };
}

describe('drive search', () => {
  it('quotes KQL and limits it to library paths', () => {
    expect(kql('Plan "A" (neu)\\')).toBe('Plan  A   neu');
    expect(kql('Plan', ['https://c.example/sites/a', 'https://c.example/sites/"b"'])).toBe(
      'Plan (path:"https://c.example/sites/a" OR path:"https://c.example/sites/b")',
    );
  });

  it('cuts a summary into plain and highlighted parts', () => {
    expect(summarySpot('Der <c0>Plan</c0> für &amp; <c0>Nord</c0><ddd/>')).toEqual({ parts: ['Der ', 'Plan', ' für & ', 'Nord', '…'] });
    expect(summarySpot('  ')).toBeUndefined();
  });

  it('searches with Microsoft Search, and a personal account with the drive search', async () => {
    const { http, sent } = fakeHttp((req) =>
      req.method === 'POST'
        ? { status: 200, headers: {}, body: { value: [{ hitsContainers: [{ total: 7, moreResultsAvailable: true, hits: [
          { summary: '<c0>Plan</c0>', resource: { id: 'i1', name: 'Plan.pdf', webUrl: 'https://c/Plan.pdf', size: 3, parentReference: { driveId: 'd1' } } },
          { resource: { id: 'i2', name: 'kein Link' } },
        ] }] }] } }
        : { status: 200, headers: {}, body: { value: [{ id: 'f', name: 'Ordner', webUrl: 'u', folder: {} }, { id: 'i3', name: "Anna's Plan", webUrl: 'w' }] } },
    );
    const found = await searchDrives(http, 'Plan', ['https://c/sites/x'], { size: 10 });
    expect(found).toEqual({ total: 7, more: true, hits: [{ driveId: 'd1', itemId: 'i1', name: 'Plan.pdf', webUrl: 'https://c/Plan.pdf', modified: '', size: 3, spots: [{ parts: ['', 'Plan', ''] }] }] });
    expect(sent[0].body).toMatchObject({ requests: [{ entityTypes: ['driveItem'], query: { queryString: 'Plan (path:"https://c/sites/x")' }, from: 0, size: 10 }] });
    const personal = await searchDrives(http, "Anna's", [], { personal: true });
    expect(sent[1].path).toBe("/me/drive/root/search(q='Anna''s')?$top=25&$select=id,name,webUrl,lastModifiedDateTime,size,folder,parentReference");
    expect(personal.hits.map((h) => h.name)).toEqual(["Anna's Plan"]);
  });
});

describe('free/busy', () => {
  it('asks in groups of 20 and turns the schedule items into busy periods', async () => {
    const { http, sent } = fakeHttp((req) => {
      const { schedules } = req.body as { schedules: string[] };
      return {
        status: 200,
        headers: {},
        body: { value: schedules.filter((s) => s !== 'gone@x').map((s) => s === 'err@x'
          ? { scheduleId: s, error: { responseCode: 'ErrorMailRecipientNotFound' } }
          : { scheduleId: s.toUpperCase(), scheduleItems: [
            { status: 'tentative', start: { dateTime: '2025-03-03T11:00:00', timeZone: 'UTC' }, end: { dateTime: '2025-03-03T12:00:00', timeZone: 'UTC' } },
            { status: 'free', start: { dateTime: '2025-03-03T08:00:00' }, end: { dateTime: '2025-03-03T09:00:00' } },
            { status: 'workingElsewhere', start: { dateTime: '2025-03-03T09:00:00' }, end: { dateTime: '2025-03-03T10:00:00' } },
          ] }) },
      };
    });
    const addresses = [...Array.from({ length: 43 }, (_, i) => `p${i}@x`), 'err@x', 'gone@x'];
    const out = await getSchedule(http, addresses, '2025-03-03T00:00:00Z', '2025-03-04T00:00:00Z');
    expect(sent.map((r) => (r.body as { schedules: string[] }).schedules.length)).toEqual([20, 20, 5]);
    expect(sent[0]).toMatchObject({ path: '/me/calendar/getSchedule', headers: { prefer: 'outlook.timezone="UTC"' }, body: { availabilityViewInterval: 30, startTime: { dateTime: '2025-03-03T00:00:00.000', timeZone: 'UTC' } } });
    expect(out[0]).toEqual({ email: 'p0@x', busy: [
      { start: Date.parse('2025-03-03T09:00:00Z'), end: Date.parse('2025-03-03T10:00:00Z'), showAs: 'elsewhere' },
      { start: Date.parse('2025-03-03T11:00:00Z'), end: Date.parse('2025-03-03T12:00:00Z'), showAs: 'tentative' },
    ] });
    expect(out.slice(-2)).toEqual([{ email: 'err@x', error: 'ErrorMailRecipientNotFound' }, { email: 'gone@x', error: 'missing' }]);
  });
});

describe('duplicate buckets', () => {
  it('merges buckets whose names differ in case and spacing into the first by order', () => {
    const s = emptyState();
    s.projects.push(project('p', 'Neubau'));
    s.buckets.push(
      bucket('b1', 'p', 'Offen', 'open', 0, { isDefault: true }),
      bucket('b2', 'p', 'In Arbeit', 'active', 1, { unconfirmed: true }),
      bucket('b3', 'p', '  in   arbeit ', 'active', 2, { icon: 'hammer', graph: { id: 'g3' } }),
      bucket('b4', 'p', 'Erledigt', 'done', 3, { countsDone: true }),
    );
    s.tasks.push(task('t1', 'p', 'b3', 0), task('t2', 'p', 'b3', 1, { deleted: true }), task('t3', 'p', 'b2', 0));
    expect(duplicateBuckets(s, 'p').map((g) => [g.keep.id, g.extra.map((b) => b.id), g.tasks])).toEqual([['b2', ['b3'], 1]]);
    expect(mergeDuplicateBuckets(s, 'p')).toEqual({ moved: 1, removed: 1, kept: 0 });
    expect(s.buckets.map((b) => [b.id, b.name, b.order, b.icon, b.unconfirmed])).toEqual([
      ['b1', 'Offen', 0, undefined, undefined],
      ['b2', 'In Arbeit', 1, 'hammer', undefined],
      ['b4', 'Erledigt', 2, undefined, undefined],
    ]);
    expect(s.tasks.map((t) => t.bucketId)).toEqual(['b2', 'b2', 'b2']);
    expect([wasMergedBucket('g3'), wasMergedBucket('b3'), wasMergedBucket('b2')]).toEqual([true, true, false]);
  });
});

describe('accounts', () => {
  it('keys, compares and parks accounts', () => {
    expect(accountKey({ tenantId: 'T', userId: 'U', email: 'a@x' })).toBe('t:u');
    expect(accountKey({ email: 'Anna@Contoso.example' })).toBe('mail:anna@contoso.example');
    expect(sameAccount({ tenantId: 't', userId: 'U', email: 'a' }, { tenantId: 'T', userId: 'u', email: 'b' })).toBe(true);
    expect(sameAccount({ tenantId: 't1', userId: 'u' }, { tenantId: 't2', userId: 'u' })).toBe(false);
    expect(sameAccount({ email: 'A@x' }, { userId: 'u', email: 'a@X' })).toBe(true);
    const kv = createGraphKv(null);
    kv.set('queue:parked:1', [{ id: 'op' }]);
    parkQueue(kv, [{ account: 't:u', key: 'queue:parked:1' }, { account: 'mail:a@x', key: 'queue:parked:2' }]);
    const mine = parkedFor(kv, { tenantId: 't', userId: 'u', email: 'a@x' });
    expect(mine.map((e) => e.key)).toEqual(['queue:parked:1', 'queue:parked:2']);
    dropParked(kv, mine.slice(0, 1));
    expect([kv.get('queue:parked:1'), kv.get<unknown[]>('queue:parked')?.length]).toEqual([null, 1]);
  });

  it('names roles and areas', () => {
    expect(directoryRoleNames(['62E90394-69F5-4237-9190-012177145E10', 'unknown', '62e90394-69f5-4237-9190-012177145e10'])).toEqual(['global-admin']);
    expect(directoryRoleNames(undefined)).toBeUndefined();
    expect(limitedAreas(['todo', 'files:abc', 'mail', 'planner', 'other'])).toEqual(['Aufgaben', 'Dateien', 'Mail']);
    expect(scopeAreas(['Mail.Read', 'Calendars.ReadWrite', 'Team.ReadBasic.All', 'Sites.Read.All', 'User.Read', 'Mail.Send'])).toEqual(['Mail', 'Kalender', 'Teams', 'Dateien', 'Weitere']);
  });
});

describe('log texts', () => {
  it('reduce an error to a message key, an HTTP summary, an anonymised error line or a hash', () => {
    expect(grund(new Error('Wartet auf Aufnahme ins Firmenteam'))).toBe('team.sync.waitMember');
    expect(grund('Nicht übertragen: GET /a: 404 Gone')).toBe(`sync.notSynced (HTTP 404 Gone bei GET ${pfadMuster('/a')})`);
    expect(grund('POST /me/mailFolders/AAMk/messages?$top=1: 503 ServiceUnavailable busy')).toMatch(/^HTTP 503 ServiceUnavailable bei POST \/me\/mailFolders\/#[0-9a-f]{6}\/messages$/);
    expect(grund(new TypeError('Failed to fetch „Anna Berg“'))).toMatch(/^TypeError: Failed to fetch „#[0-9a-f]{6}“$/);
    expect(grund('Anna Berg hat es gelöscht\nzweite Zeile')).toMatch(/^Text #[0-9a-f]{6} \(25 Zeichen\)$/);
  });

  it('keep only known words of paths and hash names and keys', () => {
    expect(pfadMuster('/drives/b!x/root:/Projekte/plan.json:/content?$x=1')).toMatch(/^\/drives\/#\w{6}\/root:\/#\w{6}\/plan\.json:\/content$/);
    expect(anonym('Ordner „Neubau Nord“ in root:/Projekte/.drovanta/setup.json und /home/anna/x.txt und /users/anna@c.example/events'))
      .toMatch(/^Ordner „#\w{6}“ in root:\/#\w{6}\/\.drovanta\/setup\.json und \[pfad #\w{6}\] und \/users\/…\/events$/);
    expect(schluessel([])).toBe('–');
    expect(schluessel(['tasks', 'device.abc', 'ä ö', ...Array.from({ length: 30 }, (_, i) => `k${i}`)])).toMatch(/^tasks,device\.#\w{6},#\w{6},k0,.*,k26 \(\+3\)$/);
  });

  it('write long lists in lines of 150 items', () => {
    listLines('info', 'abgleich', 'Ordner', Array.from({ length: 301 }, (_, i) => `f${i}`));
    const lines = recentLog().filter((l) => l.includes('[abgleich] Ordner ('));
    expect(lines.map((l) => l.match(/Ordner \((\d\/\d)\)/)![1])).toEqual(['1/3', '2/3', '3/3']);
  });

  it('sum done pushes every 3 s and log a defer only every 20th time', () => {
    vi.useFakeTimers();
    const op = { kind: 'task.patch', ref: 'task-1', attempts: 0, waits: 0 };
    logOpResult(op, { status: 'done' }, 40);
    logOpResult({ ...op, kind: 'mail.patch' }, { status: 'done' }, 10);
    logOpResult(op, { status: 'done' }, 10);
    vi.advanceTimersByTime(3000);
    expect(recentLog().at(-1)).toMatch(/info \[schreiben\] 3 Änderungen übertragen in 60 ms \(task\.patch 2, mail\.patch 1\)$/);
    const before = recentLog().length;
    logOpResult({ ...op, waits: 2 }, { status: 'defer', reason: 'x' }, 1);
    expect(recentLog().length).toBe(before);
    logOpResult({ ...op, waits: 19 }, { status: 'defer', reason: 'Aufgabe wird noch angelegt' }, 1);
    expect(recentLog().at(-1)).toMatch(/task\.patch #\w{6} → defer nach 1 ms, 20\. Mal: /);
    logOpResult({ ...op, attempts: 2 }, { status: 'retry', error: 'PATCH /x: 503 busy y', unknown: true }, 5);
    expect(recentLog().at(-1)).toMatch(/→ retry nach 5 ms, Versuch 3, Ausgang des letzten Versuchs unklar \(vorher nachsehen, nicht doppelt anlegen\): HTTP 503 busy bei PATCH/);
  });
});

describe('task attachment notices', () => {
  const t1 = task('t1', 'p', 'b', 0, { title: 'Vermessung' });
  it.each([
    ['waiting', { code: 'upload', wait: true }, { was: '„plan.pdf“ wartet auf Planner', wer: 'du', vonSelbst: true, schwere: 'warnung' }],
    ['locked', { code: 'failed', status: 423, text: 'gesperrt' }, { was: '„plan.pdf“ nicht in Planner angehängt', wer: 'kollege', warum: 'gesperrt', detail: 'Aufgaben-Anhang failed HTTP 423' }],
    ['refused share', { code: 'share', status: 403 }, { was: '„plan.pdf“ für Kollegen nicht freigegeben', wer: 'it', schwere: 'warnung', ziel: { art: 'datei', webUrl: 'https://c/plan.pdf' } }],
    ['gone', { code: 'gone' }, { wer: 'du', ziel: { art: 'aufgabe', name: 'Vermessung' }, aktionen: [{ label: 'Anhang entfernen' }] }],
  ])('%s', (_name, error, expected) => {
    reportAttachmentNotice(t1, { id: 'a1', name: 'plan.pdf', url: 'https://c/plan.pdf', error: error as { code: string } }, { backend: 'planner', mutate: () => {} });
    expect(getHinweise()[0]).toMatchObject({ key: 'anhang:t1:a1', bereich: 'aufgaben', ...expected });
  });

  it('sends again and removes through labelled changes', () => {
    const s = emptyState();
    s.tasks.push({ ...t1, attachments: [{ id: 'a1', name: 'plan.pdf', error: { code: 'gone' } }] });
    const labels: string[] = [];
    const mutate = (label: string, change: (d: typeof s) => void) => {
      labels.push(label);
      change(s);
    };
    reportAttachmentNotice(s.tasks[0], s.tasks[0].attachments![0], { backend: 'todo', mutate });
    const notice = getHinweise()[0];
    expect(notice.ziel).toEqual({ art: 'todo', name: 'Vermessung' });
    notice.erneut!();
    expect(s.tasks[0].attachments![0].error).toBeUndefined();
    notice.aktionen![0].run!();
    expect(s.tasks[0].attachments).toBeUndefined();
    expect(labels).toEqual(['Anhang wird erneut übertragen', 'Anlage entfernt']);
    expect(getHinweise()).toHaveLength(0);
  });
});
