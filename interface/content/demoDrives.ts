// The drive list of the plain browser in demo mode: a system drive, a data
// drive and a USB stick with sample content, so the drives of the files view
// can be tried without a host. Tests unplug and plug the stick through
// `__drovantaDrives` on the page.
import type { AppState, FileContent, FileNode } from '../state/core/records';
import type { Recipe } from '../state/core/storeCore';
import type { DrivesMembers } from '../state/platform/platform';
import type { Drive } from '../state/domain/files/drivesModel';
import { driveRootId } from '../state/domain/files/drivesModel';

const GiB = 1024 ** 3;

export interface DemoDriveDeps {
  /** Answers only in demo mode without host file access (asked with the state's mode). */
  active(mode: string): boolean;
  lang(): 'de' | 'en';
  /** The page's store; asked only once the drives are listed, after the start. */
  store(): Promise<{ getMode(): string; applyExternal(recipe: Recipe): void }>;
}

function drives(lang: 'de' | 'en'): Drive[] {
  return [
    { path: 'C:\\', letter: 'C', kind: 'fixed', system: true, volume: 'DEMO0C01', fs: 'NTFS', total: 476 * GiB, free: 182 * GiB },
    { path: 'D:\\', letter: 'D', label: lang === 'en' ? 'Data' : 'Daten', kind: 'fixed', volume: 'DEMO0D02', fs: 'NTFS', total: 931 * GiB, free: 640 * GiB },
    { path: 'E:\\', letter: 'E', label: lang === 'en' ? 'FIELD' : 'AUSSENDIENST', kind: 'removable', volume: 'DEMO0E03', fs: 'exFAT', total: 29.8 * GiB, free: 21.3 * GiB },
  ];
}

const gen = (preview: string, seed: number, title: string): FileContent => ({ type: 'generated', preview, seed, title });

// Drawings and survey files belong to the surveying office's set; the other
// sets' companies keep a plan as a PDF on the data drive instead.
function samples(lang: 'de' | 'en', surveying: boolean): Record<string, { folder: string; files: [string, FileContent][] }[]> {
  const en = lang === 'en';
  return {
    DEMO0C01: [
      { folder: en ? 'Program Files' : 'Programme', files: [] },
      { folder: en ? 'Users' : 'Benutzer', files: [] },
      { folder: 'Windows', files: [] },
    ],
    DEMO0D02: [
      {
        folder: en ? 'Archive' : 'Archiv',
        files: [
          [en ? 'Site plan 2019.pdf' : 'Lageplan 2019.pdf', gen('plan', 11, en ? 'Site plan' : 'Lageplan')],
          [en ? 'Survey 2018.xlsx' : 'Messung 2018.xlsx', gen('sheet', 12, en ? 'Survey' : 'Messung')],
          surveying
            ? [en ? 'Floor plan.dwg' : 'Grundriss.dwg', gen('cad', 13, en ? 'Floor plan' : 'Grundriss')]
            : [en ? 'Floor plan.pdf' : 'Grundriss.pdf', gen('plan', 13, en ? 'Floor plan' : 'Grundriss')],
        ],
      },
    ],
    DEMO0E03: [
      {
        folder: en ? 'Documents' : 'Unterlagen',
        files: [
          [en ? 'Site report.docx' : 'Ortstermin.docx', gen('doc', 21, en ? 'Site report' : 'Ortstermin')],
          [en ? 'Points.csv' : 'Punkte.csv', gen('sheet', 22, en ? 'Points' : 'Punkte')],
          [en ? 'Boundary.pdf' : 'Grenzniederschrift.pdf', gen('pdf', 23, en ? 'Boundary' : 'Grenzniederschrift')],
        ],
      },
      {
        folder: en ? 'Photos' : 'Fotos',
        files: [1, 2, 3, 4].map((n) => [`IMG_04${n}.jpg`, gen('photo', 30 + n, `IMG_04${n}`)] as [string, FileContent]),
      },
    ],
  };
}

/** Fills demo drive roots that have no nodes yet with their sample folders and files. */
export function fillDemoDrives(draft: AppState, lang: 'de' | 'en', now = Date.now()): boolean {
  let changed = false;
  // The surveying office is the set without a flavour of its own.
  const table = samples(lang, !draft.demoFlavor);
  for (const [volume, folders] of Object.entries(table)) {
    const rootId = driveRootId(volume);
    if (!draft.fileRoots.some((r) => r.id === rootId)) continue;
    if (draft.files.some((f) => f.rootId === rootId)) continue;
    folders.forEach((f, i) => {
      const at = new Date(now - (3 + i) * 86_400_000).toISOString();
      const folderId = `f-${rootId}-${i}`;
      draft.files.push({ id: folderId, rootId, parentId: null, name: f.folder, kind: 'folder', createdAt: at, modifiedAt: at, modifiedBy: draft.me });
      f.files.forEach(([name, content], j) => {
        const node: FileNode = { id: `${folderId}-${j}`, rootId, parentId: folderId, name, kind: 'file', size: 180_000 + 37_000 * j, content, createdAt: at, modifiedAt: at, modifiedBy: draft.me };
        draft.files.push(node);
      });
    });
    changed = true;
  }
  return changed;
}

/** Sample files of a My files folder added on demo data (no disk behind it), dated some days back. */
export function fillMyFilesSamples(draft: AppState, rootId: string, preset: string, lang: 'de' | 'en', now = Date.now()): void {
  const en = lang === 'en';
  const table: Record<string, [string, FileContent][]> = {
    downloads: [
      [en ? 'Quote survey.pdf' : 'Angebot Vermessung.pdf', gen('pdf', 41, en ? 'Quote' : 'Angebot')],
      [en ? 'Cadastral extract.pdf' : 'Katasterauszug.pdf', gen('plan', 42, en ? 'Cadastral extract' : 'Katasterauszug')],
      ['IMG_0815.jpg', gen('photo', 43, 'IMG_0815')],
    ],
    desktop: [[en ? 'To do.txt' : 'Erledigen.txt', { type: 'text', text: en ? 'Call the land registry\n' : 'Grundbuchamt anrufen\n' }]],
    documents: [
      [en ? 'Letter template.docx' : 'Briefvorlage.docx', gen('doc', 51, en ? 'Letter' : 'Brief')],
      [en ? 'Hours 2026.xlsx' : 'Stunden 2026.xlsx', gen('sheet', 52, en ? 'Hours' : 'Stunden')],
    ],
    pictures: [1, 2, 3].map((n) => [`IMG_02${n}.jpg`, gen('photo', 60 + n, `IMG_02${n}`)] as [string, FileContent]),
  };
  (table[preset] ?? []).forEach(([name, content], j) => {
    const at = new Date(now - (1 + 2 * j) * 86_400_000).toISOString();
    const size = content.type === 'text' ? content.text.length : 120_000 + 41_000 * j;
    draft.files.push({ id: `${rootId}-s${j}`, rootId, parentId: null, name, kind: 'file', size, content, createdAt: at, modifiedAt: at, modifiedBy: draft.me });
  });
}

export function demoDrives(deps: DemoDriveDeps): DrivesMembers {
  const unplugged = new Set<string>();
  const listeners = new Set<(payload: unknown) => void>();
  const current = async () => {
    const store = await deps.store();
    return deps.active(store.getMode()) ? drives(deps.lang()).filter((d) => !unplugged.has(d.volume)) : [];
  };
  const tell = () => {
    void current().then((list) => {
      for (const l of [...listeners]) l(list);
    });
  };
  if (typeof window !== 'undefined') {
    (window as unknown as { __drovantaDrives?: unknown }).__drovantaDrives = {
      unplug: (volume = 'DEMO0E03') => {
        unplugged.add(volume);
        tell();
      },
      plug: (volume = 'DEMO0E03') => {
        unplugged.delete(volume);
        tell();
      },
    };
  }
  return {
    async list() {
      const list = await current();
      if (list.length)
        // After the drives store has applied the list, the new roots get their sample content.
        setTimeout(() => {
          void deps.store().then((s) => s.applyExternal((d) => (fillDemoDrives(d, deps.lang()) ? undefined : false)));
        }, 0);
      return list;
    },
    onChange(callback) {
      listeners.add(callback);
      return () => listeners.delete(callback);
    },
    async eject(path) {
      const d = drives(deps.lang()).find((x) => x.path === path);
      if (d) unplugged.add(d.volume);
      tell();
      return null;
    },
  };
}
