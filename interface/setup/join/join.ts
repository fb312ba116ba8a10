// Joining another company setup: the comparison of the own setup with the other one, the values
// chosen to keep or to propose, the backup of the own setup, and the proposals document.
// Microsoft 365 is reached through a request function, so every step can be tried on a stand-in.
import { t } from '../../shell/lang';
import type { AppState, CompanySetup, ProjectTemplate } from '../../state/core/records';
import { isSteward, samePerson } from '../../state/domain/setup/rights';
import { originOf } from '../../state/domain/setup/einrichtung';
import { regionLabel } from '../../state/domain/tasks/workingTime';
import './messages';
import '../messages';

export type Request = (req: { method: 'GET' | 'PUT' | 'DELETE'; path: string; body?: unknown; bodyText?: string; contentType?: string; headers?: Record<string, string> }) => Promise<{ status: number; body: unknown; headers?: Record<string, string | undefined> }>;

export interface SetupDocument {
  format: number;
  company?: { name?: string; domain?: string; teamName?: string; sharedMailbox?: string };
  setup: CompanySetup;
  templates?: ProjectTemplate[];
}

/** Keys a join never compares nor applies. */
export const NOT_COMPARED = new Set([
  'projectsStorage', 'teamId', 'teamSource', 'steward', 'coStewards', 'origin', 'history', 'presets', 'completedAt', 'completedBy',
  'consentAt', 'consentBy', 'tenant', 'teamNotebookGraphId', 'teamNotebookId', 'automations',
]);

/** The label key of a setting; keys that share a label share one row. */
const LABEL_OF: Record<string, string> = {
  numberScheme: 'numberScheme', projectDepth: 'projectDepth', folders: 'folders', behavior: 'behavior',
  createProjects: 'createProjects', createProjectsIds: 'createProjects', editTemplates: 'editTemplates', editTemplatesIds: 'editTemplates',
  attachmentRule: 'attachmentRule', links: 'links', billing: 'billing', insights: 'insights', workflow: 'workflow', kindLabels: 'workflow',
  modules: 'modules', contactSuggestions: 'contactSuggestions', region: 'region', currency: 'region', holidays: 'region',
  absenceCategories: 'absenceCategories', shareProjectMails: 'shareProjectMails', unassignedTasksFor: 'unassignedTasksFor',
  intakeFolders: 'intakeFolders', mailboxAccess: 'mailboxAccess', approval: 'approval', docTemplatesFolder: 'docTemplates',
  deadlineVariable: 'docTemplates', companyMailbox: 'companyMailbox',
};

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

function canonical(value: unknown): string {
  return (
    JSON.stringify(value, (_k, v: unknown) => (isObj(v) ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : v)) ?? 'undefined'
  );
}

const same = (a: unknown, b: unknown) => canonical(a) === canonical(b);

const POLICIES = new Set(['members', 'owners', 'selected']);
const APPROVERS = new Set(['members', 'owners', 'lead', 'selected']);

/**
 * A value as the comparison shows it; `key`, the setting it belongs to, gives the words of its
 * codes. A record without a name of its own says what it holds where that is plain (the region's
 * country, a switch on or off, how many of its choices are on), so that no row shows a code or
 * reads "present" on both sides while the values differ.
 */
export function displayValue(value: unknown, key = ''): string {
  if (value === undefined || value === null || value === '') return '–';
  if (typeof value === 'boolean') return t(value ? 'common.yes' : 'common.no');
  if ((key === 'createProjects' || key === 'editTemplates') && typeof value === 'string' && POLICIES.has(value)) return t(`settings.policy.${value}`);
  if (typeof value === 'string' || typeof value === 'number') {
    const text = String(value);
    return text.length > 40 ? `${text.slice(0, 39)}…` : text;
  }
  if (Array.isArray(value)) {
    if (!value.length) return '–';
    // Lists of person ids name how many people they hold, never the ids.
    if (key.endsWith('Ids')) return t('stand.join.people', { count: value.length });
    const plain = value.every((v) => typeof v === 'string' || typeof v === 'number');
    return plain && value.length <= 3 ? value.join(', ') : t('stand.join.entries', { count: value.length });
  }
  if (isObj(value)) {
    if (key === 'approval' && typeof value.who === 'string' && APPROVERS.has(value.who)) return t(`stand.join.approval.${value.who}`);
    for (const k of ['name', 'label', 'pattern', 'mode']) if (typeof value[k] === 'string' || typeof value[k] === 'number') return displayValue(value[k]);
    if (typeof value.country === 'string' && value.country) return displayValue(regionLabel(value.country));
    if (typeof value.enabled === 'boolean') return t(value.enabled ? 'stand.join.on' : 'stand.join.off');
    // A record of choices (switches, or ways that "none" turns off): how many are on.
    const choices = Object.values(value);
    if (choices.length && choices.every((v) => typeof v === 'boolean' || typeof v === 'string')) {
      return t('stand.join.switches', { count: choices.filter((v) => v === true || (typeof v === 'string' && v !== '' && v !== 'none')).length, total: choices.length });
    }
    return t('stand.join.present');
  }
  return t('stand.join.present');
}

export interface CompareRow {
  key: string;
  label: string;
  mine: string;
  company: string;
}

const nameOf = (x: { name?: string; manifest?: { name?: string }; id?: string }) => String(x.name || x.manifest?.name || x.id || '').trim().toLowerCase();
const IGNORED_IN_ITEMS = new Set(['id', 'updatedAt', 'createdAt', 'approved', 'version']);
const stripped = (x: Record<string, unknown>) => Object.fromEntries(Object.entries(x).filter(([k]) => !IGNORED_IN_ITEMS.has(k)));

function itemRows(kind: 'templates' | 'automations', mine: readonly Record<string, unknown>[], theirs: readonly Record<string, unknown>[]): CompareRow[] {
  const rows: CompareRow[] = [];
  for (const own of mine) {
    const match = theirs.find((x) => nameOf(x) === nameOf(own));
    if (match && same(stripped(own), stripped(match))) continue;
    const name = String(own.name ?? (own.manifest as { name?: string } | undefined)?.name ?? own.id ?? '');
    rows.push({
      key: `${kind}.${String(own.id)}`,
      label: t(kind === 'templates' ? 'stand.join.template' : 'stand.join.automation', { name }),
      mine: t(match ? 'stand.join.changed' : 'stand.join.present'),
      company: match ? t('stand.join.present') : '–',
    });
  }
  return rows;
}

/** The rows where the own setup differs from the other one; keys of one label share a row. */
export function compareRows(own: SetupDocument, other: SetupDocument): CompareRow[] {
  const rows = new Map<string, { keys: string[]; mine: string[]; company: string[] }>();
  for (const [key, value] of Object.entries(own.setup)) {
    if (NOT_COMPARED.has(key) || value === undefined) continue;
    const theirs = (other.setup as Record<string, unknown>)[key];
    if (same(value, theirs)) continue;
    const label = LABEL_OF[key] ?? 'other';
    const row = rows.get(label) ?? { keys: [], mine: [], company: [] };
    row.keys.push(`setup.${key}`);
    row.mine.push(displayValue(value, key));
    row.company.push(displayValue(theirs, key));
    rows.set(label, row);
  }
  const out: CompareRow[] = [...rows].map(([label, r]) => ({ key: r.keys.join(','), label: t(`einr.key.${label}`), mine: r.mine.join(' · '), company: r.company.join(' · ') }));
  out.push(...itemRows('templates', (own.templates ?? []) as never, (other.templates ?? []) as never));
  out.push(...itemRows('automations', (own.setup.automations ?? []) as never, (other.setup.automations ?? []) as never));
  return out;
}

/** The own setup as a document, only when the user is its origin person. */
export function ownSetupDocument(s: AppState): SetupDocument | null {
  const origin = originOf(s);
  const me = s.people.find((p) => p.id === s.me) ?? { id: s.me };
  if (!origin || !samePerson(me, origin)) return null;
  const setup = structuredClone(s.setup ?? {}) as CompanySetup;
  delete setup.teamNotebookId;
  const shared = s.mailboxes.find((m) => m.id === s.company.sharedMailboxId)?.address;
  return {
    format: 1,
    company: { name: s.company.name, domain: s.company.domain, teamName: s.company.teamName, ...(shared ? { sharedMailbox: shared } : {}) },
    setup,
    templates: structuredClone(s.templates),
  };
}

/** May the user change the other setup, judged by that setup's steward and co-stewards? */
export function mayChangeOther(s: AppState, other: SetupDocument): boolean {
  const probe = { ...s, setup: { ...(s.setup ?? {}), steward: other.setup.steward, coStewards: other.setup.coStewards, origin: other.setup.origin } } as AppState;
  return isSteward(s.people.find((p) => p.id === s.me), probe);
}

/** The values of the chosen keys, read from the own setup: setup keys, templates and automations by id. */
export function valuesOf(own: SetupDocument, keys: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const row of keys) {
    for (const key of row.split(',')) {
      const [kind, ...rest] = key.split('.');
      const id = rest.join('.');
      if (kind === 'setup') out[key] = structuredClone((own.setup as Record<string, unknown>)[id]);
      else if (kind === 'templates') out[key] = structuredClone(own.templates?.find((x) => x.id === id));
      else if (kind === 'automations') out[key] = structuredClone(((own.setup.automations ?? []) as { id?: string }[]).find((x) => x.id === id));
    }
  }
  return out;
}

/** Applies chosen values to a state draft; answers how many were applied. */
export function applyValues(d: AppState, values: Record<string, unknown>, now: Date = new Date()): number {
  let n = 0;
  const setup = (d.setup ??= {}) as CompanySetup;
  for (const [key, value] of Object.entries(values)) {
    const [kind, ...rest] = key.split('.');
    const id = rest.join('.');
    if (kind === 'setup') {
      if (NOT_COMPARED.has(id)) continue;
      (setup as Record<string, unknown>)[id] = structuredClone(value);
      n++;
    } else if (kind === 'templates' && isObj(value)) {
      const template = structuredClone(value) as unknown as ProjectTemplate;
      const byName = d.templates.findIndex((x) => nameOf(x as never) === nameOf(template as never));
      if (byName >= 0) d.templates[byName] = { ...template, id: d.templates[byName].id };
      else d.templates.push(d.templates.some((x) => x.id === template.id) ? { ...template, id: `${template.id}-${now.getTime().toString(36)}` } : template);
      n++;
    } else if (kind === 'automations' && isObj(value)) {
      const automation = structuredClone(value) as Record<string, unknown>;
      delete automation.approved;
      const list = ((setup.automations ?? []) as Record<string, unknown>[]).slice();
      const byName = list.findIndex((x) => nameOf(x as never) === nameOf(automation as never));
      if (byName >= 0) list[byName] = { ...automation, id: list[byName].id };
      else list.push(list.some((x) => x.id === automation.id) ? { ...automation, id: `${String(automation.id)}-${now.getTime().toString(36)}` } : automation);
      setup.automations = list;
      n++;
    }
  }
  return n;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "einrichtung-sicherung-YYYY-MM-DD-HH-MM-SS.json" in UTC. */
export function backupName(now: Date): string {
  return `einrichtung-sicherung-${now.getUTCFullYear()}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}-${pad(now.getUTCHours())}-${pad(now.getUTCMinutes())}-${pad(now.getUTCSeconds())}.json`;
}

export const FALLBACK_APP_FOLDER = 'Apps/drovanta Zivevuve';

/** Writes the backup into the app folder, else (HTTP 400) into the fallback folder; answers its path. */
export async function writeBackup(request: Request, doc: SetupDocument, now: Date = new Date()): Promise<string> {
  const name = backupName(now);
  const bodyText = JSON.stringify({ ...doc, backup: { at: now.toISOString() } }, null, 2);
  const put = (folder: string) =>
    request({ method: 'PUT', path: `${folder}/${encodeURIComponent(name)}:/content?@microsoft.graph.conflictBehavior=rename`, bodyText, contentType: 'application/json' });
  let answer = await put('/me/drive/special/approot:');
  let folder = '/me/drive/special/approot:';
  if (answer.status === 400) {
    folder = `/me/drive/root:/${FALLBACK_APP_FOLDER.split('/').map(encodeURIComponent).join('/')}`;
    answer = await put(folder);
  }
  if (answer.status < 200 || answer.status >= 300) throw new Error(`HTTP ${answer.status}`);
  const item = (answer.body ?? {}) as { name?: string };
  return `${folder}/${encodeURIComponent(item.name ?? name)}`;
}

export interface Proposal {
  by: { id: string; email: string; name: string };
  at: string;
  values: Record<string, unknown>;
  labels: string[];
}

/** Sets (or with null removes) one key of vorschlaege.json, with up to 4 tries against concurrent writers. */
export async function writeProposal(request: Request, folder: { driveId: string; itemId: string }, key: string, proposal: Proposal | null): Promise<void> {
  const path = `/drives/${folder.driveId}/items/${folder.itemId}:/.drovanta/vorschlaege.json`;
  for (let attempt = 0; attempt < 4; attempt++) {
    const meta = await request({ method: 'GET', path: `${path}?$select=id,eTag` });
    if (meta.status !== 200 && meta.status !== 404) throw new Error(`HTTP ${meta.status}`);
    let doc: { format: number; proposals: Record<string, unknown> } = { format: 1, proposals: {} };
    let etag: string | undefined;
    const exists = meta.status === 200;
    if (exists) {
      etag = (meta.body as { eTag?: string } | null)?.eTag ?? undefined;
      const content = await request({ method: 'GET', path: `${path}:/content` });
      if (content.status !== 200 && content.status !== 404) throw new Error(`HTTP ${content.status}`);
      if (content.status === 200) {
        const json = (typeof content.body === 'string' ? JSON.parse(content.body) : content.body) as { format?: number; proposals?: Record<string, unknown> } | null;
        if (json && typeof json.format === 'number' && json.format > 1) throw new Error('newer');
        if (json && isObj(json.proposals)) doc = { format: 1, proposals: json.proposals };
      }
    }
    if (proposal) doc.proposals[key] = proposal;
    else delete doc.proposals[key];
    const answer = await request({
      method: 'PUT',
      path: `${path}:/content${exists ? '' : '?@microsoft.graph.conflictBehavior=fail'}`,
      bodyText: JSON.stringify(doc, null, 1),
      contentType: 'application/json',
      ...(exists ? { headers: { 'If-Match': etag ?? '*' } } : {}),
    });
    if (answer.status === 409 || answer.status === 412) continue;
    if (answer.status >= 300) throw new Error(`HTTP ${answer.status}`);
    return;
  }
  throw new Error('busy');
}

/** The key of a proposal: the proposer's address in lower case, else the id. */
export const proposalKey = (by: { id: string; email?: string }) => (by.email ? by.email.toLowerCase() : by.id);
