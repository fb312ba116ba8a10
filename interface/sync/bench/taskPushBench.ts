// Draining 500 new Planner tasks with notes through the queue against the stand-in for Microsoft
// 365, beside its peer in the same run: the same requests (task POST, details GET, details PATCH
// per task) replayed back to back with no queue, state or handler around them. Rounds
// interleaved after a warm-up, the order switching each round; each round uses a plan of its own. Prints the request counts against the minimum
// and the drain time against the replay as a ratio with p50 and p99.
import { fileURLToPath } from 'node:url';
// @ts-expect-error a plain module of the test tools
import { startFake } from '../../../host/tests/tools/fake-m365/start.mjs';
import { mockAuth } from '../auth';
import { createGraphHttp, type GraphHttp } from '../http';
import { createGraphKv } from '../kv';
import { emptyState } from '../map';
import { registerSyncMessages } from '../messages';
import { pushHook, pushPriority } from '../push';
import { createSyncQueue } from '../queue';
import { registerTaskHandlers } from '../taskPush';
import type { AppState } from '../../state/core/records';
import { ms, q, type Fake } from './benchSupport';

const TASKS = 500;
const ROUNDS = Number(process.env.TASK_BENCH_ROUNDS) || 6;
const ADDRESS = 'anna@contoso.example';

async function newPlan(http: GraphHttp, title: string): Promise<{ planId: string; bucketId: string }> {
  const plan = (await http.request({ method: 'POST', path: '/planner/plans', body: { container: { url: `${http.baseUrl}/groups/team-1` }, title } })).body as { id: string };
  const bucket = (await http.request({ method: 'POST', path: '/planner/buckets', body: { name: 'Offen', planId: plan.id, orderHint: ' !' } })).body as { id: string };
  return { planId: plan.id, bucketId: bucket.id };
}

function stateFor(planId: string, bucketId: string): AppState {
  const s = emptyState();
  s.me = 'u1';
  s.people = [{ id: 'u1', name: 'Anna Berg', initials: 'AB', email: ADDRESS, title: '' }];
  s.graph = { docs: { team: { id: 'team-1' } } } as AppState['graph'];
  s.projects = [{ id: 'p1', number: '', name: 'Bench', icon: 'folder-kanban', createdAt: '2026-01-01T00:00:00Z', ownerId: 'u1', memberIds: [], archived: false, variables: [], roles: [], outlookFolderIds: [], teamsChannelId: '', notebookId: '', lastActivity: '2026-01-01T00:00:00Z', links: {} as never, graph: { id: '', extra: { planId } } }];
  s.buckets = [{ id: 'b1', projectId: 'p1', name: 'Offen', kind: 'open', order: 0, graph: { id: bucketId, extra: { orderHint: ' !' } } }];
  s.tasks = Array.from({ length: TASKS }, (_, i) => ({ id: `t${i}`, projectId: 'p1', bucketId: 'b1', title: `Aufgabe ${i}`, notes: `Notiz zur Aufgabe ${i}`, assigneeIds: [], createdAt: '2026-01-01T00:00:00Z', color: 'default', order: i * 10, checklist: [] }));
  return s;
}

export async function run(): Promise<void> {
  registerSyncMessages();
  registerTaskHandlers();
  const fake = (await startFake({ seed: fileURLToPath(new URL('../../../host/tests/tools/fake-m365/tenant-sync.json', import.meta.url)) })) as Fake;
  try {
    const auth = mockAuth(fake.base, ADDRESS);
    await auth.login(null);
    let sent: { method: string; path: string; body?: unknown }[] = [];
    const http = createGraphHttp({ baseUrl: `${fake.base}/v1.0`, getToken: (force) => auth.token(force), onRequest: (req) => void sent.push({ method: req.method, path: req.path, body: req.body }) });
    const program: number[] = [];
    const peer: number[] = [];
    let counts = '';
    // One round of the program: the queue drains 500 "task.create" entries through the handler.
    const drain = async (round: number): Promise<{ ms: number; replay: { post: Record<string, unknown>; patch: unknown }[] }> => {
      const { planId, bucketId } = await newPlan(http, `Bench ${round}`);
      const state = stateFor(planId, bucketId);
      const queue = createSyncQueue({ kv: createGraphKv(null), priority: pushPriority });
      queue.enqueue(state.tasks.map((x) => ({ key: `task.create:${x.id}`, kind: 'task.create', ref: x.id })), 0);
      sent = [];
      const t = performance.now();
      while (queue.size) {
        await queue.run({
          context: () => ({ state, http, caps: { account: 'work', tasks: 'planner' } }),
          push: pushHook,
          apply: (change) => change(state),
          now: () => Date.now(),
        });
      }
      const ms = performance.now() - t;
      const posts = sent.filter((r) => r.method === 'POST' && r.path === '/planner/tasks');
      const gets = sent.filter((r) => r.method === 'GET' && r.path.endsWith('/details')).length;
      const patches = sent.filter((r) => r.method === 'PATCH' && r.path.endsWith('/details'));
      counts = `requests: ${sent.length} = ${posts.length} task POSTs + ${gets} details GETs + ${patches.length} details PATCHes (the minimum ${TASKS} + ${TASKS} + ${TASKS})`;
      return { ms, replay: posts.map((r, i) => ({ post: r.body as Record<string, unknown>, patch: patches[i]?.body })) };
    };
    // The peer: the same requests back to back, into a plan of its own.
    const replay = async (round: number, requests: { post: Record<string, unknown>; patch: unknown }[]): Promise<number> => {
      const other = await newPlan(http, `Replay ${round}`);
      const t = performance.now();
      for (const { post, patch } of requests) {
        const made = (await http.request({ method: 'POST', path: '/planner/tasks', body: { ...post, planId: other.planId, bucketId: other.bucketId } })).body as { id: string };
        const details = await http.request({ method: 'GET', path: `/planner/tasks/${made.id}/details` });
        await http.request({ method: 'PATCH', path: `/planner/tasks/${made.id}/details`, headers: { 'if-match': String((details.body as Record<string, unknown>)['@odata.etag']), prefer: 'return=representation' }, body: patch });
      }
      return performance.now() - t;
    };
    // A warm-up round of each (not counted), then rounds interleaved with the order switching each
    // round; a peer that runs first replays the requests of the program's previous round.
    let last = await drain(-1);
    await replay(-1, last.replay);
    for (let round = 0; round < ROUNDS; round++) {
      if (round % 2 === 0) {
        last = await drain(round);
        program.push(last.ms);
        peer.push(await replay(round, last.replay));
      } else {
        peer.push(await replay(round, last.replay));
        last = await drain(round);
        program.push(last.ms);
      }
    }
    const ratio = (p: number) => q(program, p) / q(peer, p);
    console.log(counts);
    console.log(`draining ${TASKS} new tasks with notes: program p50 ${ms(q(program, 0.5))} p99 ${ms(q(program, 0.99))}; peer (the same requests replayed back to back) p50 ${ms(q(peer, 0.5))} p99 ${ms(q(peer, 0.99))}; ratio p50 ${ratio(0.5).toFixed(2)}× p99 ${ratio(0.99).toFixed(2)}× (target ≤ 1.3×)`);
  } finally {
    fake.stop();
  }
}
