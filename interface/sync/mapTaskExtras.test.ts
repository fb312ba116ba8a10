import { describe, expect, it } from 'vitest';
import type { AppState, Project, Task } from '../state/core/records';
import { emptyState } from './map';
import { applyStatuses, applyTaskExtras, mergeTaskAttachments, reconcileAttachments, remoteAttachmentId, type DocAttachments, type GraphAttachments } from './mapTaskExtras';
import type { Run } from './mapRun';

const run = (state: AppState): Run => ({ state, pending: new Set(), changes: {}, renamed: new Map(), at: '2025-06-01T00:00:00Z', steps: 0 });
const project = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: id, graph: { id: `doc-${id}`, extra } }) as unknown as Project;
const task = (id: string, extra: Partial<Task> = {}): Task =>
  ({ id, projectId: 'p1', bucketId: 'old', title: id, notes: '', assigneeIds: [], createdAt: '', color: 'default', order: 0, checklist: [], graph: { id: `g-${id}`, extra: { planId: 'plan-1' } }, ...extra }) as Task;

describe('statuses of projekt.json', () => {
  it('makes the statuses the buckets of a project without plan and moves tasks of other buckets to the start status', () => {
    const state = emptyState();
    state.projects.push(project('p1'));
    state.buckets.push({ id: 'old', projectId: 'p1', name: 'Alt', kind: 'open', order: 0, unconfirmed: true });
    state.tasks.push(task('t1'));
    const doc = { id: 'p1', statuses: [{ id: 's1', name: 'Offen', kind: 'open', isDefault: true, order: 0 }, { id: 's2', name: 'Fertig', kind: 'done', order: 1 }, { graphId: 'x', name: 'ohne id', kind: 'open' }] };
    applyStatuses(run(state), [{ project: state.projects[0], doc }], 'local');
    expect(state.buckets.map((b) => [b.id, b.name, b.kind, b.order, b.isDefault])).toEqual([['s1', 'Offen', 'open', 0, true], ['s2', 'Fertig', 'done', 1, undefined]]);
    expect(state.tasks[0].bucketId).toBe('s1');
  });

  it('dresses Planner buckets with the status fields but keeps their names', () => {
    const state = emptyState();
    state.projects.push(project('p1', { planId: 'plan-1' }));
    state.buckets.push({ id: 'b1', projectId: 'p1', name: 'Planner-Name', kind: 'open', order: 0, unconfirmed: true, graph: { id: 'gb1' } });
    applyStatuses(run(state), [{ project: state.projects[0], doc: { id: 'p1', statuses: [{ graphId: 'gb1', name: 'Anders', kind: 'waiting', color: 'red' }] } }], 'planner');
    expect(state.buckets[0]).toMatchObject({ name: 'Planner-Name', kind: 'waiting', color: 'red' });
    expect(state.buckets[0].unconfirmed).toBeUndefined();
  });
});

describe('task extras and attachments', () => {
  it('takes comments, history and outside people from the document, pins of the project channel, and no reminder for To Do tasks', () => {
    const state = emptyState();
    state.people.push({ id: 'u-b', name: 'Ben', initials: 'B', email: '', title: '' });
    state.projects.push(project('p1'));
    state.channels.push({ id: 'ch1', kind: 'channel', name: 'K', memberIds: [], projectId: 'p1' });
    state.chat.push({ id: 'm1', channelId: 'ch1', authorId: '', text: 'x', at: '', reactions: [], graph: { id: 'gm1' } }, { id: 'm2', channelId: 'ch1', authorId: '', text: 'y', at: '', reactions: [], pinned: { by: 'u-b', at: 'z' }, graph: { id: 'gm2' } });
    state.tasks.push(task('t1', { assigneeIds: ['u-b', 'c-gone'] }), task('t2', { graph: { id: 'g-t2', extra: { todoListId: 'L' } } }));
    const doc = {
      id: 'p1',
      channelPins: { gm1: { by: 'u-b', at: '2025-05-01T00:00:00Z' } },
      tasks: {
        'g-t1': { comments: [{ id: 'c', by: 'u-b', at: 'a', text: 'Hallo' }], assigneeIds: ['c-extern', 'u-fremd', 'u-b'], reminder: '2025-06-02T08:00:00Z' },
        'g-t2': { reminder: '2025-06-02T08:00:00Z', repeat: 'weekly' },
      },
    };
    applyTaskExtras(run(state), [{ project: state.projects[0], doc }], new Map(), new Map());
    const [t1, t2] = state.tasks;
    expect(t1).toMatchObject({ comments: [{ text: 'Hallo' }], assigneeIds: ['u-b', 'c-extern'], reminder: '2025-06-02T08:00:00Z' });
    expect(t2.reminder).toBeUndefined();
    expect(t2.repeat).toBe('weekly');
    expect(state.chat.map((m) => m.pinned)).toEqual([{ by: 'u-b', at: '2025-05-01T00:00:00Z' }, undefined]);
  });

  it('merges the Planner list with the local and the document lists and reports a document that no longer matches', () => {
    const state = emptyState();
    state.projects.push(project('p1'));
    const url = 'https://contoso.sharepoint.com/a.pdf';
    const remoteId = remoteAttachmentId({ url });
    state.tasks.push(task('t1', { attachments: [{ id: 'local-up', name: 'neu.pdf', fileId: 'f1' }, { id: 'gone', name: 'weg', url: 'https://x/weg', inM365: true }, { id: 'conv', name: 'Mail', conversationId: 'c1' }] }));
    const graph: GraphAttachments = new Map([['t1', { source: 'planner', list: [{ id: remoteId, name: 'a.pdf', url, inM365: true }] }]]);
    const docs: DocAttachments = new Map([['t1', { projectId: 'p1', graphId: 'g-t1', list: [{ id: 'doc-entry', name: 'Plan', url, inM365: true }] }]]);
    const steps = mergeTaskAttachments(run(state), graph, docs);
    let step = steps.next();
    while (!step.done) step = steps.next();
    const rewrite = step.value;
    expect(state.tasks[0].attachments).toEqual([{ id: 'doc-entry', name: 'a.pdf', url, inM365: true }, { id: 'local-up', name: 'neu.pdf', fileId: 'f1' }, { id: 'conv', name: 'Mail', conversationId: 'c1' }]);
    expect(rewrite).toEqual([{ projectId: 'p1', tasks: ['g-t1'] }]);
  });

  it('gives attachments from Microsoft 365 a stable id by their To Do part or address', () => {
    const todo = remoteAttachmentId({ todo: { kind: 'file', id: 'A1' } });
    expect(todo).toMatch(/^ta-m-[0-9a-z]+$/);
    expect(remoteAttachmentId({ todo: { kind: 'file', id: 'A1' }, url: 'x' })).toBe(todo);
    expect(remoteAttachmentId({ url: 'https://a' })).not.toBe(remoteAttachmentId({ url: 'https://b' }));
    expect(reconcileAttachments([], [{ id: 'x', name: 'n', url: 'https://a' }])[0].id).toBe(remoteAttachmentId({ url: 'https://a' }));
  });
});
