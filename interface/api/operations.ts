// The catalog itself: every operation in its fixed order, which is also the
// order of the MCP tool list, of the API description's paths and of route
// matching ties. Rows whose work is not built yet keep their route and their
// place, answer 503 after the checks and stay out of the tool list.
import type { AppState } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { personalProjectState } from '../state/domain/projects/projectState';
import { nextProjectNumber, numberSchemeOf } from '../state/domain/numbers/projectNumbers';
import { t } from '../shell/lang';
import { CORE_PERMISSIONS, type Method, type OperationContext, type OperationDef, type Scope } from './catalog';
import { bool, obj, str, type InputSchema, type ObjectSchema } from './schema';
import { findProject, findTask } from './references';
import { projectDetail, projectSummary, taskRecord } from './records';
import { ROWS } from './rows';
import { FILE_WORK } from './ops/files';
import { MAIL_WORK } from './ops/mails';

// Project numbers in German order with their digits as numbers ("26-9" before "26-10"), one
// collator for every list instead of one per comparison.
const byNumber = new Intl.Collator('de', { numeric: true });

type Input = Record<string, unknown>;
type Work = Pick<OperationDef, 'run' | 'describe' | 'access'> & { input?: ObjectSchema };

export const CORE_COUNT = 39;

const param = (name: string) => `ops.p.${name}`;
const nameOf = (state: AppState, id: string) => state.people.find((p) => p.id === id)?.name;

/** The work of the operations that are built, by name; every other row answers 503. */
const WORK: Record<string, Work> = {
  ...FILE_WORK,
  ...MAIL_WORK,
  projects_list: {
    input: obj('api.op.projects_list.d', {
      scope: str(param('scope'), { enum: ['personal', 'company'] }),
      includeArchived: bool(param('includeArchived')),
      query: str(param('query')),
    }),
    run: (ctx, input) => {
      const state = ctx.state();
      const now = ctx.now().getTime();
      const query = typeof input.query === 'string' ? input.query.trim().toLowerCase() : '';
      const list = state.projects
        .filter((p) => input.includeArchived === true || !p.archived)
        .filter((p) => input.scope !== 'personal' || personalProjectState(state, p.id, now) !== 'none')
        .filter((p) => !query || projectTitle(p).toLowerCase().includes(query))
        .sort((a, b) => byNumber.compare(a.number ?? '', b.number ?? ''));
      return { projects: list.map((p) => projectSummary(state, p, now)) };
    },
  },
  project_get: {
    input: obj('api.op.project_get.d', { projectId: str(param('projectId'), { minLength: 1 }) }, { required: ['projectId'] }),
    run: (ctx, input) => {
      const state = ctx.state();
      return projectDetail(state, findProject(state, String(input.projectId)), ctx.now().getTime());
    },
  },
  templates_list: {
    input: obj('api.op.templates_list.d', {}),
    run: (ctx) => {
      const state = ctx.state();
      return {
        templates: state.templates
          .filter((x) => x.active)
          .map((x) => ({
            id: x.id,
            name: x.name,
            description: x.description,
            version: x.version,
            variables: x.variables.map((v) => ({ key: v.key, label: v.label, type: v.type, required: v.required ?? false, default: v.value })),
            roles: x.roles.map((r) => ({ ...r, kind: r.kind ?? 'contact' })),
            buckets: x.buckets,
            tasks: x.tasks.length,
            numberScheme: numberSchemeOf(state, x.id),
            nextNumber: nextProjectNumber(state, x.id, ctx.now()),
          })),
      };
    },
  },
  people_list: {
    input: obj('api.op.people_list.d', {}),
    run: (ctx) => {
      const state = ctx.state();
      return { people: state.people.map((p) => ({ id: p.id, name: p.name, email: p.email, title: p.title, me: p.id === state.me })) };
    },
  },
  task_get: {
    input: obj('api.op.task_get.d', { taskId: str(param('taskId'), { minLength: 1 }) }, { required: ['taskId'] }),
    run: (ctx, input) => {
      const state = ctx.state();
      const task = findTask(state, String(input.taskId));
      return {
        ...taskRecord(state, task),
        comments: (task.comments ?? []).map((c) => ({ id: c.id, by: nameOf(state, c.by), at: c.at, text: c.text })),
        attachments: (task.attachments ?? []).map((a) => ({ id: a.id, name: a.name, fileId: a.fileId, url: a.url, conversationId: a.conversationId })),
        history: (task.history ?? []).map((h) => ({ at: h.at, by: nameOf(state, h.by), text: h.text })),
      };
    },
  },
};

/** The group label of a row, in the current language. */
function tagOf(name: string, index: number): string {
  const key = ((): string => {
    if (/^(mail|mails)_|^project_outlook_folder$/.test(name)) return 'Mail';
    if (/^(automation|automations)_/.test(name)) return 'automations.title';
    if (name === 'search') return 'api.search';
    if (index < CORE_COUNT) {
      if (/^(events|time|work)_/.test(name)) return 'api.calendarAndTime';
      if (/^(tasks?)_/.test(name)) return 'common.tasks';
      if (/^(files?|folder|document)/.test(name)) return 'common.files';
      if (/^contacts?_/.test(name)) return 'common.contacts';
      return 'common.projects';
    }
    if (/^contacts?_/.test(name)) return 'ops.tag.contacts';
    if (/^chats?_/.test(name)) return 'ops.tag.chat';
    if (/^notes?_/.test(name)) return 'ops.tag.notes';
    if (/^(event|events|calendar)_/.test(name)) return 'ops.tag.calendar';
    if (/^(timer|activity_add|time_entry_update)$/.test(name)) return 'ops.tag.time';
    if (/^(service_type_save|rate_save|project_budget|time_segments_update|time_notice|insights_policy)$/.test(name)) return 'ops.tag.billing';
    if (/^(status|task|tasks)_/.test(name)) return 'common.tasks';
    if (/^(file|files|trash|share_link|intake|downloads|linked_folder|save_as)_?/.test(name)) return 'common.files';
    if (index >= 146 || name === 'deadline_variable') return 'ops.tag.settings';
    return 'common.projects';
  })();
  return key === 'Mail' ? key : t(key);
}

const PATH_PARAM = /\{(\w+)\}/g;

/** Path parameters of a row not built yet, with its body left open. */
function openInput(name: string, path: string, core: boolean): ObjectSchema {
  const props: Record<string, InputSchema> = {};
  const required: string[] = [];
  for (const [, p] of path.matchAll(PATH_PARAM)) {
    props[p] = str(param(p), { minLength: 1 });
    required.push(p);
  }
  return obj(core ? `api.op.${name}.d` : `ops.${name}.d`, props, { required, additionalProperties: true });
}

/** The rows asked in every confirmation mode: sending, saving, approving. */
const ALWAYS: Record<string, (input: Input) => boolean> = {
  mail_send: () => true,
  automation_save: () => true,
  automation_update: (input) => input.approve === true || input.approveForMe === true,
};

function build(line: string, index: number): OperationDef {
  const [name, method, path, scope, permission, module, destructive] = line.split(' ');
  const core = index < CORE_COUNT;
  const keyBase = core ? `api.op.${name}` : `ops.${name}`;
  const work = WORK[name];
  const entry: OperationDef = {
    name,
    get title() {
      return t(`${keyBase}.t`);
    },
    get description() {
      return t(`${keyBase}.d`);
    },
    get tag() {
      return tagOf(name, index);
    },
    ...(core ? {} : { permission }),
    scope: scope as Scope,
    method: method as Method,
    path,
    ...(module !== '-' ? { module } : {}),
    ...(destructive === 'x' ? { destructive: true } : {}),
    input: work?.input ?? openInput(name, path, core),
    ...(work?.run ? { run: work.run } : {}),
    ...(work?.describe ? { describe: work.describe } : {}),
    ...(work?.access ? { access: work.access } : {}),
    ...(ALWAYS[name] ? { alwaysAsk: ALWAYS[name] } : {}),
  };
  if (core && CORE_PERMISSIONS[name] !== permission) throw new Error(`${name}: permission table and rows differ`);
  return entry;
}

export const OPERATIONS: readonly OperationDef[] = ROWS.trim()
  .split('\n')
  .map((line, i) => build(line.trim(), i));

const BY_NAME = new Map(OPERATIONS.map((op) => [op.name, op]));

export function opByName(name: string): OperationDef | undefined {
  return BY_NAME.get(name);
}

/** Whether a row does its work in this version (the others answer 503). */
export const isBuilt = (entry: OperationDef): boolean => typeof entry.run === 'function';

export type { OperationContext };
