import { describe, expect, it } from 'vitest';
import type { AppState, FileNode, FileRoot } from '../../state/core/records';
import { baseTree, project } from '../../state/domain/shared/testTree';
import { locate } from './locate';

function folder(id: string, rootId: string, parentId: string | null, name: string, kind: FileNode['kind'] = 'folder'): FileNode {
  return { id, rootId, parentId, name, kind };
}

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Neubau Halle'), project('p0', 'Neubau Halle', { archived: true } as never)];
  const root: FileRoot = {
    id: 'root:p1',
    kind: 'project',
    projectId: 'p1',
    label: 'Neubau Halle',
    storage: { kind: 'sharepoint', site: 'Projekte', library: 'Projekte', path: 'Neubau Halle', url: 'https://firma.sharepoint.com/sites/Projekte/Projekte' },
    localPaths: { 'dev-1': 'C:\\Users\\anna\\Firma\\Projekte - Neubau Halle' },
  };
  const personal: FileRoot = { id: 'root:personal:me', kind: 'personal', label: 'Meine Dateien', localPaths: { 'dev-1': '/home/anna/Dateien' } };
  s.fileRoots = [root, personal];
  s.files = [
    folder('f-plaene', 'root:p1', null, 'Pläne'),
    folder('f-schnitte', 'root:p1', 'f-plaene', 'Schnitte'),
    folder('n-grund', 'root:p1', 'f-plaene', 'Grundriss.pdf', 'file'),
    folder('f-privat', 'root:personal:me', null, 'Privat'),
  ];
  return s;
}

describe('locating pasted text', () => {
  it.each([
    ['a SharePoint address of a subfolder', 'https://firma.sharepoint.com/sites/Projekte/Projekte/Neubau%20Halle/Pl%C3%A4ne/Schnitte', { kind: 'project', rootId: 'root:p1', folderId: 'f-schnitte', missing: [], via: 'web' }],
    ['an address of the library view with an id', 'https://firma.sharepoint.com/sites/Projekte/Projekte/Forms/AllItems.aspx?id=%2Fsites%2FProjekte%2FProjekte%2FNeubau%20Halle%2FPl%C3%A4ne', { kind: 'project', folderId: 'f-plaene', via: 'web' }],
    ['a Windows path to a file in the synced library', '"C:\\Users\\anna\\Firma\\Projekte - Neubau Halle\\pläne\\GRUNDRISS.pdf"', { kind: 'project', folderId: 'f-plaene', fileId: 'n-grund', missing: [], via: 'local' }],
    ['a misspelled last folder', 'C:\\Users\\anna\\Firma\\Projekte - Neubau Halle\\Pläne\\Schnite', { kind: 'project', folderId: 'f-plaene', missing: ['Schnite'] }],
    ['a Linux path below a personal root', '/home/anna/Dateien/Privat', { kind: 'root', rootId: 'root:personal:me', folderId: 'f-privat', via: 'local' }],
    ['a path as shown, starting with the projects word', 'Zivevuve › Neubau Halle › Pläne', { kind: 'project', folderId: 'f-plaene', via: 'path' }],
    ['a sharing link', 'https://firma.sharepoint.com/:f:/s/Projekte/EabcDEF', { kind: 'shareLink' }],
    ['a folder outside every place', '\\\\server\\share\\Fremd', { kind: 'outside', via: 'local' }],
  ])('%s', (_, text, want) => {
    expect(locate(tree(), text, { projectsWord: 'Zivevuve', currentRootId: null })).toMatchObject(want);
  });

  it('resolves a bare path inside the current root and prefers the live project of a name', () => {
    expect(locate(tree(), 'Privat', { currentRootId: 'root:personal:me' })).toMatchObject({ kind: 'root', folderId: 'f-privat' });
    expect(locate(tree(), 'Neubau Halle/Pläne')).toMatchObject({ kind: 'project', projectId: 'p1' });
    expect(locate(tree(), '   ')).toBeNull();
  });
});
