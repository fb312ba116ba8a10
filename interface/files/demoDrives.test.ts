import { describe, expect, it } from 'vitest';
import { emptyState, type AppState } from '../state/core/records';
import { produceDraft } from '../state/core/patches';
import { applyDrives, type Drive } from '../state/domain/files/drivesModel';
import { demoDrives, fillDemoDrives } from '../content/demoDrives';

const fakeStore = (mode: string) => ({ getMode: () => mode, applyExternal: () => {} });

describe('demo drives', () => {
  it('answer three drives in demo mode, none in real mode; eject unplugs the stick', async () => {
    const d = demoDrives({ active: (m) => m === 'demo', lang: () => 'en', store: async () => fakeStore('demo') });
    const list = (await d.list()) as Drive[];
    expect(list.map((x) => [x.volume, x.label ?? ''])).toEqual([['DEMO0C01', ''], ['DEMO0D02', 'Data'], ['DEMO0E03', 'FIELD']]);
    await d.eject('E:\\');
    expect(((await d.list()) as Drive[]).map((x) => x.volume)).toEqual(['DEMO0C01', 'DEMO0D02']);
    const real = demoDrives({ active: (m) => m === 'demo', lang: () => 'de', store: async () => fakeStore('real') });
    expect(await real.list()).toEqual([]);
  });

  it('fill only empty drive roots with their sample folders', async () => {
    const d = demoDrives({ active: () => true, lang: () => 'de', store: async () => fakeStore('demo') });
    const list = (await d.list()) as Drive[];
    let s: AppState = { ...emptyState(), me: 'u1' };
    s = produceDraft(s, (x) => applyDrives(x, list, 'web', '\\', { now: new Date(), mirror: false })).next;
    s = produceDraft(s, (x) => fillDemoDrives(x, 'de')).next;
    const top = (root: string) => s.files.filter((f) => f.rootId === root && f.parentId === null).map((f) => f.name);
    expect(top('root:drive:DEMO0E03')).toEqual(['Unterlagen', 'Fotos']);
    expect(s.files.filter((f) => f.rootId === 'root:drive:DEMO0E03' && f.kind === 'file').length).toBe(7);
    expect(top('root:drive:DEMO0C01')).toEqual(['Programme', 'Benutzer', 'Windows']);
    expect(produceDraft(s, (x) => fillDemoDrives(x, 'de')).result).toBe(false);
  });

  it('give drawings only to the surveying set', async () => {
    const d = demoDrives({ active: () => true, lang: () => 'en', store: async () => fakeStore('demo') });
    const list = (await d.list()) as Drive[];
    const filled = (flavor?: string) => {
      let s: AppState = { ...emptyState(), me: 'u1', demoFlavor: flavor };
      s = produceDraft(s, (x) => applyDrives(x, list, 'web', '\\', { now: new Date(), mirror: false })).next;
      s = produceDraft(s, (x) => fillDemoDrives(x, 'en')).next;
      return s.files.filter((f) => /\.(dwg|dxf|las)$/i.test(f.name)).map((f) => f.name);
    };
    expect(filled()).toEqual(['Floor plan.dwg']);
    expect(filled('allgemein')).toEqual([]);
  });
});
