import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { emptyState, type AppState, type FileNode } from '../../state/core/records';
import { setBlobStore } from '../../state/domain/files/textCodec';
import { COMPANY_ROOT, personalRootId } from '../../state/domain/files/fileTree';
import { setLanguage, t } from '../../shell/lang';
import { registerKitMessages } from '../../kit/messages';
import { registerApiMessages } from '../messages';
import type { OperationContext } from '../catalog';
import { opByName } from '../operations';
import { callOp, opContext, refusal } from './opTesting';
import { setFileServices } from './fileServices';

const ME = personalRootId('u1');
const blobs = new Map<string, Blob>();

beforeAll(async () => {
  registerKitMessages();
  registerApiMessages();
  await setLanguage('en');
});

beforeEach(() => {
  blobs.clear();
  setBlobStore({ put: async (blob) => `b${blobs.set(`b${blobs.size + 1}`, blob).size}` });
  setFileServices({
    fileBlob: async (node) => {
      const key = node.content?.type === 'blob' ? node.content.key : '';
      const blob = blobs.get(key);
      if (!blob) throw new Error(`no blob ${key}`);
      return blob;
    },
  });
});
afterEach(() => setFileServices({}));

function node(id: string, name: string, extra: Partial<FileNode> = {}): FileNode {
  return { id, rootId: ME, parentId: null, name, kind: 'file', ...extra };
}

function tree(files: FileNode[] = []): AppState {
  return {
    ...emptyState(),
    signedIn: true,
    me: 'u1',
    fileRoots: [
      { id: ME, kind: 'personal', ownerId: 'u1', label: 'Meine Dateien' },
      { id: COMPANY_ROOT, kind: 'company', label: 'Firma' },
    ],
    files,
  };
}

const context = opContext;

const call = callOp;


const bytesOf = async (state: AppState, path: string): Promise<number[]> => {
  const hit = state.files.find((f) => f.name === path && !f.trashedAt)!;
  if (hit.content?.type === 'text') return [...new TextEncoder().encode(hit.content.text)];
  if (hit.content?.type === 'blob') return [...new Uint8Array(await blobs.get(hit.content.key)!.arrayBuffer())];
  return [];
};

describe('folder_create', () => {
  it('finds or creates every folder of a path with backslashes and a blank segment, one change each', async () => {
    const { ctx, labels, state } = context(tree([node('a', 'A', { kind: 'folder' })]));
    const made = (await call(ctx, 'folder_create', { path: 'a\\b/ /c' })) as { id: string; path: string };
    expect(made.path).toBe('A/b/c');
    expect(labels).toEqual(['Folder b created (Agent)', 'Folder c created (Agent)']);
    const again = (await call(ctx, 'folder_create', { path: '/A/B/C/' })) as { id: string };
    expect(again.id).toBe(made.id);
    expect(labels).toHaveLength(2);
    expect(state().files.filter((f) => f.kind === 'folder')).toHaveLength(3);
  });

  it('a trashed folder of the same name is not reused', async () => {
    const { ctx, state } = context(tree([node('old', 'x', { kind: 'folder', trashedAt: '2026-01-01T00:00:00Z' })]));
    const made = (await call(ctx, 'folder_create', { path: 'x' })) as { id: string };
    expect(made.id).not.toBe('old');
    expect(state().files.filter((f) => !f.trashedAt).map((f) => f.id)).toEqual([made.id]);
  });
});

describe('file_write', () => {
  async function withFile(bytes: number[]) {
    blobs.set('k0', new Blob([Uint8Array.from(bytes)]));
    return context(tree([node('f1', 'a.txt', { content: { type: 'blob', key: 'k0' }, size: bytes.length })]));
  }

  it.each<[string, Record<string, unknown>, number[]]>([
    ['text into a UTF-16LE file with mark keeps both', {}, [0xff, 0xfe, 0x68, 0x00, 0xe4, 0x00]],
    ['with utf-8 given it writes UTF-8 and keeps the mark', { encoding: 'utf-8' }, [0xef, 0xbb, 0xbf, 0x68, 0xc3, 0xa4]],
    ['with bom false given the mark goes', { bom: false }, [0x68, 0x00, 0xe4, 0x00]],
    ['windows-1252 given', { encoding: 'windows-1252', bom: false }, [0x68, 0xe4]],
  ])('%s', async (_what, extra, expected) => {
    const { ctx, labels, state } = await withFile([0xff, 0xfe, 0x41, 0x00]);
    const answer = await call(ctx, 'file_write', { path: 'a.txt', text: 'hä', ...extra });
    expect(answer).toEqual({ id: 'f1', path: 'a.txt', size: expected.length, created: false });
    expect(await bytesOf(state(), 'a.txt')).toEqual(expected);
    expect(labels).toEqual(['a.txt written (Agent)']);
    // The previous content stays as a version.
    expect(state().files[0].versions?.map((v) => v.content)).toEqual([{ type: 'blob', key: 'k0' }]);
  });

  it('a new file: folders made, plain UTF-8 kept as text, base64 as bytes', async () => {
    const { ctx, state } = context(tree());
    const text = (await call(ctx, 'file_write', { path: 'Neu/Notiz.md', text: 'Grüße\r\n' })) as { id: string; created: boolean; size: number };
    expect(text).toMatchObject({ path: 'Neu/Notiz.md', created: true, size: 9 });
    expect(state().files.find((f) => f.id === text.id)?.content).toEqual({ type: 'text', text: 'Grüße\r\n' });
    await call(ctx, 'file_write', { path: 'Neu/x.bin', base64: 'AAEC' });
    expect(await bytesOf(state(), 'x.bin')).toEqual([0, 1, 2]);
  });

  it.each<[string, Record<string, unknown>, number, string]>([
    ['text and base64', { text: 'a', base64: 'YQ==' }, 400, 'Give exactly one of text or base64.'],
    ['neither', {}, 400, 'Give exactly one of text or base64.'],
    ['ifExists error on an existing file', { text: 'a', ifExists: 'error' }, 409, 'a.txt already exists.'],
    ['broken base64', { base64: 'a$b' }, 400, 'base64 is not valid Base64.'],
  ])('refuses %s and changes nothing', async (_what, extra, status, message) => {
    const { ctx, labels } = await withFile([0x41]);
    expect(await refusal(call(ctx, 'file_write', { path: 'a.txt', ...extra }))).toEqual({ status, message });
    expect(labels).toEqual([]);
  });

  it('keepBoth adds a file under a free name', async () => {
    const { ctx, state } = await withFile([0x41]);
    const answer = await call(ctx, 'file_write', { path: 'A.TXT', text: 'b', ifExists: 'keepBoth' });
    expect(answer).toMatchObject({ path: 'A (2).TXT', created: true });
    expect(state().files.map((f) => f.name)).toEqual(['a.txt', 'A (2).TXT']);
  });

  it('in a resumed run the same bytes twice make one change', async () => {
    const noted: string[][] = [];
    setFileServices({ noteResumedFiles: (ids) => noted.push([...ids]) });
    const { ctx, labels } = context(tree(), { resume: true });
    const first = (await call(ctx, 'file_write', { path: 'r/b.txt', text: 'eins' })) as { id: string };
    const second = await call(ctx, 'file_write', { path: 'r/b.txt', text: 'eins' });
    expect(second).toEqual({ id: first.id, path: 'r/b.txt', size: 4, created: false });
    expect(labels.filter((l) => l.startsWith('r/b.txt written'))).toHaveLength(1);
    expect(noted).toEqual([[first.id]]);
    await call(ctx, 'file_write', { path: 'r/b.txt', text: 'zwei' });
    expect(labels.filter((l) => l.startsWith('r/b.txt written'))).toHaveLength(2);
  });
});

describe('file_read', () => {
  it.each<[string, number[], Record<string, unknown>, Record<string, unknown>]>([
    ['a UTF-16LE file with mark', [0xff, 0xfe, 0x41, 0x00], {}, { text: 'A', encoding: 'utf-16le', bom: true }],
    ['the same with utf-16be forced', [0xff, 0xfe, 0x41, 0x00], { encoding: 'utf-16be' }, { text: '\ufffe\u4100', encoding: 'utf-16be', bom: false }],
    ['windows-1252 by fallback', [0xe4], {}, { text: 'ä', encoding: 'windows-1252', bom: false }],
    ['base64', [0xff, 0x00], { encoding: 'base64' }, { base64: '/wA=' }],
  ])('%s', async (_what, bytes, extra, expected) => {
    blobs.set('k0', new Blob([Uint8Array.from(bytes)]));
    const { ctx } = context(tree([node('f1', 'a.txt', { content: { type: 'blob', key: 'k0' }, modifiedAt: '2026-01-02T00:00:00Z' })]));
    expect(await call(ctx, 'file_read', { path: 'a.txt', ...extra })).toEqual({ path: 'a.txt', size: bytes.length, modified: '2026-01-02T00:00:00Z', ...expected });
  });

  it.each<[string, FileNode, number, string]>([
    ['a folder', node('d', 'a.txt', { kind: 'folder' }), 400, 'a.txt is a folder.'],
    ['content over 20 MiB', node('f', 'a.txt', { size: 20 * 1024 * 1024 + 1, content: { type: 'blob', key: 'none' } }), 409, 'a.txt is larger than 20 MB.'],
  ])('refuses %s', async (_what, item, status, message) => {
    const { ctx } = context(tree([item]));
    expect(await refusal(call(ctx, 'file_read', { path: 'a.txt' }))).toEqual({ status, message });
  });

  it('an unknown path is 404 with the path', async () => {
    const { ctx } = context(tree());
    expect(await refusal(call(ctx, 'file_read', { path: 'x/y.txt' }))).toEqual({ status: 404, message: 'Folder “x” not found' });
    expect(await refusal(call(ctx, 'file_read', { path: 'y.txt' }))).toEqual({ status: 404, message: 'File not found: y.txt' });
  });
});

describe('file_copy', () => {
  const company = (id: string, name: string, extra: Partial<FileNode> = {}) => node(id, name, { rootId: COMPANY_ROOT, ...extra });

  it('without a source storage copies from the company storage', async () => {
    const { ctx, labels, state } = context(tree([company('v', 'Vorlagen', { kind: 'folder' }), company('t', 'Brief.docx', { parentId: 'v' })]));
    const answer = (await call(ctx, 'file_copy', { from: 'Vorlagen/Brief.docx', to: 'Ausgang' })) as { id: string; path: string; skipped: boolean };
    expect(answer).toMatchObject({ path: 'Ausgang/Brief.docx', skipped: false });
    expect(state().files.find((f) => f.id === answer.id)?.rootId).toBe(ME);
    expect(labels.at(-1)).toBe('Copied Vorlagen/Brief.docx to Ausgang (Agent)');
  });

  it.each<[string, string, string[], string[], boolean]>([
    ['replace trashes the other item and the copy takes the name', 'replace', ['Ziel.docx', 'ziel.docx'], ['z'], false],
    ['keepBoth gives the copy a free name', 'keepBoth', ['Ziel.docx', 'ziel (2).docx'], [], false],
    ['skip answers the item that is there', 'skip', ['Ziel.docx'], [], true],
  ])('with a name: %s', async (_what, ifExists, names, trashed, skipped) => {
    const { ctx, state } = context(tree([company('t', 'Brief.docx'), node('z', 'Ziel.docx')]));
    const answer = (await call(ctx, 'file_copy', { from: 'Brief.docx', name: 'ziel.docx', ifExists })) as { id: string; skipped: boolean };
    expect(answer.skipped).toBe(skipped);
    if (skipped) expect(answer.id).toBe('z');
    const mine = state().files.filter((f) => f.rootId === ME);
    expect(mine.map((f) => f.name)).toEqual(names);
    expect(mine.filter((f) => f.trashedAt).map((f) => f.id)).toEqual(trashed);
  });
});

describe('the node operations', () => {
  it('file_rename to the same name changes nothing and answers the item; a clash is 409', async () => {
    const { ctx, labels } = context(tree([node('f1', 'a.txt'), node('f2', 'b.txt')]));
    expect(await call(ctx, 'file_rename', { id: 'f1', name: 'a.txt' })).toEqual({ id: 'f1', name: 'a.txt', kind: 'file', path: 'a.txt' });
    expect(labels).toEqual([]);
    expect((await refusal(call(ctx, 'file_rename', { path: 'a.txt', name: 'B.txt' }))).status).toBe(409);
    expect(labels).toEqual([]);
    expect(await call(ctx, 'file_rename', { path: 'a.txt', name: 'c.txt' })).toMatchObject({ name: 'c.txt' });
    expect(labels).toEqual([`${opByName('file_rename')!.title} (Agent)`]);
  });

  it('an id in the trash is not found, except where trashed items are asked for', async () => {
    const { ctx } = context(tree([node('f1', 'a.txt', { trashedAt: '2026-01-01T00:00:00Z' })]));
    expect(await refusal(call(ctx, 'files_favorite', { ids: ['f1'], favorite: true }))).toEqual({ status: 404, message: 'File not found: f1' });
    expect(await call(ctx, 'files_restore', { ids: ['f1'] })).toEqual({ restored: [{ id: 'f1', name: 'a.txt', kind: 'file', path: 'a.txt' }] });
    expect(await refusal(call(ctx, 'files_trash', {}))).toEqual({ status: 400, message: 'Paths relative to the storage' });
  });

  it('trash_list answers newest first without items inside trashed folders; files_purge of a folder takes what is below it', async () => {
    const allowed: [string[], boolean][] = [];
    setFileServices({ allowDeletes: (ids, permanent) => void allowed.push([[...ids], !!permanent]) });
    const { ctx, state } = context(
      tree([
        node('d', 'Alt', { kind: 'folder', trashedAt: '2026-01-01T00:00:00Z' }),
        node('d1', 'drin.txt', { parentId: 'd', trashedAt: '2026-01-03T00:00:00Z' }),
        node('f', 'neu.txt', { trashedAt: '2026-01-02T00:00:00Z' }),
        node('g', 'bleibt.txt'),
      ]),
    );
    const listed = (await call(ctx, 'trash_list', {})) as { items: { id: string; trashedAt: string }[] };
    expect(listed.items.map((i) => i.id)).toEqual(['f', 'd']);
    expect(await call(ctx, 'files_purge', { ids: ['d'] })).toEqual({ purged: ['d'] });
    expect(state().files.map((f) => f.id)).toEqual(['f', 'g']);
    expect(allowed).toEqual([[['d'], true]]);
  });
});

describe('access needs', () => {
  it.each<[string, Record<string, unknown>, { permission: string; where: string[] }[]]>([
    ['files_trash', { ids: ['f2'], paths: ['a.txt'] }, [{ permission: 'files.write', where: ['personal/a.txt', 'company/Vorlagen/b.txt'] }]],
    ['file_rename', { path: 'x/y', projectId: 'p1', name: 'z' }, [{ permission: 'files.write', where: ['project/x/y'] }]],
    ['trash_list', { area: 'company' }, [{ permission: 'files.read', where: ['company'] }]],
  ])('%s names the storage paths of its items', async (name, input, needs) => {
    const state = tree([node('v', 'Vorlagen', { rootId: COMPANY_ROOT, kind: 'folder' }), node('f2', 'b.txt', { rootId: COMPANY_ROOT, parentId: 'v' })]);
    expect(opByName(name)!.access!(state, input)).toEqual(needs);
  });
});

describe('moves, versions, shares, intake and downloads', () => {
  const DL = 'root:dl';
  function withDownloads(): AppState {
    const state = tree([
      node('d1', 'Plan.pdf', { rootId: DL, createdAt: '2026-02-01T00:00:00Z' }),
      node('d2', 'Foto.jpg', { rootId: DL, createdAt: '2026-02-01T00:00:00Z' }),
      node('d3', 'Liste.xlsx', { rootId: DL, createdAt: '2026-02-01T00:00:00Z' }),
      node('d4', 'Rest.txt', { rootId: DL, createdAt: '2026-02-01T00:00:00Z' }),
    ]);
    state.projects = [{ ...state.projects[0], id: 'p1', name: 'Neubau', number: '26-001' } as AppState['projects'][number]];
    state.fileRoots.push({ id: DL, kind: 'personal', ownerId: 'u1', label: 'Downloads', extra: { order: 0, preset: 'downloads' } });
    state.fileRoots.push({ id: 'root:p1', kind: 'project', projectId: 'p1', label: 'Neubau' });
    state.personalSetup = { u1: { downloads: { count: 'all' } } } as AppState['personalSetup'];
    return state;
  }
  const openNames = async (ctx: OperationContext) => ((await call(ctx, 'downloads_open', {})) as { open: { name: string }[] }).open.map((i) => i.name);

  it('copying three downloads into a project marks those three done; a move does not copy', async () => {
    const { ctx, labels, state } = context(withDownloads());
    expect(await openNames(ctx)).toEqual(['Plan.pdf', 'Foto.jpg', 'Liste.xlsx', 'Rest.txt']);
    const moved = (await call(ctx, 'files_move', { ids: ['d1', 'd2', 'd3'], toProjectId: '26-001', to: 'Eingang', copy: true })) as { items: { path: string }[] };
    expect(moved.items.map((i) => i.path)).toEqual(['Eingang/Plan.pdf', 'Eingang/Foto.jpg', 'Eingang/Liste.xlsx']);
    expect(await openNames(ctx)).toEqual(['Rest.txt']);
    expect(labels.at(-1)).toBe(`${t('ops.files_move.copied')} (Agent)`);
    await call(ctx, 'downloads_done', { names: ['plan.PDF'], done: false });
    expect(await openNames(ctx)).toEqual(['Plan.pdf', 'Rest.txt']);
    expect(state().files.filter((f) => f.rootId === DL)).toHaveLength(4);
  });

  it('downloads_done refuses unknown names and a missing downloads folder', async () => {
    const { ctx } = context(withDownloads());
    expect(await refusal(call(ctx, 'downloads_done', { names: ['nope.txt'] }))).toEqual({ status: 404, message: 'File not found: nope.txt' });
    const bare = context(tree()).ctx;
    expect(await refusal(call(bare, 'downloads_done', { names: ['x'] }))).toEqual({ status: 404, message: 'No downloads folder set up' });
  });

  it('file_version_restore makes a version current and keeps the current one; an unknown version is 404', async () => {
    const { ctx } = context(
      tree([node('f1', 'a.txt', { content: { type: 'text', text: 'neu' }, size: 3, versions: [{ id: 'v1', at: '2026-01-01T00:00:00Z', by: 'u1', size: 3, content: { type: 'text', text: 'alt' } }] })]),
    );
    const before = (await call(ctx, 'file_versions', { path: 'a.txt' })) as { versions: { id: string; number: string; current: boolean }[] };
    expect(before.versions.map((v) => [v.id, v.number, v.current])).toEqual([['current', '2.0', true], ['v1', '1.0', false]]);
    expect(await refusal(call(ctx, 'file_version_restore', { id: 'f1', versionId: 'v9' }))).toEqual({ status: 404, message: 'ID of the version: v9' });
    const after = (await call(ctx, 'file_version_restore', { id: 'f1', versionId: 'v1' })) as { versions: unknown[] };
    expect(after.versions).toHaveLength(3);
    expect((await call(ctx, 'file_read', { path: 'a.txt' }) as { text: string }).text).toBe('alt');
  });

  it('share_link_create reuses the same link; a people link without a known person is 409 and changes nothing', async () => {
    const { ctx, labels } = context(tree([node('f1', 'a.txt')]), {
      client: { id: 'c1', name: 'Agent', scopes: ['read', 'write'], confirm: 'none', permissions: ['files.share'] },
    });
    const first = (await call(ctx, 'share_link_create', { id: 'f1' })) as { id: string };
    const again = (await call(ctx, 'share_link_create', { id: 'f1', scope: 'org' })) as { id: string };
    expect(again.id).toBe(first.id);
    const count = labels.length;
    expect((await refusal(call(ctx, 'share_link_create', { id: 'f1', scope: 'people' }))).status).toBe(409);
    expect(labels).toHaveLength(count);
    expect(await call(ctx, 'share_link_remove', { id: 'f1', linkId: first.id })).toEqual({ ok: true });
  });

  it.each<[string, FileNode, Record<string, unknown>, { status: number; message: string } | { id: string; on: boolean }]>([
    ['a folder of my own', node('d', 'Eingang', { kind: 'folder' }), { path: 'Eingang', on: true }, { id: 'd', on: true }],
    ['a file', node('f', 'a.txt'), { path: 'a.txt', on: true }, { status: 400, message: 'Folders only' }],
    [
      'a company folder without the right',
      node('c', 'Post', { kind: 'folder', rootId: COMPANY_ROOT }),
      { path: 'Post', area: 'company', on: true },
      { status: 403, message: 'Only people who may edit templates mark folders of the company storage.' },
    ],
  ])('intake_folder_set on %s', async (_what, item, input, expected) => {
    const { ctx } = context(tree([item]));
    const run = call(ctx, 'intake_folder_set', input);
    expect('status' in expected ? await refusal(run) : await run).toEqual(expected);
  });

  it('linked_folder_update refuses a root that is not a linked root of the project', async () => {
    const { ctx } = context(withDownloads());
    const { rootId } = (await call(ctx, 'linked_folder_add', { projectId: 'p1', label: 'Fotos', location: '\\\\nas\\fotos' })) as { rootId: string };
    expect((await call(ctx, 'linked_folder_add', { projectId: 'p1', label: 'Noch mal', location: '\\\\NAS\\fotos' }) as { rootId: string }).rootId).toBe(rootId);
    expect(await refusal(call(ctx, 'linked_folder_update', { projectId: 'p1', rootId: 'root:p1' }))).toEqual({ status: 404, message: 'root:p1' });
    expect(await call(ctx, 'linked_folder_update', { projectId: 'p1', rootId, label: 'Bilder' })).toEqual({ ok: true });
  });
});

describe('listing and searching', () => {
  const files = [node('d', 'Pläne', { kind: 'folder' }), node('a', 'Ansicht.pdf', { parentId: 'd', size: 10, modifiedAt: '2026-01-05T00:00:00Z' }), node('b', 'Bericht.docx', { parentId: 'd' })];

  function fakeIndex(ready: { rootId: string; ready: boolean; files: number }[], fail = false) {
    const calls: string[] = [];
    const index = {
      status: async () => ready,
      list: async (rootId: string, rel: string, o?: { offset?: number; limit?: number }) => {
        calls.push(`list ${rootId} ${rel} ${o?.offset} ${o?.limit}`);
        if (fail) throw new Error('index gone');
        return { total: 1, items: [{ rootId, rel: `${rel}/Ansicht.pdf`, name: 'Ansicht.pdf', kind: 'file', size: 10, mtimeMs: Date.UTC(2026, 0, 5), cloud: 'local' }] };
      },
      search: async (query: string, scope: unknown) => {
        calls.push(`search ${query} ${JSON.stringify(scope)}`);
        return { total: 2, items: [
          { rootId: ME, rel: 'Pläne/Ansicht.pdf', name: 'Ansicht.pdf', kind: 'file', size: 10, mtimeMs: 0 },
          { rootId: 'drive:usb', rel: 'Ansicht.pdf', name: 'Ansicht.pdf', kind: 'file', size: 1, mtimeMs: 0 },
        ] };
      },
      fulltext: async (query: string, roots: string[] | null) => {
        calls.push(`fulltext ${query} ${roots?.join(',')}`);
        return { hits: [{ rootId: ME, rel: 'Pläne/Ansicht.pdf', name: 'Ansicht.pdf', score: 2.5, spots: [{ page: 3, line: 7, parts: ['die ', 'Treppe', ' im Flur'] }, { line: 1, parts: ['Treppe'], ocr: true }] }] };
      },
    };
    return { calls, files: { index } };
  }

  it('files_list answers from the state before the storage is indexed and from the index after', async () => {
    const before = fakeIndex([{ rootId: ME, ready: false, files: 0 }]);
    const { ctx } = context(tree(files), { files: before.files });
    const state = (await call(ctx, 'files_list', { path: 'Pläne', limit: 1 })) as { source: string; total: number; items: unknown[] };
    expect(state).toEqual({ source: 'state', total: 2, items: [{ id: 'a', name: 'Ansicht.pdf', path: 'Pläne/Ansicht.pdf', kind: 'file', size: 10, modified: '2026-01-05T00:00:00Z', cloud: null }] });
    expect(before.calls).toEqual([]);
    const after = fakeIndex([{ rootId: ME, ready: true, files: 3 }]);
    const indexed = await call(context(tree(files), { files: after.files }).ctx, 'files_list', { path: 'Pläne' });
    expect(indexed).toEqual({ source: 'index', total: 1, items: [{ name: 'Ansicht.pdf', path: 'Pläne/Ansicht.pdf', kind: 'file', size: 10, modified: '2026-01-05T00:00:00.000Z', cloud: 'local', count: null }] });
    expect(after.calls).toEqual([`list ${ME} Pläne 0 200`]);
  });

  it('files_list falls back to the state when the index fails, and names exactly there', async () => {
    const { ctx } = context(tree(files), { files: fakeIndex([{ rootId: ME, ready: true, files: 3 }], true).files });
    expect(((await call(ctx, 'files_list', { path: 'Pläne' })) as { source: string }).source).toBe('state');
    expect(await refusal(call(ctx, 'files_list', { path: 'pläne' }))).toEqual({ status: 404, message: 'Folder “pläne” not found' });
  });

  it('files_search with fulltext uses the index, leaves out drive items and answers the spots', async () => {
    const fake = fakeIndex([{ rootId: ME, ready: true, files: 3 }]);
    const state = tree(files);
    state.fileRoots.push({ id: 'drive:usb', kind: 'personal', label: 'USB', drive: { volume: 'usb' } });
    const { ctx } = context(state, { files: fake.files });
    const found = (await call(ctx, 'files_search', { query: 'Treppe', fulltext: true })) as { source: string; items: { path: string; area?: string }[]; fulltext: unknown[] };
    expect(found.source).toBe('index');
    expect(found.items).toEqual([{ name: 'Ansicht.pdf', path: 'Pläne/Ansicht.pdf', kind: 'file', size: 10, modified: '1970-01-01T00:00:00.000Z', cloud: null, area: 'personal' }]);
    expect(found.fulltext).toEqual([
      {
        name: 'Ansicht.pdf',
        path: 'Pläne/Ansicht.pdf',
        snippet: 'die Treppe im Flur',
        score: 2.5,
        matches: [{ page: 3, line: 7, text: 'die Treppe im Flur' }, { page: null, line: 1, text: 'Treppe', ocr: true }],
        area: 'personal',
      },
    ]);
  });

  it('files_search without a ready index searches the names of the state tree', async () => {
    const { ctx } = context(tree(files), { files: fakeIndex([]).files });
    const found = (await call(ctx, 'files_search', { query: 'bericht', kind: 'file' })) as { source: string; items: { id: string }[]; fulltext: unknown[] };
    expect([found.source, found.items.map((i) => i.id), found.fulltext]).toEqual(['state', ['b'], []]);
  });
});

describe('documents and saving', () => {
  function withTemplates(): AppState {
    const state = tree([
      node('v', 'Vorlagen', { rootId: COMPANY_ROOT, kind: 'folder' }),
      node('t1', 'Brief.dotx', { rootId: COMPANY_ROOT, parentId: 'v' }),
      node('out', 'Ausgang', { kind: 'folder' }),
    ]);
    state.setup = { ...(state.setup ?? {}), docTemplatesFolder: 'Vorlagen' } as AppState['setup'];
    return state;
  }

  it('document_from_template finds the template by name and makes the document through one change', async () => {
    const asked: unknown[] = [];
    setFileServices({
      fromTemplate: async (request, c) => {
        asked.push(request);
        let fileId = '';
        c.mutate('Brief.docx angelegt', (d) => {
          d.files.push(node('new', 'Brief.docx', { parentId: request.target.parentId }));
          fileId = 'new';
        });
        return { fileId, missing: ['f{Bauherr}'] };
      },
    });
    const { ctx, labels } = context(withTemplates());
    const list = (await call(ctx, 'document_templates_list', {})) as { id: string; name: string; source: string }[];
    expect(list.map((e) => [e.id, e.name, e.source])).toEqual([['t1', 'Brief.dotx', 'company']]);
    expect(await call(ctx, 'document_from_template', { templateId: 'brief.dotx', path: 'Ausgang' })).toEqual({ id: 'new', path: 'Ausgang/Brief.docx', missing: ['f{Bauherr}'] });
    expect(asked).toEqual([{ templateId: 't1', projectId: '', target: { rootId: ME, parentId: 'out' } }]);
    expect(labels).toEqual(['Brief.docx angelegt (Agent)']);
    expect((await refusal(call(ctx, 'document_from_template', { templateId: 'nope' }))).status).toBe(404);
    expect((await refusal(call(ctx, 'document_from_template', { templateId: 't1', path: 'ausgang' }))).status).toBe(404);
  });

  it('save_as_file writes a note page as Markdown into a folder it makes; without a source it is 400', async () => {
    const state = tree();
    state.pages = [{ id: 'pg', sectionId: 's', title: 'Baubesprechung', blocks: [], createdAt: '', updatedAt: '', updatedBy: 'u1', order: 0 }];
    const { ctx, state: now } = context(state);
    const { ids } = (await call(ctx, 'save_as_file', { pageId: 'pg', path: 'Notizen' })) as { ids: string[] };
    expect(now().files.find((f) => f.id === ids[0])?.name).toMatch(/^Baubesprechung\.md$/);
    expect(await refusal(call(ctx, 'save_as_file', { path: 'Notizen' }))).toEqual({ status: 400, message: 'Give mailId or pageId' });
    expect(await refusal(call(ctx, 'save_as_file', { pageId: 'gone' }))).toEqual({ status: 400, message: 'Give mailId or pageId' });
  });
});

describe('the texts of the file rows', () => {
  it('hold the same keys and placeholders in both languages and no key of the other API tables', async () => {
    const [{ checkPair }, { filesDe }, { filesEn }, { apiDe }, { opsDe }] = await Promise.all([
      import('../../messages/pairCheck'),
      import('./filesTexts.de'),
      import('./filesTexts.en'),
      import('../messages.de'),
      import('../opsTexts.de'),
    ]);
    checkPair(filesDe, filesEn);
    expect(Object.keys(filesDe).filter((k) => k in apiDe || k in opsDe)).toEqual([]);
  });
});
