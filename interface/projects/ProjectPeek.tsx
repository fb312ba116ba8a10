// The quick view beside a project's tabs: icon, name, number, lead, team,
// properties, roles and the linked Microsoft 365 objects, editable in place.
import type { ReactNode } from 'react';
import { MoreHorizontal, Settings, X } from 'lucide-react';
import { Avatar, IconButton, InlineText } from '../kit/primitives';
import { MenuButton, useMenu, type MenuEntries } from '../kit/menu';
import { DateField } from '../kit/datefields';
import { navigate, openDialog, toast } from '../kit/shellLinks';
import { getState, mutate, useSelect } from '../state/core/store';
import type { AppState, Project } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { displayToken, roleToken, variableDisplay } from '../state/domain/naming/tokens';
import { tabVisible } from '../state/domain/setup/setup';
import { storedChannel } from '../state/domain/projects/projectChannels';
import { storageLabel } from '../state/domain/files/storagePlaces';
import { t, useLang } from '../shell/lang';
import { registerProjectsMessages } from './messages';
import { addNamedVariable, assignRoleContact, assignRolePerson, setLead, setProjectNumber, toggleMember } from './projectEdits';
import { CommitField, ProjectIconButton, renameProjectInline } from './widgets';
import './projects.css';

registerProjectsMessages();

/** A value that opens its menu; named by what it shows, which is what a reader hears. */
function PickButton({ label, entries, children }: { label: string; entries: () => MenuEntries; children?: ReactNode }) {
  const menu = useMenu();
  return (
    <>
      <button type="button" className="pk-pick" aria-haspopup="menu" aria-expanded={menu.isOpen} data-tip={label} onClick={(e) => menu.openBelow(e.currentTarget, entries, label)}>
        {children}
      </button>
      {menu.element}
    </>
  );
}

function copyToken(token: string) {
  void navigator.clipboard?.writeText(token).catch(() => {});
  toast(t('shell.copied', { token }));
}

function setVariable(projectId: string, key: string, value: string) {
  mutate(t('shell.variableChanged'), (d) => {
    const v = d.projects.find((p) => p.id === projectId)?.variables.find((x) => x.key === key);
    if (v) v.value = value;
  });
}

/** The properties block: one row per variable, each editable by its type. */
export function ProjectProperties({ s, p }: { s: AppState; p: Project }) {
  return (
    <div className="pk-rows">
      {p.variables.map((v) => {
        const token = displayToken(`variables.${v.key}`);
        return (
          <div key={v.key} className="pk-row">
            <button type="button" className="pk-label" data-tip={token} onClick={() => copyToken(token)}>
              {v.label}
            </button>
            <div className="pk-value">
              {v.type === 'date' ? (
                <DateField value={v.value || null} onChange={(day) => setVariable(p.id, v.key, day ?? '')} label={v.label} clearable bare />
              ) : v.type === 'boolean' ? (
                <input type="checkbox" className="pk-check" checked={v.value === 'true'} aria-label={v.label} onChange={(e) => setVariable(p.id, v.key, e.target.checked ? 'true' : 'false')} />
              ) : (
                <CommitField value={v.value} allowEmpty label={v.label} placeholder={variableDisplay(v, s) || '—'} className="pk-input" onCommit={(text) => setVariable(p.id, v.key, text)} />
              )}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function leadEntries(projectId: string): MenuEntries {
  const s = getState();
  const p = s.projects.find((x) => x.id === projectId);
  return [
    ...s.people.map((person) => ({
      label: person.name,
      hint: person.title,
      checked: p?.ownerId === person.id,
      onSelect: () => mutate(t('common.projectLeadChanged'), (d) => setLead(d, projectId, person.id)),
    })),
    'divider' as const,
    { label: t('common.noProjectLead'), onSelect: () => mutate(t('shell.projectLeadRemoved'), (d) => setLead(d, projectId, '')) },
  ];
}

function teamEntries(projectId: string): MenuEntries {
  const s = getState();
  const p = s.projects.find((x) => x.id === projectId);
  return s.people.map((person) => ({
    label: person.name,
    checked: !!p?.memberIds.includes(person.id),
    keepOpen: true,
    onSelect: () => mutate(t('shell.teamChanged'), (d) => toggleMember(d, projectId, person.id)),
  }));
}

function roleEntries(projectId: string, roleKey: string): MenuEntries {
  const s = getState();
  const p = s.projects.find((x) => x.id === projectId);
  const role = p?.roles.find((r) => r.key === roleKey);
  if (!p || !role) return [];
  if (role.kind === 'person') {
    return [
      ...s.people.map((person) => ({ label: person.name, checked: role.personIds?.includes(person.id), onSelect: () => mutate(t('common.roleAssigned'), (d) => assignRolePerson(d, projectId, roleKey, person.id)) })),
      'divider' as const,
      { label: t('shell.clearRole'), onSelect: () => mutate(t('shell.roleCleared'), (d) => assignRolePerson(d, projectId, roleKey, null)) },
    ];
  }
  const contacts = s.contacts.filter((c) => c.status !== 'suggested' || c.projectIds.includes(projectId));
  return [
    ...contacts.map((c) => ({ label: c.name, hint: c.organization, checked: role.contactIds.includes(c.id), onSelect: () => mutate(t('common.roleAssigned'), (d) => assignRoleContact(d, projectId, roleKey, c.id)) })),
    'divider' as const,
    { label: t('shell.clearRole'), onSelect: () => mutate(t('shell.roleCleared'), (d) => assignRoleContact(d, projectId, roleKey, null)) },
  ];
}

function roleHolder(s: AppState, p: Project, roleKey: string): string {
  const role = p.roles.find((r) => r.key === roleKey);
  if (!role) return '';
  if (role.kind === 'person') return (role.personIds ?? []).map((id) => s.people.find((x) => x.id === id)?.name).filter(Boolean).join(', ');
  return role.contactIds.map((id) => s.contacts.find((c) => c.id === id)?.name).filter(Boolean).join(', ');
}

function headEntries(p: Project): MenuEntries {
  return [
    { label: t('common.saveAsTemplate'), opens: true, onSelect: () => openDialog({ type: 'save-template', projectId: p.id }) },
    {
      label: t('common.copyLink'),
      onSelect: () => {
        const link = `${location.origin}${location.pathname}#/project/${p.id}/files`;
        void navigator.clipboard?.writeText(link).catch(() => {});
        toast(t('common.linkCopied'));
      },
    },
    {
      label: t('common.archive2'),
      disabled: p.archived,
      onSelect: () => mutate(t('common.projectArchived'), (d) => { const x = d.projects.find((y) => y.id === p.id); if (x) x.archived = true; }),
    },
  ];
}

export default function ProjectPeek({ projectId, onClose }: { projectId: string; onClose: () => void }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const p = s.projects.find((x) => x.id === projectId);
  if (!p) return null;
  const lead = s.people.find((x) => x.id === p.ownerId);
  const team = p.memberIds.map((id) => s.people.find((x) => x.id === id)).filter((x): x is NonNullable<typeof x> => !!x);
  const root = s.fileRoots.find((r) => r.kind === 'project' && r.projectId === p.id && !r.linked);
  const mailFolders = s.mailFolders.filter((f) => p.outlookFolderIds.includes(f.id));
  const channel = storedChannel(s, p);
  const notebook = s.notebooks.find((n) => n.id === p.notebookId);
  const linked: { tab: string; label: string; value: string }[] = [
    { tab: 'files', label: t('common.projectFolder'), value: root ? (root.location || (root.storage ? storageLabel(root.storage) : root.label)) : t('common.notSetUp') },
    { tab: 'mail', label: 'Outlook', value: mailFolders.length ? mailFolders.map((f) => f.name).join(', ') : t('shell.noFolder') },
    { tab: 'chat', label: 'Teams', value: channel ? `${s.company.teamName || s.company.name} › ${channel.name}` : t('common.noChannel') },
    { tab: 'notes', label: 'OneNote', value: notebook ? notebook.name : t('common.noNotebook') },
  ].filter((row) => row.tab === 'files' || tabVisible(s, row.tab));
  return (
    <aside className="pk" aria-label={t('projects.quickView')} data-project-id={p.id}>
      <div className="pk-head">
        <IconButton small icon={<X size={14} />} label={t('common.close')} onClick={onClose} />
        <span className="pv-grow" />
        <IconButton small icon={<Settings size={14} />} label={t('shell.projectSettings')} onClick={() => openDialog({ type: 'project-settings', projectId: p.id, section: 'general' })} />
        <MenuButton className="app-icon-btn is-small" label={t('common.menu')} entries={() => headEntries(p)}>
          <MoreHorizontal size={14} aria-hidden="true" />
        </MenuButton>
      </div>
      <div className="pk-title">
        <ProjectIconButton p={p} size={22} />
        <InlineText value={p.name} ariaLabel={t('common.name')} className="pk-name" onChange={(name) => renameProjectInline(p.id, name)} />
      </div>
      <div className="pk-rows">
        <div className="pk-row">
          <span className="pk-label">{t('common.projectNumber')}</span>
          <div className="pk-value">
            <CommitField
              value={p.number}
              allowEmpty
              label={t('common.projectNumber')}
              placeholder="—"
              className="pk-input"
              onCommit={(text) => {
                let problem: string | null = null;
                mutate(t('common.projectNumberChanged'), (d) => {
                  problem = setProjectNumber(d, p.id, text);
                });
                if (problem) toast(problem);
              }}
            />
          </div>
        </div>
        <div className="pk-row">
          <span className="pk-label">{t('common.projectLead')}</span>
          <PickButton label={t('common.projectLead')} entries={() => leadEntries(p.id)}>
            {lead ? <><Avatar person={lead} size={18} /> {lead.name}</> : <span className="pv-muted">{t('common.noProjectLead')}</span>}
          </PickButton>
        </div>
        <div className="pk-row">
          <span className="pk-label">{t('common.team')}</span>
          <PickButton label={t('common.team')} entries={() => teamEntries(p.id)}>
            {team.length ? <>{team.slice(0, 5).map((x) => <Avatar key={x.id} person={x} size={18} />)} <span className="pv-ellipsis">{team.map((x) => x.name.split(' ')[0]).join(', ')}</span></> : <span className="pv-muted">{t('projects.nobody')}</span>}
          </PickButton>
        </div>
      </div>
      <h3 className="pk-sub">{t('common.properties')}</h3>
      <ProjectProperties s={s} p={p} />
      {p.roles.length > 0 && <h3 className="pk-sub">{t('common.roles')}</h3>}
      <div className="pk-rows">
        {p.roles.map((r) => {
          const token = displayToken(roleToken(r.key, 'name').slice(2, -1));
          const holder = roleHolder(s, p, r.key);
          return (
            <div key={r.key} className="pk-row">
              <button type="button" className="pk-label" data-tip={token} onClick={() => copyToken(token)}>{r.label}</button>
              <PickButton label={r.label} entries={() => roleEntries(p.id, r.key)}>
                {holder || <span className="pv-muted">—</span>}
              </PickButton>
            </div>
          );
        })}
      </div>
      <div className="pk-actions">
        <button type="button" className="app-btn is-ghost" onClick={() => {
          mutate(t('projects.propertyAdded'), (d) => addNamedVariable(d, p.id));
          openDialog({ type: 'project-settings', projectId: p.id, section: 'variables' });
        }}>+ {t('common.property')}</button>
        <button type="button" className="app-btn is-ghost" onClick={() => openDialog({ type: 'project-settings', projectId: p.id, section: 'roles' })}>{t('common.roles')}</button>
      </div>
      <h3 className="pk-sub">{t('projects.linked')}</h3>
      <div className="pk-rows">
        {linked.map((row) => (
          <button key={row.tab} type="button" className="pk-row pk-link" onClick={() => navigate({ projectId: p.id, tab: row.tab })}>
            <span className="pk-label">{row.label}</span>
            <span className="pk-value pv-ellipsis">{row.value}</span>
          </button>
        ))}
      </div>
      <span hidden>{projectTitle(p)}</span>
    </aside>
  );
}
