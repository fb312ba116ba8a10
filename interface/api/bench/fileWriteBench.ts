// 1,000 file_write calls through the catalog's pipeline against createFile of the domain library
// directly, interleaved call by call on the same tree (one folder each, so both see folders of the
// same size). Each change is committed as the store commits it, for both sides alike: a new files
// list, marked as committed and indexed, as the files view's first read after a change indexes it
// in the program; the store's own bookkeeping is not measured.
import { emptyState, type AppState } from '../../state/core/records';
import { createFile, personalRootId, COMPANY_ROOT } from '../../state/domain/files/fileTree';
import { indexFiles, markCommitted } from '../../state/domain/files/fileLookups';
import { setBlobStore } from '../../state/domain/files/textCodec';
import { setLanguage } from '../../shell/lang';
import { registerKitMessages } from '../../kit/messages';
import { registerApiMessages } from '../messages';
import { callOperation, type OperationContext } from '../catalog';
import { opByName } from '../operations';

const CALLS = 1000;
const pct = (a: number[], p: number) => [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor((p / 100) * a.length))];

export async function run(): Promise<void> {
  registerKitMessages();
  registerApiMessages();
  await setLanguage('en');
  setBlobStore({ put: async () => 'unused' });
  let state: AppState = {
    ...emptyState(),
    signedIn: true,
    me: 'u1',
    fileRoots: [
      { id: personalRootId('u1'), kind: 'personal', ownerId: 'u1', label: 'Meine' },
      { id: COMPANY_ROOT, kind: 'company', label: 'Firma' },
    ],
  };
  const commit = (recipe: (draft: AppState) => void) => {
    const draft = { ...state, files: state.files.slice() };
    recipe(draft);
    markCommitted(draft.files);
    state = draft;
    indexFiles(state);
  };
  commit(() => {});
  const ctx: OperationContext = {
    client: { id: 'b', name: 'Bench', scopes: ['read', 'write'], confirm: 'none' },
    state: () => state,
    mutate: (_label, recipe) => commit(recipe),
    confirm: async () => true,
    now: () => new Date(),
  };
  const write = opByName('file_write')!;
  const ours: number[] = [];
  const peer: number[] = [];
  for (let i = 0; i < CALLS; i++) {
    const text = `Zeile ${i}\n`;
    let t0 = performance.now();
    await callOperation(ctx, write, { path: `Notizen/n${i}.txt`, text });
    ours.push(performance.now() - t0);
    t0 = performance.now();
    commit((d) => void createFile(d, { rootId: COMPANY_ROOT, parentId: null, name: `n${i}.txt`, content: { type: 'text', text } }));
    await Promise.resolve();
    peer.push(performance.now() - t0);
  }
  console.log(`file_write: p50 ${pct(ours, 50).toFixed(3)} ms, p99 ${pct(ours, 99).toFixed(3)} ms`);
  console.log(`peer (createFile directly): p50 ${pct(peer, 50).toFixed(3)} ms, p99 ${pct(peer, 99).toFixed(3)} ms`);
  console.log(`ratio p50 ${(pct(ours, 50) / pct(peer, 50)).toFixed(2)}, p99 ${(pct(ours, 99) / pct(peer, 99)).toFixed(2)} (goal ≤ 1.5)`);
}
