import { describe, expect, it } from 'vitest';
import { strFromU8, unzipSync } from 'fflate';
import type { AppState } from '../../state/core/records';
import { produceDraft } from '../../state/core/patches';
import { baseTree, project } from '../../state/domain/shared/testTree';
import { buildDocx } from '../../content/docx';
import { createFromTemplate, listTemplateFolders } from './fromTemplate';
import { docxText } from './docxFill';
import { registerFilesViewMessages } from './messages';

registerFilesViewMessages();

describe('a Word document from a template', () => {
  it('fills the placeholders of word/document.xml and names the file from the template', async () => {
    let state: AppState = baseTree();
    state.projects = [project('p1', 'Neubau Halle', { number: '26-001' } as never)];
    state.fileRoots = [{ id: 'root:company', kind: 'company', label: 'Firma' }, { id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau Halle' }];
    const template = buildDocx([{ runs: ['Projekt: f{Projekt', '.Name} (f{project.number})'] }, 'Offen: f{Unbekannt}']);
    state.files = [{ id: 'tpl', rootId: 'root:company', parentId: null, name: 'Anschreiben f{project.number}.dotx', kind: 'file', content: { type: 'blob', key: 'k-tpl' } }];
    const blobs = new Map<string, Uint8Array>([['k-tpl', template]]);
    const labels: string[] = [];
    const result = await createFromTemplate(
      { templateId: 'tpl', projectId: 'p1', target: { rootId: 'root:p1', parentId: null } },
      {
        state: () => state,
        mutate: (label, recipe) => {
          labels.push(label);
          state = produceDraft(state, recipe).next;
        },
        bytesOf: async (n) => blobs.get((n.content as { key: string }).key) ?? null,
        putBlob: async (blob) => {
          blobs.set('k-new', new Uint8Array(await blob.arrayBuffer()));
          return 'k-new';
        },
      },
    );
    const made = state.files.find((f) => f.id === result.fileId)!;
    expect(made).toMatchObject({ rootId: 'root:p1', name: 'Anschreiben 26-001.docx', content: { type: 'blob', key: 'k-new' } });
    expect(result.missing).toEqual(['Unbekannt']);
    const xml = strFromU8(unzipSync(blobs.get('k-new')!)['word/document.xml']);
    expect(xml).toContain('<w:t xml:space="preserve">Projekt: Neubau Halle</w:t>');
    expect(docxText(blobs.get('k-new')!)).toBe('Projekt: Neubau Halle (26-001)\nOffen: f{Unbekannt}');
    expect(labels).toHaveLength(1);
  });

  it('asks the mirror to list the template folders level by level, each once, the folders it listed already left alone', () => {
    const state: AppState = baseTree();
    state.projects = [project('p1', 'Neubau Halle')];
    state.setup = { ...state.setup, docTemplatesFolder: 'Vorlagen' } as AppState['setup'];
    const folder = (id: string, parentId: string | null, name: string, extra = {}) => ({ id, rootId: 'root:company', parentId, name, kind: 'folder' as const, ...extra });
    state.files = [
      folder('v', null, 'Vorlagen'),
      folder('briefe', 'v', 'Briefe'),
      folder('alt', 'v', 'Alt', { trashedAt: '2026-01-01T00:00:00Z' }),
      folder('intern', 'briefe', 'Intern'),
      folder('sonst', null, 'Sonstiges'),
    ];
    const rounds: string[][] = [];
    const listed = new Set<string>();
    const askedBefore = new Set<string>();
    // "intern" cannot be listed (a big folder, say): it is asked for once, not on every round.
    const round = () => {
      const asked: string[] = [];
      listTemplateFolders(state, 'p1', { isListed: (_r, id) => listed.has(id ?? ''), ensure: (_r, id) => asked.push(id ?? '') }, askedBefore);
      asked.filter((id) => id !== 'intern').forEach((id) => listed.add(id));
      rounds.push(asked);
    };
    round();
    round();
    round();
    round();
    expect(rounds).toEqual([['v'], ['briefe'], ['intern'], []]);
  });
});
