// The operations catalog's core: the entry record, the caller record, the one
// call pipeline every caller goes through (local API, MCP, automations) and
// how a write becomes one labelled, undoable store change.
import type { AppState } from '../state/core/records';
import { moduleOn } from '../state/domain/setup/setup';
import { t } from '../shell/lang';
import { validateInput, type ObjectSchema } from './schema';

export type Scope = 'read' | 'write';
export type ConfirmMode = 'all' | 'delete' | 'none';
export type Method = 'GET' | 'POST' | 'PATCH' | 'DELETE';

export interface AccessNeed {
  permission: string;
  where?: string[];
}

export interface RawResult {
  raw: { contentType: string; body: string };
}

export class OperationError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly details?: string[],
  ) {
    super(message);
    this.name = 'OperationError';
  }
}

export interface ApiClient {
  id: string;
  name: string;
  scopes: readonly string[];
  confirm: ConfirmMode;
  /** Permissions granted beyond what the scopes hold; absent for automations and older clients. */
  permissions?: readonly string[] | null;
}

export interface ConfirmRequest {
  client: ApiClient;
  title: string;
  detail: string;
  destructive: boolean;
  /** Asked in every confirmation mode; the prompt offers no "Don't ask again". */
  always: boolean;
  operation: string;
}

export interface OperationContext {
  client: ApiClient;
  state(): AppState;
  mutate(label: string, recipe: (draft: AppState) => void): void;
  confirm(request: ConfirmRequest): Promise<boolean>;
  changed?(label: string): void;
  files?: unknown;
  now(): Date;
  permits?(needs: AccessNeed[]): string[];
  resume?: boolean;
  flush?(): void | Promise<void>;
}

export interface OperationDef {
  name: string;
  readonly title: string;
  readonly description: string;
  permission?: string;
  scope: Scope;
  method: Method;
  path: string;
  readonly tag: string;
  module?: string;
  destructive?: boolean;
  input: ObjectSchema;
  access?(state: AppState, input: Record<string, unknown>): AccessNeed[];
  describe?(state: AppState, input: Record<string, unknown>): string;
  /** Absent while the operation is not built yet: the call then answers 503. */
  run?(context: OperationContext, input: Record<string, unknown>): unknown;
  /** The call asks in every confirmation mode (sending, saving or approving automations). */
  alwaysAsk?(input: Record<string, unknown>): boolean;
}

/** The permissions of the core entries, which carry none of their own. */
export const CORE_PERMISSIONS: Readonly<Record<string, string>> = {
  projects_list: 'projects.read',
  project_get: 'projects.read',
  project_create: 'projects.create',
  templates_list: 'projects.read',
  people_list: 'people.read',
  tasks_list: 'tasks.read',
  task_get: 'tasks.read',
  task_create: 'tasks.write',
  task_update: 'tasks.write',
  task_move: 'tasks.write',
  task_assign: 'tasks.write',
  task_comment: 'tasks.write',
  task_delete: 'tasks.write',
  mails_list: 'mail.read',
  mail_get: 'mail.read',
  mail_assign: 'mail.write',
  mail_set_done: 'mail.write',
  mail_draft_create: 'mail.draft',
  mail_task_create: 'tasks.write',
  mail_categories_list: 'mail.read',
  mail_categorize: 'mail.write',
  files_list: 'files.read',
  files_search: 'files.read',
  document_templates_list: 'files.read',
  document_from_template: 'documents.render',
  file_read: 'files.read',
  file_write: 'files.write',
  file_copy: 'files.write',
  folder_create: 'files.write',
  automations_list: 'automations.read',
  automation_run: 'automations.write',
  automation_save: 'automations.write',
  events_list: 'calendar.read',
  time_segments: 'time.read',
  time_export: 'time.read',
  work_times: 'time.read',
  contacts_list: 'contacts.read',
  contact_create: 'contacts.write',
  search: 'search',
};

/** Permissions a client holds only when they are granted by name. */
export const EXPLICIT_PERMISSIONS = ['mail.send', 'automations.write', 'settings.write', 'files.share'] as const;

export function opPermission(entry: Pick<OperationDef, 'name' | 'permission'>): string {
  return entry.permission ?? CORE_PERMISSIONS[entry.name] ?? entry.name;
}

/** Whether a client of the local API holds a permission: its scopes' defaults plus what was granted by name. */
export function clientHolds(client: ApiClient, permission: string): boolean {
  if (client.permissions?.includes(permission)) return true;
  if (client.scopes.includes('write')) return !(EXPLICIT_PERMISSIONS as readonly string[]).includes(permission);
  return permission.endsWith('.read') || permission === 'people.read' || permission === 'search';
}

/** Automations carry their own permit check; the grants are the local API's. */
const isAutomation = (client: ApiClient) => client.id.startsWith('automation:');

export function opAvailable(state: AppState, entry: Pick<OperationDef, 'module'>): boolean {
  return !entry.module || moduleOn(state, entry.module);
}

/** A storage path in its normal form: forward slashes, trimmed segments, no empty ones, no trailing slash. */
export function normalPath(path: string): string {
  return path
    .replace(/\\/g, '/')
    .split('/')
    .map((s) => s.trim())
    .filter((s) => s !== '')
    .join('/');
}

/** The storage paths of (projectId or area, path), with the folder-kind path for a project's meaningful folders. */
export function storagePaths(
  input: { projectId?: unknown; area?: unknown; path?: unknown },
  kindFolders: (projectId: string) => { kind: string; path: string }[] = () => [],
): string[] {
  const rel = normalPath(typeof input.path === 'string' ? input.path : '');
  const join = (head: string, rest: string) => (rest ? `${head}/${rest}` : head);
  if (typeof input.projectId === 'string' && input.projectId) {
    const out = [join('project', rel)];
    for (const f of kindFolders(input.projectId)) {
      const base = normalPath(f.path);
      if (base && (rel === base || rel.startsWith(`${base}/`))) out.push(join(`project/${f.kind}`, rel.slice(base.length + 1)));
    }
    return out;
  }
  return [join(input.area === 'company' ? 'company' : 'personal', rel)];
}

const str = (v: unknown) => (typeof v === 'string' ? v : undefined);
const lastSegment = (p: string) => normalPath(p).split('/').pop() ?? '';

export function accessOf(state: AppState, entry: OperationDef, input: Record<string, unknown>): AccessNeed[] {
  if (entry.access) return entry.access(state, input);
  const permission = opPermission(entry);
  switch (entry.name) {
    case 'file_read':
    case 'file_write':
    case 'folder_create':
    case 'files_list':
      return [{ permission, where: storagePaths(input) }];
    case 'files_search':
      return input.projectId || input.area ? [{ permission, where: storagePaths({ projectId: input.projectId, area: input.area }) }] : [{ permission }];
    case 'file_copy': {
      const from = str(input.from) ?? '';
      const source = storagePaths({
        projectId: input.fromProjectId,
        area: input.fromProjectId ? undefined : (str(input.fromArea) ?? 'company'),
        path: from,
      });
      const target = `${str(input.to) ?? ''}/${str(input.name) ?? lastSegment(from)}`;
      return [
        { permission: 'files.read', where: source },
        { permission, where: storagePaths({ projectId: input.projectId, area: input.area, path: target }) },
      ];
    }
    case 'document_from_template': {
      const where = storagePaths({ projectId: input.projectId, area: input.area, path: str(input.folder) ?? str(input.path) ?? '' });
      return [{ permission }, { permission: 'files.write', where }];
    }
    case 'mail_task_create':
      return [{ permission }, { permission: 'mail.write' }];
    default:
      return [{ permission }];
  }
}

/** Whether a call of this entry asks the user, given the client's confirmation mode. */
export function needsConfirm(entry: OperationDef, client: ApiClient, input: Record<string, unknown>): boolean {
  if (entry.scope !== 'write') return false;
  if (entry.alwaysAsk?.(input) && !isAutomation(client)) return true;
  return client.confirm === 'all' || (client.confirm === 'delete' && !!entry.destructive);
}

/** The one call pipeline: each check in turn, the first failure ends the call. */
export async function callOperation(context: OperationContext, entry: OperationDef, input: Record<string, unknown>): Promise<unknown> {
  const { client } = context;
  if (entry.scope === 'write' && !client.scopes.includes('write')) throw new OperationError(403, t('api.isReadonly', { name: client.name }));
  const permission = opPermission(entry);
  if (!isAutomation(client) && !clientHolds(client, permission))
    throw new OperationError(403, t('api.notPermitted', { name: client.name, permission }), [permission]);
  const problems = validateInput(entry.input, input);
  if (problems.length) throw new OperationError(400, problems.join('; '), problems);
  if (!context.state().signedIn) throw new OperationError(503, t('api.nobodyIsSignedInTo'));
  if (!opAvailable(context.state(), entry)) throw new OperationError(404, t('modules.notUsed', { name: entry.name }));
  if (context.permits) {
    const refused = context.permits(accessOf(context.state(), entry, input));
    if (refused.length) throw new OperationError(403, t('automations.notAllowed', { name: entry.name, permissions: refused.join(', ') }), refused);
  }
  if (!entry.run) throw new OperationError(503, t('api.notBuilt', { name: entry.name }));
  if (needsConfirm(entry, client, input)) {
    const title = entry.title;
    const yes = await context.confirm({
      client,
      title,
      detail: entry.describe?.(context.state(), input) ?? title,
      destructive: !!entry.destructive,
      always: !!entry.alwaysAsk?.(input),
      operation: entry.name,
    });
    if (!yes) throw new OperationError(403, t('api.declinedInTheApp'));
  }
  return entry.run(context, input);
}

/** One labelled, undoable change on behalf of the client; answers what the recipe returns. */
export function applyChange<R>(context: OperationContext, label: string, recipe: (draft: AppState) => R): R {
  let result: R | undefined;
  context.mutate(`${label} (${context.client.name})`, (draft) => {
    result = recipe(draft);
  });
  context.changed?.(label);
  return result as R;
}
