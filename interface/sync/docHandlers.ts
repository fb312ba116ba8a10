// The push handlers of the shared documents: a project's projekt.json (with who set which key and
// whose values lost, in projekt-team.json), its team document, my personal settings, my times and
// the preference documents.
import type { AppState, Project } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { checkFormat } from './docFormat';
import { applyTeamDoc, normalizePersonalDoc, personalDoc, PROJECT_DOC, projectDoc, TEAM_DOC, teamDoc, TIME_DOC, timeDoc, PERSONAL_DOC, appFolderPath } from './docs';
import { personId } from './map';
import { t, type DevicePrefs, type PrefDoc } from './outside';
import { writePrefDoc, type PrefPrefs } from './prefDocs';
import { resolveStorage } from './pull';
import { registerPushHandler, type PushContext, type PushHandler } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { docLabel, projectDocPath, putNotice, SHARED_TRIES, writeSharedDoc, type SharedWrite } from './sharedWrite';
import { GraphError } from './util';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);

/** A folder-only project whose folder cannot be reached is tried again after this long. */
export const LOCAL_ONLY_RETRY_MS = 5 * 60000;

interface TeamProject extends Project {
  contactCards?: Obj;
  stamps?: Obj;
  conflicts?: Obj;
}

interface Head {
  id?: string;
  eTag?: string;
  lastModifiedBy?: { user?: { id?: string; displayName?: string; email?: string } } | null;
}

/** The person id and name of a document's last writer, when Graph names one. */
function writerOf(head: Head | undefined): { by?: string; byName?: string } {
  const user = head?.lastModifiedBy?.user;
  return { by: user?.id ? personId(user.id) : undefined, byName: user?.displayName || user?.email || undefined };
}

/**
 * Records in projekt-team.json who set which key (`stamps`) and the own values that lost to a
 * concurrent change (`conflicts`, under my person id). Answers the written document, or nothing
 * when the stored one is of a newer version.
 */
async function stampTeamDoc(ctx: PushContext, path: string, stamps: Obj, lost: Obj, winners: Obj, winner: { by?: string; byName?: string }, at: string): Promise<Obj | null> {
  const me = ctx.state.me;
  const myName = ctx.state.people.find((p) => p.id === me)?.name;
  for (let round = 1; round <= SHARED_TRIES; round++) {
    const head = await ctx.call({ method: 'GET', path: `${path}?$select=id,eTag,lastModifiedBy` }, [404]);
    let doc: Obj = { format: 1 };
    const item = head.status === 404 ? null : (head.body as Head);
    if (item) {
      const content = await ctx.call({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
      try {
        const parsed = JSON.parse(String(content.body ?? '')) as unknown;
        if (isObject(parsed)) doc = parsed;
      } catch {
        // an unreadable team document is rebuilt from its stamps and conflicts
      }
      if (checkFormat(doc, TEAM_DOC)?.unreadable) return null;
    }
    const allStamps: Obj = isObject(doc.stamps) ? { ...doc.stamps } : {};
    const conflicts: Obj = isObject(doc.conflicts) ? { ...doc.conflicts } : {};
    for (const [key, value] of Object.entries(stamps)) {
      allStamps[key] = { value, by: me, ...(myName ? { byName: myName } : {}), at };
      delete conflicts[key];
    }
    for (const [key, value] of Object.entries(winners)) {
      allStamps[key] = { value, by: winner.by ?? me, ...(winner.byName ? { byName: winner.byName } : {}), at };
    }
    for (const [key, value] of Object.entries(lost)) {
      conflicts[key] = { ...(isObject(conflicts[key]) ? conflicts[key] : {}), [me]: { value, by: me, ...(myName ? { byName: myName } : {}), at } };
    }
    const next: Obj = { ...doc, format: 1 };
    if (Object.keys(allStamps).length) next.stamps = allStamps;
    if (Object.keys(conflicts).length) next.conflicts = conflicts;
    else delete next.conflicts;
    const put = await ctx.call(
      {
        method: 'PUT',
        path: item ? `${path}:/content` : `${path}:/content?@microsoft.graph.conflictBehavior=fail`,
        bodyText: JSON.stringify(next, null, 1),
        contentType: 'application/json',
        headers: item ? { 'if-match': item.eTag ?? '*' } : undefined,
      },
      [409, 412],
    );
    if (put.status === 409 || put.status === 412) continue;
    return next;
  }
  return ctx.stop({ status: 'retry', text: t('sync.fileIsChangingRightNow') });
}

const withProject = (id: string, change: (p: TeamProject) => void) => (draft: AppState) => {
  const p = draft.projects.find((x) => x.id === id);
  if (p) change(p as TeamProject);
};

const projectDocPush: PushHandler = async (entry, ctx) => {
  const project = ctx.record<Project>('projects', entry.ref);
  const state = ctx.state;
  const extra = project.graph?.extra ?? {};
  const name = projectTitle(project);
  if (extra.planId && !extra.todoListId && state.buckets.some((b) => b.projectId === project.id && !b.unconfirmed && !b.graph?.id)) {
    return ctx.defer(t('sync.bucketIsStillBeingCreated'));
  }
  let folder: { driveId: string; folderId: string } | undefined =
    typeof extra.driveId === 'string' && typeof extra.folderId === 'string' ? { driveId: extra.driveId, folderId: extra.folderId } : undefined;
  let resolved = false;
  if (!folder) {
    if (!project.folderOnly) return ctx.defer(t('sync.projectFolderIsStillBeing'));
    const storage = state.fileRoots.find((r) => r.id === `root:${project.id}`)?.storage;
    let found: { driveId: string; itemId: string } | null = null;
    if (storage && storage.kind !== 'network') {
      try {
        found = await resolveStorage(ctx.http, storage);
      } catch (e) {
        if (!(e instanceof GraphError && e.status === 404)) throw e;
      }
    }
    if (!found) {
      return {
        status: 'retry',
        afterMs: LOCAL_ONLY_RETRY_MS,
        text: t('sync.projectLocalOnly', { name }),
        apply: (draft) =>
          putNotice(draft, 'localOnly', (earlier) => ({ items: [...((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== name), name] })),
      };
    }
    folder = { driveId: found.driveId, folderId: found.itemId };
    resolved = true;
  }
  const graphed = { graph: { id: '', extra: { ...extra, ...folder } } };
  const path = projectDocPath(graphed, PROJECT_DOC)!;
  const lost: Obj = {};
  const written = await writeSharedDoc(ctx, path, projectDoc(state, project), entry, project.graph?.id ? project.graph.etag : undefined, {
    label: docLabel(PROJECT_DOC, name),
    reread: withProject(project.id, (p) => {
      if (p.graph) delete p.graph.etag;
    }),
    latest: ['lastActivity'],
    keepRemote: (own) => Object.assign(lost, own),
  });
  let team: Obj | null = null;
  const stamped: Obj = {};
  if (entry.fields && 'ownerId' in entry.fields && !written.clashed.includes('ownerId')) stamped.ownerId = projectDoc(state, project).ownerId;
  if (Object.keys(stamped).length || written.clashed.length) {
    const winners: Obj = {};
    for (const key of written.clashed) winners[key] = written.doc[key];
    team = await stampTeamDoc(ctx, projectDocPath(graphed, TEAM_DOC)!, stamped, lost, winners, writerOf({ lastModifiedBy: written.writer }), entry.createdAt ? new Date(entry.createdAt).toISOString() : new Date().toISOString());
  }
  const done: PushResult = {
    status: 'done',
    apply: withProject(project.id, (p) => {
      const ref = written.ref;
      const before = p.graph?.extra ?? {};
      p.graph = {
        ...(p.graph ?? {}),
        id: ref.id,
        ...(ref.webUrl ? { webUrl: ref.webUrl } : {}),
        extra: { ...before, ...folder, ...(written.merged ? { merged: '1' } : {}) },
      };
      if (written.merged) delete p.graph.etag;
      else if (ref.etag) p.graph.etag = ref.etag;
      delete p.graph.conflict;
      delete p.folderOnly;
      if (team) applyTeamDoc(p, team);
    }),
  };
  if (!resolved) return done;
  const change = done.apply!;
  return {
    ...done,
    apply: (draft) => {
      change(draft);
      putNotice(draft, 'localOnly', (earlier) => {
        const items = ((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== name);
        return items.length ? { items } : null;
      });
    },
  };
};

const projectTeamPush: PushHandler = async (entry, ctx) => {
  const project = ctx.record<Project>('projects', entry.ref);
  const path = projectDocPath(project, TEAM_DOC);
  if (!path) return ctx.defer(t('sync.projectFolderIsStillBeing'));
  await writeSharedDoc(ctx, path, teamDoc(ctx.state, project), entry, undefined, { clash: 'local', label: docLabel(TEAM_DOC) });
  return { status: 'done' };
};

const docRef = (key: 'personal' | 'time') => (draft: AppState) => {
  const docs = ((draft.graph ??= {}).docs ??= {}) as Obj;
  const ref = docs[key] as { etag?: string } | undefined;
  if (ref) delete ref.etag;
};

const setDocRef = (key: 'personal' | 'time', written: SharedWrite) => (draft: AppState) => {
  const docs = ((draft.graph ??= {}).docs ??= {}) as Obj;
  docs[key] = written.ref;
};

const knownEtag = (state: AppState, key: 'personal' | 'time') => ((state.graph?.docs as Obj | undefined)?.[key] as { etag?: string } | undefined)?.etag;

const personalPush: PushHandler = async (entry, ctx) => {
  if (!ctx.caps?.onedrive) return { status: 'done' };
  const written = await writeSharedDoc(ctx, appFolderPath(PERSONAL_DOC), personalDoc(ctx.state), entry, knownEtag(ctx.state, 'personal'), {
    label: docLabel(PERSONAL_DOC),
    normalize: (doc) => normalizePersonalDoc(doc) ?? { format: 2 },
    finish: (doc) => ({ ...doc, format: 2 }),
    clash: 'local',
    reread: docRef('personal'),
  });
  return { status: 'done', apply: setDocRef('personal', written) };
};

const timePush: PushHandler = async (entry, ctx) => {
  if (!ctx.caps?.onedrive) return { status: 'done' };
  const written = await writeSharedDoc(ctx, appFolderPath(TIME_DOC), timeDoc(ctx.state), entry, knownEtag(ctx.state, 'time'), {
    label: docLabel(TIME_DOC),
    reread: docRef('time'),
  });
  return { status: 'done', apply: setDocRef('time', written) };
};

const prefsPush: PushHandler = async (entry, ctx): Promise<PushResult> => {
  const prefs = ctx.prefs as (PrefPrefs & Partial<DevicePrefs>) | undefined;
  if (!ctx.caps?.onedrive || !prefs) return { status: 'done' };
  const name = entry.ref as PrefDoc;
  const answer = await writePrefDoc((request, accepted) => ctx.call(request, accepted), name, prefs, ctx.now?.() ?? Date.now());
  if (answer === 'busy') return { status: 'retry', text: t('sync.fileIsChangingRightNow') };
  if (answer !== 'done') {
    const by = (answer.by as Head['lastModifiedBy'])?.user;
    const label = docLabel(`${name}.json`);
    const who = by?.displayName || by?.email || '';
    return {
      status: 'failed',
      text: who ? t('stand.newer', { name: who, items: label }) : t('stand.newerUnknown', { items: label }),
      apply: (draft) => putNotice(draft, 'newer', (earlier) => ({ items: [...((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== label), label], ...(who || earlier?.by ? { by: who || earlier?.by } : {}) })),
    };
  }
  return { status: 'done' };
};

/** Installs the shared documents' push handlers; answers their removal. */
export function registerDocHandlers(): () => void {
  const off = [
    registerPushHandler('project.doc', projectDocPush),
    registerPushHandler('project.team', projectTeamPush),
    registerPushHandler('doc.personal', personalPush),
    registerPushHandler('doc.time', timePush),
    registerPushHandler('doc.prefs', prefsPush),
  ];
  return () => off.forEach((f) => f());
}

export type { SyncOp };
