import { describe, expect, it } from 'vitest';
import { withSyncFake, type FakeGraph } from './testing/fakeGraph';
import { registerSyncMessages } from './messages';
import { readProjectsDrive } from './projectReaders';
import { graphGet } from './util';

registerSyncMessages();

const ADDRESS = 'anna@contoso.example';

let g: FakeGraph;
withSyncFake(ADDRESS, (fake) => (g = fake));
const put = (path: string, content: unknown) => g.fake.control({ putFile: { user: ADDRESS, path, content } });

describe('the project storage reader', () => {
  it('reads project folders, their documents, and skips a document whose eTag the state has', async () => {
    await put('Projekte/Neubau Nord/.drovanta/projekt.json', { format: 1, id: 'p1' });
    await put('Projekte/Neubau Nord/.drovanta/projekt-team.json', { format: 1, cards: [] });
    await put('Projekte/Altbau/Notiz.txt', 'x');
    const storage = { kind: 'onedrive', path: 'Projekte' };
    const read = await readProjectsDrive(g.http, storage, {});
    expect(read.folders.map((f) => f.name).sort()).toEqual(['Altbau', 'Neubau Nord']);
    const nord = read.folders.find((f) => f.name === 'Neubau Nord')!;
    expect(Object.keys(read.metas)).toEqual([nord.id]);
    expect(read.metas[nord.id].json).toEqual({ format: 1, id: 'p1' });
    expect(read.team[nord.id].json).toEqual({ format: 1, cards: [] });
    expect(read.links[nord.id]).toEqual({ item: null, json: null });
    const etag = read.metas[nord.id].item!.eTag!;
    const again = await readProjectsDrive(g.http, storage, { known: { docEtag: (id) => (id === read.metas[nord.id].item!.id ? etag : undefined) } });
    expect(again.metas[nord.id]).toMatchObject({ json: null, item: { eTag: etag } });
  });

  it('goes through group folders and names the ones it cannot list', async () => {
    await put('Gruppen/Nord/P1/a.txt', 'x');
    await put('Gruppen/Süd/P2/b.txt', 'x');
    const drive = (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;
    const sued = (await graphGet<{ id: string }>(g.http, `/drives/${drive}/root:/Gruppen/S%C3%BCd?$select=id`)).id;
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/items/${sued}/children`, status: 403, count: null }] });
    const read = await readProjectsDrive(g.http, { kind: 'onedrive', path: 'Gruppen' }, {}, 1);
    expect(read.groups.map((x) => x.name).sort()).toEqual(['Nord', 'Süd']);
    expect(read.folders.map((x) => x.name)).toEqual(['P1']);
    expect(read.unread).toEqual([sued]);
  });

  it('says the storage is unreadable when its folder cannot be listed', async () => {
    const drive = (await graphGet<{ id: string }>(g.http, '/me/drive?$select=id')).id;
    const folder = (await graphGet<{ id: string }>(g.http, `/drives/${drive}/root:/Projekte?$select=id`)).id;
    await g.fake.control({ faults: [{ method: 'GET', path: `/v1.0/drives/${drive}/items/${folder}/children`, status: 403, count: null }] });
    await expect(readProjectsDrive(g.http, { kind: 'onedrive', path: 'Projekte' }, {})).rejects.toMatchObject({ status: 503, code: 'unreadable' });
  });

  it('downloads the shared project mails the state does not know, at most 60 a pull', async () => {
    const files = Array.from({ length: 62 }, (_, i) => `m${i}.eml`);
    await put('Projekte/Neubau Nord/.drovanta/projekt.json', { format: 1 });
    await put('Projekte/Neubau Nord/.drovanta/mails/index.json', { format: 1, mails: files.map((file) => ({ file })) });
    await Promise.all(files.map((file, i) => put(`Projekte/Neubau Nord/.drovanta/mails/${file}`, `Subject: Mail ${i}\r\nFrom: ben@contoso.example\r\n\r\nText ${i}`)));
    const read = await readProjectsDrive(g.http, { kind: 'onedrive', path: 'Projekte' }, { known: { sharedMail: (_f: string, file: string) => file === 'm0.eml' } } as never);
    const emls = Object.values(read.mails).flatMap((m) => m.emls) as { file: string; mime: { subject?: string } }[];
    expect(emls).toHaveLength(60);
    expect(emls[0].file).toBe('m1.eml');
    expect(JSON.stringify(emls[0].mime)).toContain('Mail 1');
  });
});
