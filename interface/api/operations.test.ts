import { beforeAll, describe, expect, it } from 'vitest';
import type { AppState } from '../state/core/records';
import { setContentLang } from '../content/demoKit';
import { seedForApp } from '../content/seed';
import { setLanguage, t } from '../shell/lang';
import { registerKitMessages } from '../kit/messages';
import { registerApiMessages } from './messages';
import { callOperation, opAvailable, opPermission, type OperationContext } from './catalog';
import { isBuilt, OPERATIONS, opByName } from './operations';
import { apiDe } from './messages.de';
import { opsDe } from './opsTexts.de';
import { opsEn } from './opsTexts.en';

let demo: AppState;
const NOW = new Date(2026, 2, 11, 11, 0);

beforeAll(async () => {
  registerKitMessages();
  registerApiMessages();
  await setLanguage('en');
  setContentLang({ currentLang: () => 'de', withLang: (_l, fn) => fn(), sampleMap: () => 'none' });
  demo = seedForApp('standard', 'de', NOW);
});

const ctx = (state: AppState = demo): OperationContext => ({
  client: { id: 'c', name: 'Agent', scopes: ['read'], confirm: 'all' },
  state: () => state,
  mutate: () => {
    throw new Error('a read must not change anything');
  },
  confirm: async () => {
    throw new Error('a read must not ask');
  },
  now: () => NOW,
});

describe('the table', () => {
  it('holds the families in their order and sizes', () => {
    const names = OPERATIONS.map((o) => o.name);
    expect(names.length).toBe(155);
    expect(new Set(names).size).toBe(155);
    const starts = ['projects_list', 'file_rename', 'mail_read', 'status_create', 'event_create', 'contact_update', 'service_type_save', 'project_update', 'company_settings'];
    expect(starts.map((n) => names.indexOf(n))).toEqual([0, 39, 57, 81, 98, 110, 126, 132, 146]);
    expect(names.at(38)).toBe('search');
    expect(names.at(-1)).toBe('personal_settings');
  });

  it('names every path parameter in the input and marks the destructive rows', () => {
    for (const op of OPERATIONS) {
      for (const [, p] of op.path.matchAll(/\{(\w+)\}/g)) {
        expect(op.input.properties[p], `${op.name} ${p}`).toBeDefined();
        expect(op.input.required, op.name).toContain(p);
      }
    }
    expect(OPERATIONS.filter((o) => o.destructive).map((o) => o.name)).toEqual([
      'task_delete', 'files_trash', 'files_purge', 'trash_empty', 'mail_trash', 'mails_purge', 'mail_trash_empty', 'mail_draft_discard',
      'status_delete', 'task_comment_delete', 'event_delete', 'contact_delete', 'contacts_merge',
    ]);
  });

  it('takes core permissions from the fixed table and family permissions from the row', () => {
    expect(OPERATIONS.slice(0, 39).every((o) => o.permission === undefined)).toBe(true);
    expect(['mail_task_create', 'search', 'downloads_done', 'chat_attachment_save', 'time_notice'].map((n) => opPermission(opByName(n)!))).toEqual([
      'tasks.write', 'search', 'settings.personal', 'files.write', 'time.write',
    ]);
    expect(new Set(OPERATIONS.map(opPermission)).size).toBe(31);
  });

  it('has a title and a description in both languages for every row, and every key it uses exists in both tables', () => {
    const de = { ...apiDe, ...opsDe };
    for (const op of OPERATIONS) {
      const base = OPERATIONS.indexOf(op) < 39 ? `api.op.${op.name}` : `ops.${op.name}`;
      for (const k of [`${base}.t`, `${base}.d`]) {
        expect(opsEn[k], k).toBeTruthy();
        expect(de[k], k).toBeTruthy();
      }
    }
    expect(Object.keys(opsDe).sort()).toEqual(Object.keys(opsEn).sort());
    expect(opByName('file_rename')!.title).toBe('Rename file or folder');
    expect(opByName('mail_draft_create')!.description).toContain('Emails are only sent with mail_send, which always asks in the app.');
    expect(opByName('mail_draft_create')!.description).not.toContain('never');
  });

  it('reads titles and tags in the current language at the moment of use', async () => {
    const op = opByName('chats_list')!;
    expect([op.title, op.tag]).toEqual(['Channels and chats', 'Chat']);
    await setLanguage('de');
    try {
      expect([op.title, opByName('events_list')!.tag, opByName('mails_list')!.tag]).toEqual(['Kanäle und Chats', 'Kalender und Zeiten', 'Mail']);
    } finally {
      await setLanguage('en');
    }
  });

  it('leaves the chat rows unavailable while the module is off, whatever their permission', () => {
    const off = { ...demo, setup: { ...demo.setup!, modules: { ...(demo.setup?.modules ?? {}), chat: false } } } as AppState;
    expect(OPERATIONS.filter((o) => !opAvailable(off, o)).map((o) => o.name)).toEqual(OPERATIONS.filter((o) => o.module === 'chat').map((o) => o.name));
    expect(OPERATIONS.filter((o) => o.module === 'chat').length).toBe(9);
  });

  it('lists the rows that do their work in this version; each family fills in its own', () => {
    expect(OPERATIONS.filter(isBuilt).map((o) => o.name)).toEqual([
      'projects_list', 'project_get', 'templates_list', 'people_list', 'task_get',
      'mails_list', 'mail_get', 'mail_assign', 'mail_set_done', 'mail_draft_create', 'mail_task_create', 'mail_categories_list', 'mail_categorize',
      'files_list', 'files_search', 'document_templates_list', 'document_from_template', 'file_read', 'file_write', 'file_copy', 'folder_create',
      'file_rename', 'files_move', 'files_duplicate', 'files_trash', 'trash_list', 'files_restore', 'files_purge', 'trash_empty', 'files_favorite',
      'file_versions', 'file_version_restore', 'share_link_create', 'share_link_remove', 'intake_folder_set', 'downloads_open', 'downloads_done',
      'linked_folder_add', 'linked_folder_update', 'mail_read', 'mail_flag', 'mail_archive', 'mail_move', 'mail_trash', 'mails_restore',
      'mails_purge', 'mail_trash_empty', 'mail_folder_read', 'mail_categories_clear', 'mail_message_done', 'mail_send', 'mail_unsend', 'mail_draft_discard',
      'mail_attachment_save', 'mail_attachments_file', 'mail_file_eml',
      'mail_share', 'mail_folders_list', 'mail_no_reply_list', 'mail_no_reply_done', 'mail_folder_update', 'project_outlook_folder', 'mail_signature_set', 'save_as_file',
    ]);
  });
});

describe('the built rows', () => {
  it('project_get by number answers the detail of p-berger', async () => {
    const r = (await callOperation(ctx(), opByName('project_get')!, { projectId: '26-014' })) as { id: string; number: string; members: unknown[] };
    expect([r.id, r.number, r.members.length > 0]).toEqual(['p-berger', '26-014', true]);
  });

  it('projects_list sorts by number and filters by query, archive and my part', async () => {
    const all = (await callOperation(ctx(), opByName('projects_list')!, {})) as { projects: { number: string; archived: boolean }[] };
    const numbers = all.projects.map((p) => p.number);
    expect(numbers).toEqual([...numbers].sort((a, b) => a.localeCompare(b, 'de', { numeric: true })));
    expect(all.projects.every((p) => !p.archived)).toBe(true);
    const hit = (await callOperation(ctx(), opByName('projects_list')!, { query: 'BERGER' })) as { projects: { id: string }[] };
    expect(hit.projects.map((p) => p.id)).toEqual(['p-berger']);
    const mine = (await callOperation(ctx(), opByName('projects_list')!, { scope: 'personal' })) as { projects: { personal: string }[] };
    expect(mine.projects.every((p) => p.personal !== 'none')).toBe(true);
  });

  it('people_list marks me; templates_list answers the active templates with their next number', async () => {
    const people = (await callOperation(ctx(), opByName('people_list')!, {})) as { people: { id: string; me: boolean }[] };
    expect(people.people.filter((p) => p.me).map((p) => p.id)).toEqual(['u-jonas']);
    const templates = (await callOperation(ctx(), opByName('templates_list')!, {})) as { templates: Record<string, unknown>[] };
    expect(templates.templates.length).toBe(demo.templates.filter((x) => x.active).length);
    expect(Object.keys(templates.templates[0])).toEqual(['id', 'name', 'description', 'version', 'variables', 'roles', 'buckets', 'tasks', 'numberScheme', 'nextNumber']);
  });

  it('task_get answers the record with comments, attachments and history, and 404 for an unknown id', async () => {
    const task = demo.tasks.find((x) => !x.deleted)!;
    const r = (await callOperation(ctx(), opByName('task_get')!, { taskId: task.id })) as Record<string, unknown>;
    expect(Object.keys(r).slice(-3)).toEqual(['comments', 'attachments', 'history']);
    await expect(callOperation(ctx(), opByName('task_get')!, { taskId: 'nope' })).rejects.toMatchObject({ status: 404, message: 'Task “nope” not found' });
  });

  it('an unbuilt row answers 503 with its name after the checks', async () => {
    const writer: OperationContext = { ...ctx(), client: { id: 'c', name: 'Agent', scopes: ['read', 'write'], confirm: 'all' } };
    await expect(callOperation(writer, opByName('task_create')!, { title: 'x' })).rejects.toMatchObject({
      status: 503,
      message: t('api.notBuilt', { name: 'task_create' }),
    });
    await expect(callOperation(ctx(), opByName('task_create')!, {})).rejects.toMatchObject({ status: 403 });
  });
});
