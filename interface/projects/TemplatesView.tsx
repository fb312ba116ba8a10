// The company's project templates: a searchable list and the editor of the
// selected template beside it. Edits need the right to edit templates.
import { useMemo, useState } from 'react';
import { MoreHorizontal, Plus, Search, X } from 'lucide-react';
import { Button, Checkbox, DialogFrame, EmptyPlaceholder, IconButton, ProjectIcon, Tag } from '../kit/primitives';
import { FieldRow, NumberSchemeField, SettingsSection, Switch } from '../kit/fields';
import { MenuButton, useMenu, type MenuEntries } from '../kit/menu';
import { navigate, openDialog, selectItem, toast } from '../kit/shellLinks';
import { getState, mutate, useSelect } from '../state/core/store';
import { uid } from '../state/core/ids';
import type { AppState, ProjectTemplate } from '../state/core/records';
import { defaultNumberScheme } from '../state/domain/numbers/projectNumbers';
import { displayToken, variableKey } from '../state/domain/naming/tokens';
import { insertTemplateStatus, moveTemplateStatus, removeTemplateStatus, updateStatus } from '../state/domain/workflow/workflow';
import { produceDraft } from '../state/core/patches';
import { freeKey } from './viewModel';
import { StatusList } from './editors';
import { SelectMenu } from '../kit/menu';
import { hasSetupRight, peopleWithRight } from '../state/domain/setup/rights';
import { companySetup } from '../state/domain/setup/setup';
import { formatDate } from '../state/core/format';
import { t, useLang } from '../shell/lang';
import { registerProjectsMessages } from './messages';
import { CommitField, countFolders } from './widgets';
import { FolderTreeEditor } from '../kit/FolderTreeEditor';
import './projects.css';

registerProjectsMessages();

/** One edit of a template, refused with a toast naming who may edit when the user may not. */
function edit(label: string, templateId: string, change: (tpl: ProjectTemplate, d: AppState) => void) {
  const s = getState();
  if (!hasSetupRight(s, 'editTemplates')) {
    toast(t('projects.allowedToEditTemplates', { join: peopleWithRight(s, 'editTemplates').map((p) => p.name).join(', ') }));
    return;
  }
  mutate(label, (d) => {
    const tpl = d.templates.find((x) => x.id === templateId);
    if (tpl) change(tpl, d);
  });
}

/** Like `edit`, but the change is first tried on a copy: a refusal is toasted and changes nothing. */
function tryEdit(label: string, templateId: string, change: (tpl: ProjectTemplate) => { ok: boolean; reason?: string }): boolean {
  const tried = produceDraft(getState(), (d) => {
    const tpl = d.templates.find((x) => x.id === templateId);
    return tpl ? change(tpl) : { ok: false, reason: '' };
  }).result;
  if (!tried.ok) {
    if (tried.reason) toast(tried.reason);
    return false;
  }
  edit(label, templateId, (x) => void change(x));
  return true;
}

/** A new role: its key made from the label, kept apart from the others and from the lead's. */
export function addTemplateRole(tpl: ProjectTemplate, label: string): void {
  const roles = (tpl.roles ??= []);
  roles.push({ key: freeKey(variableKey(label) || 'rolle', ['lead', ...roles.map((r) => r.key)]), label });
}

/** Removes a role; tasks it was assigned to lose that assignment. */
export function removeTemplateRole(tpl: ProjectTemplate, index: number): void {
  const [gone] = (tpl.roles ?? []).splice(index, 1);
  if (!gone) return;
  for (const task of tpl.tasks) if (task.assigneeRole === gone.key) delete task.assigneeRole;
}

function templateMenu(tpl: ProjectTemplate, ask: (tpl: ProjectTemplate) => void): MenuEntries {
  return [
    { label: t('projects.projectFromTemplate'), disabled: tpl.active === false, opens: true, onSelect: () => openDialog({ type: 'new-project', templateId: tpl.id }) },
    {
      label: t('common.duplicate'),
      onSelect: () => {
        const id = uid('tpl');
        mutate(t('projects.templateDuplicated'), (d) => {
          const copy = JSON.parse(JSON.stringify(tpl)) as ProjectTemplate;
          d.templates.push({ ...copy, id, name: t('common.copy2', { name: tpl.name }), version: 1, createdAt: new Date().toISOString(), createdBy: d.me });
        });
        selectItem(id);
      },
    },
    { label: t(tpl.active === false ? 'projects.enable' : 'projects.disable'), onSelect: () => edit(t(tpl.active === false ? 'projects.templateEnabled' : 'projects.templateDisabled'), tpl.id, (x) => (x.active = x.active === false)) },
    'divider',
    { label: t('common.delete'), danger: true, opens: true, onSelect: () => ask(tpl) },
  ];
}

function Editor({ s, tpl, onClose }: { s: AppState; tpl: ProjectTemplate; onClose: () => void }) {
  const author = s.people.find((p) => p.id === tpl.createdBy);
  const source = tpl.sourceProjectId ? s.projects.find((p) => p.id === tpl.sourceProjectId) : undefined;
  const companyScheme = String(companySetup(s).numberScheme ?? '');
  const may = hasSetupRight(s, 'editTemplates');
  return (
    <section className="tv-editor" aria-label={tpl.name}>
      <div className="tv-editor-head">
        <ProjectIcon project={{ id: tpl.id, icon: tpl.icon, iconColor: tpl.iconColor }} size={22} />
        <h2 className="pv-ellipsis">{tpl.name}</h2>
        <span className="pv-grow" />
        <Button variant="primary" disabled={tpl.active === false} onClick={() => openDialog({ type: 'new-project', templateId: tpl.id })}>{t('projects.createProject')}</Button>
        <IconButton icon={<X size={16} />} label={t('common.close')} onClick={onClose} />
      </div>
      <SettingsSection title={t('projects.general')}>
        <FieldRow label={t('common.name')}><CommitField value={tpl.name} label={t('common.name')} onCommit={(name) => edit(t('projects.templateRenamed'), tpl.id, (x) => (x.name = name.trim()))} /></FieldRow>
        <FieldRow label={t('common.description')}><CommitField value={tpl.description ?? ''} allowEmpty label={t('common.description')} onCommit={(text) => edit(t('common.descriptionChanged'), tpl.id, (x) => (x.description = text))} /></FieldRow>
        <FieldRow label={t('projects.version')}>v{tpl.version} · {formatDate(tpl.createdAt, { year: true })}{author ? ` · ${author.name}` : ''}</FieldRow>
        {source && <FieldRow label={t('projects.sourceProject')}><button type="button" className="app-btn is-ghost" onClick={() => navigate({ projectId: source.id, scope: 'company' })}>{source.name}</button></FieldRow>}
      </SettingsSection>
      <SettingsSection title={t('projects.folderStructure')}>
        <FolderTreeEditor folders={tpl.folders} onEdit={hasSetupRight(s, 'editTemplates') ? (label, recipe) => edit(label, tpl.id, (x) => recipe(x.folders)) : undefined} />
      </SettingsSection>
      <SettingsSection title={t('projects.buckets')}>
        <StatusList
          readOnly={!may}
          preferDefault
          rows={tpl.buckets.map((b, i) => ({ key: `${i}:${b.name}`, name: b.name, kind: b.kind, isDefault: b.isDefault, count: tpl.tasks.filter((x) => x.bucket === i).length }))}
          onRename={(i, name) => void tryEdit(t('status.renamed'), tpl.id, (x) => updateStatus(x.buckets, i, { name }))}
          onKind={(i, kind) => void tryEdit(t('status.changed'), tpl.id, (x) => updateStatus(x.buckets, i, { kind }))}
          onMove={(i, to) => edit(t('status.moved'), tpl.id, (x) => moveTemplateStatus(x, i, to))}
          onDelete={(i, target) => tryEdit(t('status.deleted'), tpl.id, (x) => removeTemplateStatus(x, i, target))}
          onAdd={() => edit(t('status.created'), tpl.id, (x) => void insertTemplateStatus(x, { name: t('status.newStatus'), kind: 'open' }))}
        />
      </SettingsSection>
      <SettingsSection title={t('common.tasks')} actions={<Button onClick={() => edit(t('projects.templateTaskChanged'), tpl.id, (x) => x.tasks.push({ title: t('common.newTask'), bucket: Math.max(0, x.buckets.findIndex((b) => b.isDefault)), color: 'default', notes: '' }))}>+ {t('common.task')}</Button>}>
        {tpl.tasks.map((task, i) => (
          <FieldRow key={i} label={tpl.buckets[task.bucket]?.name ?? '—'}>
            <span className="ps-inline">
              <CommitField value={task.title} label={t('common.task')} onCommit={(title) => edit(t('projects.templateTaskChanged'), tpl.id, (x) => (x.tasks[i].title = title))} />
              <IconButton small icon={<X size={14} />} label={t('projects.removeTask')} onClick={() => edit(t('projects.templateTaskChanged'), tpl.id, (x) => x.tasks.splice(i, 1))} />
            </span>
          </FieldRow>
        ))}
      </SettingsSection>
      <SettingsSection title={t('common.properties')}>
        <div className="tv-tags">{tpl.variables.map((v) => <span key={v.key} data-tip={displayToken(`variables.${v.key}`)}><Tag>{v.label}{v.required ? ' *' : ''}</Tag></span>)}</div>
      </SettingsSection>
      <SettingsSection title={t('common.roles')} actions={may ? <Button onClick={() => edit(t('projects.roleAdded'), tpl.id, (x) => addTemplateRole(x, t('projects.newRole')))}>+ {t('common.role')}</Button> : undefined}>
        {may ? (
          <div className="tv-roles" role="table" aria-label={t('common.roles')}>
            <div role="row" className="tv-role pv-muted">
              <span role="columnheader">{t('common.role')}</span>
              <span role="columnheader">{t('templates.roleKind')}</span>
              <span role="columnheader">{t('projects.required')}</span>
              <span role="columnheader"><span className="sr-only">{t('common.actions')}</span></span>
            </div>
            <div role="row" className="tv-role">
              <span role="cell">{t('common.projectLead')}</span>
              <span role="cell" className="pv-muted">{t('templates.rolePerson')}</span>
              <span role="cell" />
              <span role="cell" />
            </div>
            {(tpl.roles ?? []).map((r, i) => (
              <div role="row" className="tv-role" key={r.key}>
                <span role="cell"><CommitField value={r.label} label={t('common.role')} onCommit={(label) => label.trim() && edit(t('projects.roleRenamed'), tpl.id, (x) => (x.roles![i].label = label.trim()))} /></span>
                <span role="cell">
                  <SelectMenu
                    value={r.kind === 'person' ? 'person' : 'contact'}
                    label={t('templates.roleKind')}
                    onChange={(v) => edit(t('projects.roleChanged'), tpl.id, (x) => { if (v === 'person') x.roles![i].kind = 'person'; else delete x.roles![i].kind; })}
                    options={[{ value: 'contact', label: t('templates.roleContact') }, { value: 'person', label: t('templates.rolePerson') }]}
                  />
                </span>
                <span role="cell"><Checkbox checked={!!r.required} label={t('projects.required')} onChange={(on) => edit(t('projects.roleChanged'), tpl.id, (x) => { if (on) x.roles![i].required = true; else delete x.roles![i].required; })} /></span>
                <span role="cell"><IconButton small icon={<X size={14} />} label={t('projects.removeRole')} onClick={() => edit(t('common.roleRemoved'), tpl.id, (x) => removeTemplateRole(x, i))} /></span>
              </div>
            ))}
          </div>
        ) : (
          <div className="tv-tags"><Tag>{t('common.projectLead')}</Tag>{(tpl.roles ?? []).map((r) => <Tag key={r.key}>{r.label}</Tag>)}</div>
        )}
      </SettingsSection>
      <SettingsSection title={t('common.projectNumber')}>
        <FieldRow label={t('projects.useCompanyDefault')} hint={companyScheme || t('numbering.none')}>
          <Switch on={tpl.numberScheme === undefined} label={t('projects.useCompanyDefault')} onChange={(on) => edit(t('numbering.changed'), tpl.id, (x) => { if (on) delete x.numberScheme; else x.numberScheme = companyScheme; })} />
        </FieldRow>
        {tpl.numberScheme !== undefined && (
          <NumberSchemeField s={s} scheme={String(tpl.numberScheme)} fallback={defaultNumberScheme()} onChange={(scheme) => edit(t('numbering.changed'), tpl.id, (x) => (x.numberScheme = scheme))} />
        )}
      </SettingsSection>
    </section>
  );
}

export default function TemplatesView({ item }: { item?: string | null }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const [query, setQuery] = useState('');
  const [asking, setAsking] = useState<ProjectTemplate | null>(null);
  const menu = useMenu();
  const list = useMemo(() => s.templates.filter((x) => x.name.toLowerCase().includes(query.trim().toLowerCase())), [s, query]);
  const selected = s.templates.find((x) => x.id === item);
  const usedBy = (id: string) => s.projects.filter((p) => p.templateId === id).length;
  return (
    <div className="tv" data-view="templates">
      <div className="tv-list">
        <div className="pv-toolbar">
          <label className="pv-search">
            <Search size={14} aria-hidden="true" />
            <input className="app-input" type="search" value={query} placeholder={t('common.search')} aria-label={t('projects.searchTemplates')} onChange={(e) => setQuery(e.target.value)} />
          </label>
          <Button icon={<Plus size={14} />} tip={t('projects.openAProjectAndRightclick')} onClick={() => navigate({ scope: 'company', projectId: null, tab: 'projects' })}>{t('projects.fromProject')}</Button>
        </div>
        {!s.templates.length && <EmptyPlaceholder><p>{t('projects.noTemplates')}</p></EmptyPlaceholder>}
        <ul className="tv-rows">
          {list.map((tpl) => (
            <li key={tpl.id} className={`tv-row${tpl.id === item ? ' is-on' : ''}`} onContextMenu={(e) => menu.openAt(e, () => templateMenu(tpl, setAsking))}>
              <button type="button" className="tv-open" aria-current={tpl.id === item || undefined} onClick={() => selectItem(tpl.id === item ? null : tpl.id)}>
                <ProjectIcon project={{ id: tpl.id, icon: tpl.icon, iconColor: tpl.iconColor }} size={18} />
                <span className="tv-text">
                  <span><strong>{tpl.name}</strong> <span className="pv-muted">v{tpl.version}</span> {tpl.active === false && <Tag>{t('projects.inactive')}</Tag>}</span>
                  <span className="pv-muted pv-ellipsis">{tpl.description}</span>
                  <span className="pv-muted">{t('projects.templateCounts', { folders: countFolders(tpl.folders), tasks: tpl.tasks.length, variables: tpl.variables.length, drafts: tpl.mailDrafts.length })} · {t('projects.projectsCount', { count: usedBy(tpl.id) })}</span>
                </span>
              </button>
              <MenuButton className="app-icon-btn is-small" label={t('common.menu')} entries={() => templateMenu(tpl, setAsking)}>
                <MoreHorizontal size={14} aria-hidden="true" />
              </MenuButton>
            </li>
          ))}
        </ul>
      </div>
      {selected && <Editor s={s} tpl={selected} onClose={() => selectItem(null)} />}
      {asking && (
        <DialogFrame
          title={t('projects.delete', { name: asking.name })}
          onClose={() => setAsking(null)}
          footer={
            <>
              <Button variant="ghost" onClick={() => setAsking(null)}>{t('common.cancel')}</Button>
              <Button variant="danger" onClick={() => {
                const id = asking.id;
                setAsking(null);
                mutate(t('projects.templateDeleted'), (d) => { d.templates = d.templates.filter((x) => x.id !== id); });
                if (item === id) selectItem(null);
              }}>{t('common.delete')}</Button>
            </>
          }
        >
          <p>{t('projects.existingProjectsStayUnchanged')}</p>
        </DialogFrame>
      )}
      {menu.element}
    </div>
  );
}
