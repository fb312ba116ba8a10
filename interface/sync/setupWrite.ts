// The company setup document (einrichtung.json): the handler "doc.setup" that writes it where
// the setup lives now, with the steward rule, a merge per setting, the notices of settings that
// could not be saved, the readme and forward after a move, and the signposts (wegweiser.json)
// that let colleagues find the setup from the library root and the team's files.
//
// The steward rule here is a gate of the interface, so a member does not lose work to a write that
// would be refused anyway; who may really write is decided by Microsoft 365's permission on the
// ".drovanta" folder, whose 403 this handler reports.
import type { AppState, GraphRef } from '../state/core/records';
import { canTakeOver } from '../state/domain/setup/einrichtung';
import { hasSetupRight, isSteward } from '../state/domain/setup/rights';
import { checkFormat } from './docFormat';
import { CLASH, merge3, overlay, sameValue } from './docMerge';
import { SETUP_DOC, setupDoc } from './docs';
import { appLog, kurz, t } from './outside';
import { registerPushHandler, type PushContext, type PushHandler } from './push';
import type { PushResult, SyncOp } from './queueTypes';
import { setupPath } from './setupFind';
import { docLabel, putNotice, writeSharedDoc } from './sharedWrite';
import { etagKurz, etagWechsel, schluessel } from './teamlog';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const log = (level: 'info' | 'warn', text: string) => appLog(level, 'schreiben', `einrichtung.json: ${text}`);

export const SETUP_TRIES = 5;
const SIGN_TRIES = 3;
const SIGN_DOC = 'wegweiser.json';

/** Keys of `setup` that are never reported as lost. */
const NEVER_LOST = new Set(['history', 'origin', 'presets', 'completedAt', 'completedBy', 'consentAt', 'consentBy', 'tenant', 'teamNotebookGraphId']);

const LABEL_OF: Record<string, string> = {
  numberScheme: 'numberScheme', projectDepth: 'projectDepth', projectsStorage: 'projectsStorage', folders: 'folders', behavior: 'behavior',
  createProjects: 'createProjects', createProjectsIds: 'createProjects', editTemplates: 'editTemplates', editTemplatesIds: 'editTemplates',
  attachmentRule: 'attachmentRule', links: 'links', billing: 'billing', insights: 'insights', workflow: 'workflow', kindLabels: 'workflow',
  modules: 'modules', contactSuggestions: 'contactSuggestions', region: 'region', currency: 'region', holidays: 'region',
  absenceCategories: 'absenceCategories', shareProjectMails: 'shareProjectMails', unassignedTasksFor: 'unassignedTasksFor',
  intakeFolders: 'intakeFolders', mailboxAccess: 'mailboxAccess', approval: 'approval', docTemplatesFolder: 'docTemplates',
  deadlineVariable: 'docTemplates', teamId: 'team', teamSource: 'team', companyMailbox: 'companyMailbox', automations: 'automations',
  steward: 'steward', coStewards: 'coStewards',
};

const nameIn = (list: unknown, id: string): string => {
  const found = Array.isArray(list) ? (list as Obj[]).find((x) => isObject(x) && x.id === id) : undefined;
  return typeof found?.name === 'string' ? found.name : '';
};

/** The label of one setting path ("setup.x", "company.x", "setup.automations.<id>", "templates.<id>"). */
export function settingLabel(path: string, doc: Obj = {}): string {
  const [top, key, ...rest] = path.split('.');
  const setup = isObject(doc.setup) ? doc.setup : {};
  if (top === 'templates' && key) {
    const name = nameIn(doc.templates, [key, ...rest].join('.'));
    return name ? t('einr.key.template', { name }) : t('einr.key.removed');
  }
  if (top === 'setup' && key === 'automations' && rest.length) {
    const name = nameIn(setup.automations, rest.join('.'));
    return name ? t('einr.key.automation', { name }) : t('einr.key.removed');
  }
  if (top === 'company') return t('einr.key.company');
  return t(`einr.key.${LABEL_OF[key ?? ''] ?? 'other'}`);
}

/** The setting paths an entry changes: the changed sub-keys of `setup` and `company`, templates by id. */
export function changedSettings(fields: Obj, base: Obj): string[] {
  const out: string[] = [];
  for (const top of Object.keys(fields)) {
    if (top === 'format') continue;
    const now = fields[top];
    const before = base[top];
    if ((top === 'setup' || top === 'company') && (isObject(now) || isObject(before))) {
      const a = isObject(before) ? before : {};
      const b = isObject(now) ? now : {};
      for (const k of new Set([...Object.keys(a), ...Object.keys(b)])) if (!sameValue(a[k], b[k])) out.push(`${top}.${k}`);
    } else if (top === 'templates') {
      for (const id of changedIds(before, now)) out.push(`templates.${id}`);
    } else out.push(`${top}`);
  }
  return out;
}

function byId(list: unknown): Map<string, unknown> {
  const map = new Map<string, unknown>();
  if (Array.isArray(list)) for (const x of list) if (isObject(x) && typeof x.id === 'string') map.set(x.id, x);
  return map;
}

function changedIds(before: unknown, now: unknown): string[] {
  const a = byId(before);
  const b = byId(now);
  return [...new Set([...a.keys(), ...b.keys()])].filter((id) => !sameValue(a.get(id), b.get(id)));
}

const labels = (paths: readonly string[], doc: Obj) => [...new Set(paths.map((p) => settingLabel(p, doc)))];

/** The value a setting path names in a document: a sub-key, a template or an automation by id. */
function valueAt(path: string, doc: Obj): unknown {
  const [top, key, ...rest] = path.split('.');
  const holder = doc[top];
  if (top === 'templates') return Array.isArray(holder) ? holder.find((x) => isObject(x) && x.id === [key, ...rest].join('.')) : undefined;
  if (!key) return holder;
  const value = isObject(holder) ? holder[key] : undefined;
  if (top === 'setup' && key === 'automations' && rest.length) return Array.isArray(value) ? value.find((x) => isObject(x) && x.id === rest.join('.')) : undefined;
  return value;
}

const DETAIL_VALUE_MAX = 1500;

function detailValue(value: unknown): string {
  if (value === undefined || value === null || value === '' || (Array.isArray(value) && !value.length)) return '–';
  if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') return String(value);
  const json = JSON.stringify(value, null, 2);
  return json.length > DETAIL_VALUE_MAX ? `${json.slice(0, DETAIL_VALUE_MAX)} …` : json;
}

/** What a notice shows on asking: per setting (each label once) its label and the value it had here, blank lines between. */
export function settingsDetail(paths: readonly string[], doc: Obj): string {
  const seen = new Set<string>();
  const blocks: string[] = [];
  for (const path of paths) {
    const label = settingLabel(path, doc);
    if (seen.has(label)) continue;
    seen.add(label);
    blocks.push(`${label}: ${detailValue(valueAt(path, doc))}`);
  }
  return blocks.join('\n\n');
}

/** Merges two id-keyed lists: my changed entries win unless the remote changed them too. */
function mergeById(remote: unknown, own: unknown, base: unknown, prefix: string, lost: string[]): unknown[] {
  const r = byId(remote);
  const o = byId(own);
  const b = byId(base);
  const out = new Map(r);
  for (const id of new Set([...o.keys(), ...b.keys()])) {
    if (sameValue(o.get(id), b.get(id))) continue;
    if (!sameValue(r.get(id), b.get(id)) && !sameValue(r.get(id), o.get(id))) {
      lost.push(`${prefix}${id}`);
      continue;
    }
    if (o.has(id)) out.set(id, o.get(id));
    else out.delete(id);
  }
  const order = [...(Array.isArray(remote) ? remote : []), ...(Array.isArray(own) ? own : [])].filter(isObject).map((x) => x.id as string);
  return [...new Set(order)].filter((id) => out.has(id)).map((id) => out.get(id));
}

/**
 * An automation that the stored document already holds keeps the approval it has there: a merge
 * never makes someone else's automation one approved by me.
 */
function keepTheirApprovals(merged: unknown[], remote: unknown): unknown[] {
  const theirs = byId(remote);
  return merged.map((a) => {
    if (!isObject(a) || typeof a.id !== 'string' || !theirs.has(a.id)) return a;
    const stored = theirs.get(a.id) as Obj;
    const { approved: _mine, ...rest } = a;
    return stored.approved === undefined ? rest : { ...rest, approved: stored.approved };
  });
}

const historyKey = (h: unknown) => (isObject(h) ? `${String(h.at)}|${String(h.action)}|${String(h.by)}` : JSON.stringify(h));

/** The setup merge of a remote document with my changed keys; answers the document and the lost setting paths. */
export function mergeSetup(remote: Obj, own: Obj, fields: readonly string[], base: Obj, takeover: boolean): { doc: Obj; lost: string[] } {
  const doc: Obj = { ...remote };
  const lost: string[] = [];
  for (const key of fields) {
    if (key === 'format') continue;
    if (key === 'templates') {
      doc.templates = mergeById(remote.templates, own.templates, base.templates, 'templates.', lost);
    } else if (key === 'setup' || key === 'company') {
      const r = isObject(remote[key]) ? (remote[key] as Obj) : {};
      const o = isObject(own[key]) ? (own[key] as Obj) : {};
      const b = isObject(base[key]) ? (base[key] as Obj) : {};
      const out: Obj = { ...r };
      for (const sub of new Set([...Object.keys(b), ...Object.keys(o)])) {
        if (sameValue(b[sub], o[sub])) continue;
        if (key === 'setup' && sub === 'history') {
          const all = new Map<string, unknown>();
          for (const h of [...(Array.isArray(r.history) ? r.history : []), ...(Array.isArray(o.history) ? o.history : [])]) all.set(historyKey(h), h);
          out.history = [...all.values()].sort((x, y) => String((x as Obj)?.at ?? '').localeCompare(String((y as Obj)?.at ?? '')));
        } else if (key === 'setup' && sub === 'steward' && takeover) out.steward = o.steward;
        else if (key === 'setup' && sub === 'automations') out.automations = keepTheirApprovals(mergeById(r.automations, o.automations, b.automations, 'setup.automations.', lost), r.automations);
        else {
          const v = merge3(b[sub], o[sub], r[sub]);
          if (v === CLASH) {
            if (!NEVER_LOST.has(sub)) lost.push(`${key}.${sub}`);
          } else if (v === undefined) delete out[sub];
          else out[sub] = v;
        }
      }
      doc[key] = out;
    } else if (sameValue(remote[key], base[key])) {
      if (own[key] === undefined) delete doc[key];
      else doc[key] = own[key];
    }
  }
  return { doc, lost };
}

// ---------------------------------------------------------------- the steward rule

interface Steward {
  id?: string;
  email?: string;
  name?: string;
  via?: string;
}

const stewardOf = (setup: unknown): Steward | undefined => {
  const s = isObject(setup) ? (setup.steward as Steward | undefined) : undefined;
  return s && (s.id || s.email) ? s : undefined;
};
const samePerson = (a: Steward | undefined, b: Steward | undefined) =>
  !!a && !!b && ((!!a.id && a.id === b.id) || (!!a.email && a.email.toLowerCase() === (b.email ?? '').toLowerCase()));

const TEMPLATE_ONLY_SETUP = new Set(['automations', 'intakeFolders']);
const onlyTemplates = (paths: readonly string[]) =>
  paths.every((p) => p.startsWith('templates.') || (p.startsWith('setup.') && TEMPLATE_ONLY_SETUP.has(p.split('.')[1])));

/** Whether I may write these changes to a setup whose steward the given setup names. */
/** The state with the setup of a document read from Microsoft 365, to judge a write against it. */
const judgedBy = (state: AppState, setup: unknown): AppState => ({ ...state, setup: (isObject(setup) ? setup : state.setup) as AppState['setup'] });

function mayWrite(state: AppState, setup: unknown, paths: readonly string[]): boolean {
  const meRecord = state.people.find((p) => p.id === state.me);
  const judged = judgedBy(state, setup);
  if (isSteward(meRecord, judged)) return true;
  return onlyTemplates(paths) && hasSetupRight(judged, 'editTemplates');
}

// ---------------------------------------------------------------- anchors, signposts, forward

const folderAnchor = (anchor: string | undefined) => {
  const m = anchor ? /^([^/:]+)\/([^/]+)$/.exec(anchor) : null;
  return m ? { drive: m[1], item: m[2] } : undefined;
};

/** Where the setup is written: the main storage folder, else the team or app folder for a network storage, else the last place. */
export function setupAnchor(state: AppState): string | undefined {
  const storage = state.setup?.projectsStorage as ({ kind?: string; driveId?: string; itemId?: string } | undefined);
  if (storage?.driveId && storage.itemId) return `${storage.driveId}/${storage.itemId}`;
  if (storage?.kind === 'network') return state.setup?.teamId ? `team:${state.setup.teamId}` : 'approot';
  return ((state.graph?.docs?.setup as GraphRef | undefined)?.extra?.anchor as string | undefined) ?? undefined;
}

const originAt = (doc: unknown): string | undefined => {
  const setup = isObject(doc) && isObject(doc.setup) ? doc.setup : undefined;
  const origin = setup && isObject(setup.origin) ? setup.origin : undefined;
  return typeof origin?.at === 'string' ? origin.at : undefined;
};

interface Item {
  id?: string;
  eTag?: string;
  webUrl?: string;
  parentReference?: { driveId?: string };
}

async function readDoc(ctx: PushContext, path: string, accepted: number[] = [404]): Promise<{ item: Item; doc: Obj } | null> {
  const head = await ctx.call({ method: 'GET', path: `${path}?$select=id,eTag,webUrl,parentReference` }, accepted);
  if (head.status >= 300) return null;
  const content = await ctx.call({ method: 'GET', path: `${path}:/content`, responseType: 'text' }, accepted);
  if (content.status >= 300) return null;
  let doc: Obj = {};
  try {
    const v = JSON.parse(String(content.body ?? '')) as unknown;
    if (isObject(v)) doc = v;
  } catch {
    // unreadable content counts as an empty document
  }
  return { item: head.body as Item, doc };
}

interface Rival {
  anchor: string;
  company?: unknown;
  at?: string;
}

/** Writes the signposts of the roots that point to the setup folder; answers the roots written and a rival found. */
async function writeSigns(ctx: PushContext, roots: readonly string[], target: { drive: string; item: string }, ownOrigin: string | undefined, company: string): Promise<{ written: string[]; rival?: Rival }> {
  const written: string[] = [];
  let rival: Rival | undefined;
  for (const root of roots) {
    const place = root.startsWith('/groups/') ? 'Team-Ablage' : 'Bibliothekswurzel';
    const path = `${root}:/.drovanta/${SIGN_DOC}`;
    for (let round = 1; round <= SIGN_TRIES; round++) {
      const read = await readDoc(ctx, path, [403, 404]);
      const doc = read?.doc ?? {};
      if (read && checkFormat(doc, SIGN_DOC)?.unreadable) {
        appLog('warn', 'datei', `${SIGN_DOC} ${place}: nicht geschrieben: stammt von einer neueren App-Fassung`);
        break;
      }
      const points = isObject(doc.einrichtung) ? (doc.einrichtung as { driveId?: string; itemId?: string }) : undefined;
      if (points?.driveId && points.itemId && (points.driveId !== target.drive || points.itemId !== target.item)) {
        const other = await readDoc(ctx, `/drives/${points.driveId}/items/${points.itemId}:/.drovanta/${SETUP_DOC}`, [403, 404]);
        if (other && originAt(other.doc) !== ownOrigin) {
          appLog('warn', 'datei', `Wegweiser ${place} ${kurz(root)}: zeigt auf eine andere Einrichtung (${kurz(points.itemId)}) – nicht überschrieben`);
          rival ??= { anchor: `${points.driveId}/${points.itemId}`, company: doc.company, at: originAt(other.doc) };
          break;
        }
      }
      const next = { ...doc, format: 1, einrichtung: { driveId: target.drive, itemId: target.item }, company };
      const put = await ctx.call(
        {
          method: 'PUT',
          path: read ? `${path}:/content` : `${path}:/content?@microsoft.graph.conflictBehavior=fail`,
          bodyText: JSON.stringify(next, null, 2),
          contentType: 'application/json',
          headers: read?.item.eTag ? { 'if-match': read.item.eTag } : undefined,
        },
        [403, 404, 409, 412, 423],
      );
      if (put.status === 409 || put.status === 412) continue;
      appLog('info', 'datei', `Wegweiser ${place} ${kurz(root)}: HTTP ${put.status}, ETag ${etagWechsel(read?.item.eTag, (put.body as Item | null)?.eTag)}, zeigt auf ${kurz(target.item)}`);
      if (put.status < 300) written.push(root);
      break;
    }
  }
  return { written, rival };
}

/** Leaves the forward at the old place of a moved setup. */
async function writeForward(ctx: PushContext, oldAnchor: string, newAnchor: string, own: Obj, knownEtag: string | undefined, account: string | undefined): Promise<void> {
  const path = setupPath(oldAnchor, account);
  if (!path) return;
  const read = await readDoc(ctx, path, [403, 404]);
  if (!read || checkFormat(read.doc, SETUP_DOC)?.unreadable) return;
  const theirs = originAt(read.doc);
  const ours = originAt(own);
  if (!(oldAnchor === 'approot' || (theirs && theirs === ours) || (!theirs && read.item.eTag === knownEtag))) {
    log('warn', 'alter Ort der Einrichtung inzwischen geändert bzw. fremd – keine Weiterleitung geschrieben');
    return;
  }
  const put = await ctx.call(
    { method: 'PUT', path: `${path}:/content`, bodyText: JSON.stringify({ ...own, movedTo: { anchor: newAnchor } }, null, 2), contentType: 'application/json', headers: { 'if-match': read.item.eTag ?? '*' } },
    [403, 404, 409, 412, 423],
  );
  log('info', `Weiterleitung am alten Ort der Einrichtung ${kurz(oldAnchor)} → ${kurz(newAnchor)}: HTTP ${put.status}, ETag ${etagWechsel(read.item.eTag, (put.body as Item | null)?.eTag)}`);
}

// ---------------------------------------------------------------- the handler

function stewardText(steward: Steward | undefined, base: Steward | undefined, items: string): { text: string; reason: string } {
  const name = steward?.name || steward?.email || '';
  if (steward?.via === 'takeover' && !samePerson(steward, base)) return { text: t('einr.sync.takenOver', { name, items }), reason: 'takenOver' };
  return { text: t('einr.sync.notSteward', { name, items }), reason: 'steward' };
}

const setupNotice = (reason: string, by: string, items: string[], detail: string) => (draft: AppState) => putNotice(draft, 'setup', () => ({ reason, by, items, ...(detail ? { detail } : {}) }));

const setupPush: PushHandler = async (entry, ctx): Promise<PushResult> => {
  const state = ctx.state;
  const own = setupDoc(state);
  if (!own || !ctx.caps?.onedrive) return { status: 'done' };
  const account = ctx.caps?.account;
  const work = account !== 'personal';
  const fields = entry.fields ?? Object.fromEntries(Object.keys(own).map((k) => [k, own[k]]));
  const base = entry.base ?? {};
  const paths = changedSettings(fields, base);
  const itemLabels = labels(paths, own);
  const items = itemLabels.length ? itemLabels.join(', ') : t('einr.notice.someSettings');
  const detail = settingsDetail(paths, own);
  const baseSetup = isObject(base.setup) ? base.setup : state.setup;
  const newSteward = stewardOf(own.setup);
  const baseSteward = stewardOf(baseSetup);
  const me = state.people.find((p) => p.id === state.me);
  const meAsSteward: Steward | undefined = me ? { id: me.id, email: me.email } : undefined;
  const handover = newSteward?.via === 'handover' && samePerson(baseSteward, meAsSteward) && !samePerson(newSteward, meAsSteward);
  const takeover = newSteward?.via === 'takeover' && samePerson(newSteward, meAsSteward) && !samePerson(newSteward, baseSteward);

  const anchor = setupAnchor(state);
  const path = anchor ? setupPath(anchor, account) : undefined;
  if (!anchor || !path) {
    log('info', 'noch keine Hauptablage gewählt – Einrichtung wird mit ihr gespeichert');
    return { status: 'done' };
  }
  if (work && baseSteward && !handover && !takeover && !mayWrite(state, baseSetup, paths)) {
    log('info', 'Einrichtung nicht geschrieben: verwaltet von jemand anderem');
    const { text, reason } = stewardText(stewardOf(state.setup) ?? baseSteward, baseSteward, items);
    return { status: 'failed', text, apply: setupNotice(reason, baseSteward.name || baseSteward.email || '', itemLabels, detail) };
  }
  const reference = state.graph?.docs?.setup as GraphRef | undefined;
  const lastAnchor = reference?.extra?.anchor as string | undefined;
  const moved = !!lastAnchor && lastAnchor !== anchor;
  const forgetEtag = (draft: AppState) => {
    const ref = draft.graph?.docs?.setup as GraphRef | undefined;
    if (ref) delete ref.etag;
  };

  let knownEtag = moved ? undefined : reference?.etag;
  let result: { item: Item; merged: boolean; lost: string[] };
  if (anchor === 'approot' || path.startsWith('/me/drive/special/approot:')) {
    const written = await writeSharedDoc(ctx, path, own, entry, knownEtag, { label: docLabel(SETUP_DOC), reread: forgetEtag });
    result = { item: { id: written.ref.id, eTag: written.ref.etag, webUrl: written.ref.webUrl, parentReference: { driveId: written.ref.extra?.driveId as string } }, merged: written.merged, lost: [] };
  } else {
    if (moved) {
      log('info', `schreibe Einrichtung an neuen Ort (${folderAnchor(anchor) ? 'Hauptablage' : kurz(anchor)})`);
      const there = await readDoc(ctx, path, [403, 404]);
      if (there) {
        const theirs = originAt(there.doc);
        if (theirs && theirs !== originAt(own)) return { status: 'conflict', text: t('einr.sync.foreignSetup') };
        knownEtag = there.item.eTag;
      }
    }
    result = await writeRounds(ctx, path, own, Object.keys(fields), base, knownEtag, { takeover, work, paths, items, itemLabels, detail, forgetEtag });
  }

  const target = folderAnchor(anchor);
  let signs: string[] = [];
  let rival: Rival | undefined;
  if (target) {
    if (moved) {
      const dir = path.slice(0, path.lastIndexOf('/'));
      try {
        await ctx.call({ method: 'PUT', path: `${dir}/${encodeURIComponent(t('einr.readmeName'))}:/content`, bodyText: t('einr.readme'), contentType: 'text/plain' }, [403, 404, 409, 423]);
      } catch {
        // the readme is a courtesy: its failure leaves the setup written
      }
      await writeForward(ctx, lastAnchor!, anchor, own, reference?.etag, account);
    }
    const roots = [`/drives/${target.drive}/root`, ...(state.setup?.teamId ? [`/groups/${state.setup.teamId}/drive/root`] : [])];
    if (moved || reference?.extra?.signs !== roots.join(',')) {
      const company = isObject(own.company) && typeof own.company.name === 'string' ? own.company.name : state.company.name;
      ({ written: signs, rival } = await writeSigns(ctx, roots, target, originAt(own), company));
    } else signs = roots;
  }
  const lostLabels = labels(result.lost, own);
  const lostDetail = settingsDetail(result.lost, own);
  return {
    status: 'done',
    apply: (draft) => {
      const docs = ((draft.graph ??= {}).docs ??= {});
      const extra: Obj = { anchor };
      if (result.item.parentReference?.driveId) extra.driveId = result.item.parentReference.driveId;
      if (signs.length) extra.signs = signs.join(',');
      if (result.merged) extra.stale = '1';
      docs.setup = { id: String(result.item.id ?? ''), ...(result.item.eTag ? { etag: result.item.eTag } : {}), ...(result.item.webUrl ? { webUrl: result.item.webUrl } : {}), extra };
      if (lostLabels.length) putNotice(draft, 'setup', () => ({ reason: 'clash', items: lostLabels, ...(lostDetail ? { detail: lostDetail } : {}) }));
      if (rival) draft.graph!.rivalSetup = rival;
      const text = rival ? t('einr.sync.foreignSign') : lostLabels.length ? t('einr.sync.clash', { items: lostLabels.join(', ') }) : undefined;
      if (text) draft.sync = [{ id: `einr-${Date.now().toString(36)}`, at: new Date().toISOString(), direction: 'provision', text }, ...draft.sync].slice(0, 200);
    },
  };
};

interface RoundOptions {
  takeover: boolean;
  work: boolean;
  paths: string[];
  items: string;
  itemLabels: string[];
  detail: string;
  forgetEtag: (draft: AppState) => void;
}

/** The writes of einrichtung.json, up to 5 rounds: read when refused, check the steward in the read document, merge per setting. */
async function writeRounds(ctx: PushContext, path: string, own: Obj, fields: string[], base: Obj, known: string | undefined, o: RoundOptions): Promise<{ item: Item; merged: boolean; lost: string[] }> {
  let doc = own;
  let etag = known;
  let missingOnce = false;
  let merged = false;
  const lost = new Set<string>();
  const keys = schluessel(fields);
  for (let round = 1; round <= SETUP_TRIES; round++) {
    let status: number;
    let body: unknown;
    const creating = !etag;
    if (round === 1 && etag) status = 412;
    else {
      const put = await ctx.call(
        {
          method: 'PUT',
          path: creating ? `${path}:/content?@microsoft.graph.conflictBehavior=fail` : `${path}:/content`,
          bodyText: JSON.stringify(doc, null, 2),
          contentType: 'application/json',
          headers: creating ? undefined : { 'if-match': etag! },
        },
        creating ? [409, 403, 404] : [412, 403, 404],
      );
      status = put.status;
      body = put.body;
    }
    if (status === 403) {
      log('warn', `nicht geschrieben: kein Schreibrecht am Ort (403); Schlüssel ${keys}`);
      const steward = stewardOf(own.setup);
      const name = steward?.name || steward?.email || '';
      return ctx.stop({ status: 'failed', text: t('einr.sync.noWrite', { name, items: o.items }), apply: setupNotice('noWrite', name, o.itemLabels, o.detail) });
    }
    if (status === 404) {
      if (etag && !missingOnce) {
        log('warn', `Datei fehlt (404, gemerkt war ${etagKurz(etag)}) – lege neu an`);
        missingOnce = true;
        etag = undefined;
        continue;
      }
      log('warn', 'nicht geschrieben: Ordner der Einrichtung fehlt (404) – Hauptablage verschoben/gelöscht?');
      return ctx.stop({ status: 'failed', text: t('einr.notice.setupGone'), apply: (draft) => putNotice(draft, 'setupGone', () => ({})) });
    }
    if (status < 300) {
      const item = body as Item;
      log('info', `${creating ? 'angelegt' : 'geschrieben'} ETag ${etagWechsel(known, item?.eTag)}; Schlüssel ${keys}; ${merged ? 'fremde Änderung seit eigenem Lesen – je Einstellung zusammengeführt' : 'seit eigenem Lesen unverändert'}${lost.size ? `; ${lost.size} eigene Einstellungen verworfen (Übernahme/Widerspruch)` : ''}${round > 1 ? `; ${round} Versuche` : ''}${o.takeover ? '; Übernahme' : ''}`);
      return { item, merged, lost: [...lost] };
    }
    // 412 or 409: read what is there and merge into it
    const head = await ctx.call({ method: 'GET', path: `${path}?$select=id,eTag,lastModifiedBy` }, [404]);
    if (head.status === 404) {
      etag = undefined;
      continue;
    }
    const item = head.body as Item & { lastModifiedBy?: { user?: { id?: string; displayName?: string; email?: string } } };
    const content = await ctx.call({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
    let remote: Obj = {};
    try {
      const v = JSON.parse(String(content.body ?? '')) as unknown;
      if (isObject(v)) remote = v;
    } catch {
      // unreadable: merged as an empty document
    }
    if (creating && status === 409) {
      const theirs = originAt(remote);
      if (theirs && theirs !== originAt(own)) {
        log('warn', `nicht angelegt: dort liegt inzwischen eine andere Einrichtung (Ursprung ${kurz(theirs)}, eigener ${kurz(originAt(own))})`);
        return ctx.stop({ status: 'conflict', text: t('einr.sync.foreignSetup') });
      }
    }
    const check = checkFormat(remote, SETUP_DOC);
    if (check) {
      const writer = item.lastModifiedBy?.user;
      const name = writer?.displayName || writer?.email || '';
      const label = docLabel(SETUP_DOC);
      log('warn', `nicht geschrieben: stammt von einer neueren App-Fassung (Format ${String(remote.format)}${check.minApp ? `, minApp ${check.minApp}` : ', neuere Bauart'}, zuletzt von ${kurz(writer?.id)})`);
      return ctx.stop({
        status: 'failed',
        text: name ? t('stand.newer', { name, items: label }) : t('stand.newerUnknown', { items: label }),
        apply: (draft) => {
          putNotice(draft, 'newer', (earlier) => ({ items: [...((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== label), label], ...(name ? { by: name } : {}) }));
          o.forgetEtag(draft);
        },
      });
    }
    const remoteSteward = stewardOf(remote.setup);
    // Someone else took over meanwhile: my take-over stands only where I could take it from them.
    const meNow = ctx.state.people.find((p) => p.id === ctx.state.me);
    if (o.takeover && remoteSteward && !samePerson(remoteSteward, meNow ? { id: meNow.id, email: meNow.email } : undefined)
      && !canTakeOver(judgedBy(ctx.state, remote.setup))) {
      log('warn', `nicht geschrieben: schon übernommen von ${kurz(remoteSteward.id ?? remoteSteward.email)} (ETag ${etagKurz(item.eTag)})`);
      const name = remoteSteward.name || remoteSteward.email || '';
      return ctx.stop({ status: 'failed', text: t('einr.sync.takenOver', { name, items: o.items }), apply: setupNotice('takenOver', name, o.itemLabels, o.detail) });
    }
    if (o.work && remoteSteward && !o.takeover && !mayWrite(ctx.state, remote.setup, o.paths)) {
      log('warn', `nicht geschrieben: ich verwalte die Einrichtung laut Datei nicht (Verwalter ${kurz(remoteSteward.id ?? remoteSteward.email)}, ${remoteSteward.via ?? '–'}; ETag ${etagKurz(item.eTag)}); Schlüssel ${keys}`);
      const { text, reason } = stewardText(remoteSteward, stewardOf(base.setup), o.items);
      return ctx.stop({ status: 'failed', text, apply: setupNotice(reason, remoteSteward.name || remoteSteward.email || '', o.itemLabels, o.detail) });
    }
    if (round === 1 && item.eTag === known) {
      const next: Obj = { ...remote };
      for (const k of fields) next[k] = overlay(base[k], own[k], remote[k]);
      doc = next;
    } else {
      const m = mergeSetup(remote, own, fields, base, o.takeover);
      doc = m.doc;
      for (const p of m.lost) lost.add(p);
      merged = true;
    }
    if (item.eTag !== known) merged = true;
    etag = item.eTag;
  }
  log('warn', `nicht geschrieben: ändert sich gerade (${SETUP_TRIES}× 409/412) – später erneut`);
  return ctx.stop({ status: 'retry', text: t('sync.fileIsChangingRightNow') });
}

/** Installs the "doc.setup" handler; answers its removal. */
export function registerSetupHandler(): () => void {
  return registerPushHandler('doc.setup', setupPush);
}

export type { SyncOp };
