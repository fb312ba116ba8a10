// The work behind tools/list, openapi.json, project_get and projects_list on the large demo set,
// with a plain read of the same state as the peer, interleaved. The tree is registered as
// committed, as the store does with every tree it publishes, so the records read it through the
// indexes the page has.
import { seedGross } from '../../content/seedGross';
import { setContentLang } from '../../content/demoKit';
import { setLanguage } from '../../shell/lang';
import { registerKitMessages } from '../../kit/messages';
import { registerApiMessages } from '../messages';
import { toolsList } from '../mcp';
import { buildOpenApi, handleRest } from '../rest';
import { registerCommitted } from '../../state/core/indexBasics';
import type { OperationContext } from '../catalog';

const ROUNDS = 300;
const pct = (a: number[], p: number) => [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor((p / 100) * a.length))];

export async function run(): Promise<void> {
  registerKitMessages();
  registerApiMessages();
  await setLanguage('en');
  setContentLang({ currentLang: () => 'en', withLang: (_l, fn) => fn(), sampleMap: () => 'none' });
  const state = seedGross(new Date(2026, 2, 11, 11, 0));
  registerCommitted(state);
  const client = { id: 'c', name: 'Bench', scopes: ['read', 'write'], confirm: 'all' as const };
  const now = new Date(2026, 2, 11, 12, 0);
  const context = (): OperationContext => ({ client: { ...client, permissions: null }, state: () => state, mutate: () => {}, confirm: async () => true, changed: () => {}, files: undefined, now: () => now });
  const rest = async (path: string) => {
    const reply = await handleRest({ method: 'GET', path, query: '', body: '' }, { context, openapi: () => ({}) });
    if (reply.status !== 200) throw new Error(`${path}: ${reply.status} ${reply.body}`);
  };
  const project = `/api/v1/projects/${encodeURIComponent(state.projects[5].number ?? state.projects[5].id)}`;
  const tools: number[] = [];
  const doc: number[] = [];
  const get: number[] = [];
  const list: number[] = [];
  const peer: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    let t0 = performance.now();
    JSON.stringify(toolsList(state, client));
    tools.push(performance.now() - t0);
    t0 = performance.now();
    JSON.stringify(buildOpenApi('0.1.21', 47821));
    doc.push(performance.now() - t0);
    t0 = performance.now();
    await rest(project);
    get.push(performance.now() - t0);
    if (i % 10 === 0) {
      t0 = performance.now();
      await rest('/api/v1/projects');
      list.push(performance.now() - t0);
    }
    t0 = performance.now();
    JSON.stringify(state.projects.filter((p) => !p.archived).map((p) => ({ id: p.id, name: p.name })).sort((a, b) => a.id.localeCompare(b.id)));
    peer.push(performance.now() - t0);
  }
  const line = (name: string, a: number[]) =>
    `${name}: p50 ${pct(a, 50).toFixed(2)} ms, p99 ${pct(a, 99).toFixed(2)} ms, longest ${Math.max(...a).toFixed(2)} ms; ratio to the peer p50 ${(pct(a, 50) / pct(peer, 50)).toFixed(1)}, p99 ${(pct(a, 99) / pct(peer, 99)).toFixed(1)}`;
  console.log(`large set: ${state.projects.length} projects, ${state.tasks.length} tasks, ${state.mails.length} mails`);
  console.log(line('tools/list', tools));
  console.log(line('openapi.json', doc));
  console.log(line('project_get', get));
  console.log(line(`projects_list (${ROUNDS / 10} rounds)`, list));
  console.log(`peer (project list by hand): p50 ${pct(peer, 50).toFixed(2)} ms, p99 ${pct(peer, 99).toFixed(2)} ms`);
  console.log(`goal: p99 ≤ 20 ms for tools/list and openapi.json; no build or call over 50 ms`);
}
