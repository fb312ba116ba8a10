// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createStore } from '../../state/core/storeCore';
import type { SeedSource } from '../../state/core/seeds';
import type { AppState, FileNode, MailAttachment } from '../../state/core/records';
import { baseTree, project } from '../../state/domain/shared/testTree';
import { createFile, createFolder, projectRootId } from '../../state/domain/files/fileTree';
import { bindKitStore } from '../../kit/storeLink';
import { attachmentIconKind, fileToAttachment, filesToAttachments, nodesToAttachments, pickerItems } from './attachments';
import { DraftAttachments } from './DraftAttachments';

const blobs = new Map<string, Blob>();
// A file whose name begins "voll" meets a blob store that is full.
vi.mock('../blobs', () => ({
  putBlob: async (b: Blob) => {
    if (b instanceof File && b.name.startsWith('voll')) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    const key = `blob-${blobs.size + 1}`;
    blobs.set(key, b);
    return key;
  },
}));

const noSeeds: SeedSource = { variant: null, seedReady: () => false, variantSeed: () => null, standardSeed: () => { throw new Error('no seed'); }, loadStandardSeed: () => Promise.reject(new Error('no seed')) };
let store: ReturnType<typeof createStore>;

function tree(): AppState {
  const s = baseTree();
  s.projects = [project('p1', 'Halle', { number: '24-001' })];
  s.fileRoots.push({ id: projectRootId('p1'), kind: 'project', projectId: 'p1', label: 'Halle' });
  const plans = createFolder(s, projectRootId('p1'), null, 'Pläne');
  createFile(s, { rootId: projectRootId('p1'), parentId: plans, name: 'Grundriss 10.pdf', content: { type: 'text', text: 'x' } });
  createFile(s, { rootId: projectRootId('p1'), parentId: plans, name: 'Grundriss 9.pdf', content: { type: 'text', text: 'y' } });
  createFile(s, { rootId: projectRootId('p1'), parentId: null, name: 'Angebot.docx', content: { type: 'text', text: 'z' } });
  return s;
}

beforeEach(() => {
  blobs.clear();
  store = createStore({ platform: () => null, stored: { snapshot: null, journal: null }, seeds: () => noSeeds, web: false, secondary: false });
  store.startReal(tree());
  bindKitStore(store);
});
afterEach(() => cleanup());

describe('attachments from files', () => {
  it('a file of the computer keeps its bytes in the blob store', async () => {
    const a = await fileToAttachment(new File(['%PDF'], 'Plan.pdf', { type: 'application/pdf' }));
    expect(a).toMatchObject({ name: 'Plan.pdf', mime: 'application/pdf', size: 4, content: { type: 'blob' } });
    expect(blobs.has((a.content as { key: string }).key)).toBe(true);
  });

  it('picked files over the limit or refused by the blob store are left out with a toast naming them; the others are attached', async () => {
    const toasts: string[] = [];
    const files = [
      new File(['%PDF-1'], 'Plan.pdf', { type: 'application/pdf' }),
      new File(['x'.repeat(11)], 'Modell.ifc'),
      new File(['abc'], 'voll.txt', { type: 'text/plain' }),
      new File(['0123456789'], 'Grenze.txt'),
    ];
    const out = await filesToAttachments(files, { toast: (x) => void toasts.push(x), limit: { bytes: 10, text: (name) => `zu groß: ${name}` } });
    expect(out.map((a) => [a.name, a.size])).toEqual([['Plan.pdf', 6], ['Grenze.txt', 10]]);
    expect(out.every((a) => blobs.has((a.content as { key: string }).key))).toBe(true);
    expect(toasts).toEqual(['zu groß: Modell.ifc', '„voll.txt“ ließ sich hier nicht speichern und wurde nicht angehängt: The quota has been exceeded.']);
  });

  it('an online-only file that cannot be fetched is left out, the others are attached', async () => {
    const toasts: string[] = [];
    const nodes = [
      { id: 'a', name: 'a.pdf', kind: 'file', size: 3, content: { type: 'text', text: 'abc' } },
      { id: 'b', name: 'b.pdf', kind: 'file', size: 3, cloud: {}, content: { type: 'blob', key: 'k' } },
    ] as unknown as FileNode[];
    const out = await nodesToAttachments(nodes, { download: async () => null, toast: (x) => void toasts.push(x) });
    expect(out.map((x) => x.name)).toEqual(['a.pdf']);
    expect(toasts).toEqual(['„b.pdf“ wird heruntergeladen …', '„b.pdf“ konnte nicht heruntergeladen werden']);
  });

  it('the picker lists folders first in numeric order, and search finds files in every folder', () => {
    const s = store.getState();
    expect(pickerItems(s, 'p1', null, '').map((n) => n.name)).toEqual(['Pläne', 'Angebot.docx']);
    expect(pickerItems(s, 'p1', null, 'grundriss').map((n) => n.name)).toEqual(['Grundriss 9.pdf', 'Grundriss 10.pdf']);
  });

  it.each([
    ['foto.JPG', '', 'image'],
    ['x', 'image/png', 'image'],
    ['liste.csv', '', 'sheet'],
    ['a', 'application/vnd.oasis.opendocument.spreadsheet', 'sheet'],
    ['notiz.md', '', 'document'],
    ['archiv.zip', 'application/zip', 'file'],
  ])('%s (%s) shows the %s icon', (name, mime, kind) => expect(attachmentIconKind(name, mime)).toBe(kind));
});

describe('a draft attaching a project file', () => {
  it('browses into a folder, chooses a file and hands it back as an attachment', async () => {
    const changes: MailAttachment[][] = [];
    render(<DraftAttachments attachments={[]} projectId="p1" onChange={(next) => void changes.push(next)} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: /Projektdatei anhängen/ }));
    const attach = screen.getByRole('button', { name: 'Anhängen' });
    expect((attach as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Pläne' }));
    await user.click(screen.getByRole('checkbox', { name: /Grundriss 9/ }));
    expect(screen.getByText('1 ausgewählt')).toBeTruthy();
    await user.click(attach);
    await vi.waitFor(() => expect(changes).toHaveLength(1));
    expect(changes[0].map((a) => [a.name, a.content])).toEqual([['Grundriss 9.pdf', { type: 'text', text: 'y' }]]);
    expect(screen.queryByRole('button', { name: 'Anhängen' })).toBeNull();
  });
});
