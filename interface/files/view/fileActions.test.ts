import { describe, expect, it } from 'vitest';
import type { AppState, FileNode } from '../../state/core/records';
import { baseTree } from '../../state/domain/shared/testTree';
import { compressName, compressTarget, linkText, pathsText } from './fileActions';
import { zipNameFor } from './filesZip';
import { registerFilesViewMessages } from './messages';
import { registerMessages } from '../../shell/lang';
import { DOMAIN_TABLES } from '../../state/domain/shared/domainMessages';

registerFilesViewMessages();
registerMessages(DOMAIN_TABLES.de, DOMAIN_TABLES.en);

const file = (id: string, name: string, parentId: string | null = 'angebote', kind: 'file' | 'folder' = 'file'): FileNode => ({ id, rootId: 'root:p1', parentId, name, kind });

function tree(extra: FileNode[] = []): AppState {
  const s = baseTree();
  s.fileRoots = [{ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau Halle' }, { id: 'root:company', kind: 'company', label: 'Firma' }];
  s.files = [file('angebote', 'Angebote', null, 'folder'), file('a', 'Angebot A.pdf'), file('b', 'Angebot B.pdf'), file('plaene', 'Pläne', 'angebote', 'folder'), ...extra];
  return s;
}

describe('compressing to ZIP', () => {
  const cases: [string, string[], FileNode[], string][] = [
    ['two files are named after their folder', ['a', 'b'], [], 'Angebote.zip'],
    ['a taken name gets a number', ['a', 'b'], [file('z', 'Angebote.zip')], 'Angebote (2).zip'],
    ['a single file keeps its stem', ['a'], [], 'Angebot A.zip'],
    ['a single folder keeps its name', ['plaene'], [], 'Pläne.zip'],
  ];
  it.each(cases)('%s', (_what, ids, extra, name) => {
    const s = tree(extra);
    const nodes = ids.map((id) => s.files.find((f) => f.id === id)!);
    expect(compressName(s, compressTarget(nodes, null), nodes)).toBe(name);
  });

  it('puts the ZIP in the shown folder only when every item lies there', () => {
    const s = tree([file('top', 'Oben.txt', null)]);
    const [a, top] = [s.files.find((f) => f.id === 'a')!, s.files.find((f) => f.id === 'top')!];
    const shown = { rootId: 'root:p1', parentId: 'angebote' };
    expect(compressTarget([a], shown)).toEqual(shown);
    expect(compressTarget([top, a], shown)).toEqual({ rootId: 'root:p1', parentId: null });
    expect(compressName(s, { rootId: 'root:p1', parentId: null }, [top, a])).toBe('Archiv.zip');
  });

  it.each([
    ['an item without a name', [{ name: undefined, folder: false }], undefined],
    ['a folder without a name', [{ name: undefined, folder: true }], undefined],
    ['several items without a fallback', [{ name: 'a', folder: false }, { name: 'b', folder: false }], undefined],
    ['a blank fallback', [], '  '],
    ['a dot file, whose stem is its name', [{ name: '.env', folder: false }], undefined],
  ])('names %s never "undefined.zip"', (_what, items, fallback) => {
    const name = zipNameFor(tree([]), 'root:p1', null, items, fallback);
    expect(name).not.toMatch(/undefined|^\.zip$/);
    expect(name).toMatch(/^(Archiv|\.env)\.zip$/);
  });
});

describe('copy link and copy path', () => {
  it('links a project file by its place and encoded id, a pseudo item without one', () => {
    const s = tree([{ id: 'f 1/ä', rootId: 'root:p1', parentId: null, name: 'x', kind: 'file' }]);
    const page = { origin: 'https://app.example', pathname: '/index.html' };
    expect(linkText(s, s.files.find((f) => f.id === 'f 1/ä')!, page)).toBe('https://app.example/index.html#/project/p1/files?item=f%201%2F%C3%A4');
    expect(linkText(s, { id: '@root:company', rootId: 'root:company', parentId: null, name: 'Firma', kind: 'folder' }, page)).toBe('https://app.example/index.html#/company/files?item=');
  });

  it('gives the display path without a local folder on this device', () => {
    const s = tree();
    expect(pathsText(s, [s.files.find((f) => f.id === 'a')!, s.files.find((f) => f.id === 'plaene')!]).split('\n')).toEqual([
      expect.stringMatching(/Angebote.Angebot A\.pdf$/),
      expect.stringMatching(/Angebote.Pläne$/),
    ]);
  });
});
