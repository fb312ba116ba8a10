// The settings of one project in sections: general, statuses, properties,
// roles and links. Every edit is an immediate labelled change; the only
// button closes the dialog.
import { useState } from 'react';
import { Copy, Link2, ListChecks, Settings, Sparkles, Trash2, UserRound, Workflow } from 'lucide-react';
import { Avatar, Button, Checkbox, DialogFrame, IconButton, ProjectIcon } from '../kit/primitives';
import { FieldRow, SettingsLayout, SettingsSection, Switch } from '../kit/fields';
import { SelectMenu } from '../kit/menu';
import { DateField } from '../kit/datefields';
import { openExternal, toast } from '../kit/shellLinks';
import { produceDraft } from '../state/core/patches';
import { getState, mutate, useSelect } from '../state/core/store';
import type { AppState, Project, ProjectVariableType } from '../state/core/records';
import { projectTitle, renameProject } from '../state/domain/naming/naming';
import { displayToken, roleToken } from '../state/domain/naming/tokens';
import { assignProjectNumber, nextProjectNumber, needsNumber } from '../state/domain/numbers/projectNumbers';
import { createBucket, deleteBucket, moveBucketTo, updateBucket } from '../state/domain/tasks/tasks';
import { bucketsOf } from '../state/domain/workflow/workflow';
import { createProjectChannel, createProjectNotes, linkProjectFolder, setOutlookFolder } from '../state/domain/projects/projectCreate';
import { channelLinkKind, companyChannels, projectChannel, setProjectChannel } from '../state/domain/projects/projectChannels';
import { chooseLocalPath, storageLabel, syncLibrary } from '../state/domain/files/storagePlaces';
import { contactSuggestionSettings, moduleOn } from '../state/domain/setup/setup';
import { formatDateTime } from '../state/core/format';
import { getPlatform } from '../state/platform/platform';
import { provisioningLog, rootPlace } from './devicePlace';
import { t, useLang } from '../shell/lang';
import { registerProjectsMessages } from './messages';
import { addRole, addVariable, assignRoleContact, assignRolePerson, relabelVariable, setLead, setProjectNumber, toggleMember } from './projectEdits';
import { CommitField, ProjectIconButton } from './widgets';
import { StatusList } from './editors';
import './projects.css';

registerProjectsMessages();

type SectionKey = 'general' | 'statuses' | 'variables' | 'roles' | 'links' | 'automations';
const SECTIONS: readonly SectionKey[] = ['general', 'statuses', 'variables', 'roles', 'links', 'automations'];

const TYPES: ProjectVariableType[] = ['text', 'number', 'date', 'money', 'address', 'boolean'];
const TYPE_LABELS: Record<ProjectVariableType, string> = {
  text: 'projects.text', number: 'projects.number', date: 'common.date', money: 'common.amount', address: 'common.address', boolean: 'projects.yesNo',
};

const change = (label: string, projectId: string, edit: (p: Project, d: AppState) => void) =>
  mutate(label, (d) => {
    const p = d.projects.find((x) => x.id === projectId);
    if (p) edit(p, d);
  });

type Conflicts = Record<string, Record<string, { byName?: string; by?: string }>>;
const conflictsOf = (p: Project) => (p as { conflicts?: Conflicts }).conflicts;

function copy(token: string) {
  void navigator.clipboard?.writeText(token).catch(() => {});
  toast(t('projects.copied', { t: token }));
}

function General({ s, p }: { s: AppState; p: Project }) {
  const [nameError, setNameError] = useState<string | null>(null);
  const [numberError, setNumberError] = useState<string | null>(null);
  return (
    <SettingsSection title={t('projects.general')}>
      <FieldRow label={t('common.name')} hint={<span id="ps-name-hint" className={nameError ? 'pj-error' : undefined}>{nameError ?? t('bez.hint')}</span>}>
        <CommitField
          value={p.name}
          label={t('common.name')}
          invalid={!!nameError}
          describedBy="ps-name-hint"
          onCommit={(text) => {
            // Checked on a copy first: a refused name leaves nothing in the undo list.
            const problem = produceDraft(getState(), (d) => renameProject(d, p.id, text)).result;
            setNameError(problem);
            if (!problem) mutate(t('common.projectRenamed'), (d) => void renameProject(d, p.id, text));
          }}
        />
      </FieldRow>
      <FieldRow label={t('common.projectNumber')} hint={<span id="ps-number-hint" className={numberError ? 'pj-error' : undefined}>{numberError ?? ''}</span>}>
        <span className="ps-inline">
          <CommitField
            value={p.number}
            allowEmpty
            label={t('common.projectNumber')}
            invalid={!!numberError}
            describedBy="ps-number-hint"
            placeholder={needsNumber(s, p.id) ? nextProjectNumber(s, p.templateId) : undefined}
            onCommit={(text) => {
              const problem = produceDraft(getState(), (d) => setProjectNumber(d, p.id, text)).result;
              setNumberError(problem);
              if (!problem) mutate(t('common.projectNumberChanged'), (d) => void setProjectNumber(d, p.id, text));
            }}
          />
          {needsNumber(s, p.id) && <Button onClick={() => mutate(t('projectNumber.assign'), (d) => void assignProjectNumber(d, p.id))}>{t('projectNumber.assign')}</Button>}
        </span>
      </FieldRow>
      <FieldRow label={t('common.icon')}>
        <span className="ps-inline"><ProjectIconButton p={p} size={18} /> <span className="pv-muted">{p.icon}</span></span>
      </FieldRow>
      <FieldRow label={t('common.team')} stacked>
        <div className="ps-team">
          {s.people.map((person) => {
            const on = p.memberIds.includes(person.id);
            return (
              <button key={person.id} type="button" className={`ps-person${on ? ' is-on' : ''}`} aria-pressed={on} onClick={() => mutate(t(on ? 'projects.removedFromTeam' : 'projects.addedToTeam'), (d) => void toggleMember(d, p.id, person.id))}>
                <Avatar person={person} size={20} /> {person.name}
              </button>
            );
          })}
        </div>
      </FieldRow>
      <FieldRow label={t('common.archived')}>
        <Checkbox checked={p.archived} label={t('common.archived')} onChange={(on) => change(t(on ? 'common.projectArchived' : 'common.projectRestored'), p.id, (x) => (x.archived = on))} />
      </FieldRow>
    </SettingsSection>
  );
}

/** Tries an edit on a copy first: a refusal is toasted and leaves nothing in the undo list. */
function tryChange(label: string, edit: (d: AppState) => { ok: boolean; reason?: string } | void): boolean {
  const tried = produceDraft(getState(), (d) => edit(d)).result;
  if (tried && !tried.ok) {
    toast(tried.reason ?? '');
    return false;
  }
  mutate(label, (d) => void edit(d));
  return true;
}

function Statuses({ s, p }: { s: AppState; p: Project }) {
  const buckets = bucketsOf(s, p.id);
  const count = (id: string) => s.tasks.filter((x) => x.bucketId === id && !x.deleted).length;
  const id = (i: number) => buckets[i]?.id ?? '';
  return (
    <SettingsSection title={t('status.statuses')}>
      <StatusList
        rows={buckets.map((b) => ({ key: b.id, name: b.name, kind: b.kind, isDefault: b.isDefault, count: count(b.id) }))}
        onRename={(i, name) => void tryChange(t('status.renamed'), (d) => updateBucket(d, id(i), { name }))}
        onKind={(i, kind) => void tryChange(t('status.changed'), (d) => updateBucket(d, id(i), { kind }))}
        onMove={(i, to) => mutate(t('status.moved'), (d) => moveBucketTo(d, id(i), to))}
        onDelete={(i, target) => tryChange(t('status.deleted'), (d) => deleteBucket(d, id(i), target === null ? null : id(target)))}
        onAdd={() => mutate(t('status.created'), (d) => {
          const list = bucketsOf(d, p.id);
          const after = [...list].reverse().find((b) => b.kind !== 'done' && b.kind !== 'canceled');
          createBucket(d, p.id, { name: t('status.newStatus'), kind: 'open' }, after?.id ?? null);
        })}
      />
    </SettingsSection>
  );
}

function Variables({ p }: { p: Project }) {
  return (
    <SettingsSection title={t('common.properties')} actions={<Button onClick={() => mutate(t('projects.propertyAdded'), (d) => addVariable(d, p.id))}>+ {t('common.property')}</Button>}>
      <div role="table" className="ps-table" aria-label={t('common.properties')}>
        <div role="row" className="ps-tr ps-head">
          <span role="columnheader">{t('common.name')}</span><span role="columnheader">{t('common.type2')}</span><span role="columnheader">{t('projects.value')}</span><span role="columnheader">{t('common.placeholder')}</span><span role="columnheader" className="sr-only">{t('common.actions')}</span>
        </div>
        {p.variables.map((v, i) => {
          const token = displayToken(`variables.${v.key}`);
          const setValue = (value: string) => change(t('projects.valueChanged'), p.id, (x) => (x.variables[i].value = value));
          return (
            <div role="row" className="ps-tr" key={`${v.key}-${i}`}>
              <span role="cell"><CommitField value={v.label} label={t('common.name')} onCommit={(label) => mutate(t('projects.propertyRenamed'), (d) => void relabelVariable(d, p.id, i, label))} /></span>
              <span role="cell">
                <SelectMenu value={v.type} label={t('common.type2')} onChange={(type) => change(t('projects.typeChanged'), p.id, (x) => (x.variables[i].type = type))} options={TYPES.map((x) => ({ value: x, label: t(TYPE_LABELS[x]) }))} />
              </span>
              <span role="cell">
                {v.type === 'boolean' ? (
                  <Checkbox checked={v.value === 'true'} label={v.label} onChange={(on) => setValue(on ? 'true' : 'false')} />
                ) : v.type === 'date' ? (
                  <DateField value={v.value || null} label={v.label} clearable onChange={(day) => setValue(day ?? '')} />
                ) : (
                  <CommitField value={v.value} allowEmpty label={t('projects.value')} onCommit={setValue} />
                )}
              </span>
              <span role="cell"><button type="button" className="ps-token" onClick={() => copy(token)} data-tip={t('projects.copyToken')}>{token}</button></span>
              <span role="cell"><IconButton small icon={<Trash2 size={14} />} label={t('projects.removeProperty')} onClick={() => change(t('projects.propertyRemoved'), p.id, (x) => x.variables.splice(i, 1))} /></span>
            </div>
          );
        })}
      </div>
    </SettingsSection>
  );
}

function Roles({ s, p }: { s: AppState; p: Project }) {
  const contacts = [...s.contacts].sort((a, b) => a.name.localeCompare(b.name));
  const options = [
    { value: '', label: t('projects.nobody') },
    ...s.people.map((x) => ({ value: `p:${x.id}`, label: `${x.name} · ${t('templates.rolePerson')}` })),
    ...contacts.map((c) => ({ value: `c:${c.id}`, label: c.organization ? `${c.name} · ${c.organization}` : c.name })),
  ];
  const conflicts = Object.entries(conflictsOf(p) ?? {}).filter(([field]) => field !== 'ownerId');
  return (
    <SettingsSection title={t('common.roles')} actions={<Button onClick={() => mutate(t('projects.roleAdded'), (d) => addRole(d, p.id))}>+ {t('common.role')}</Button>}>
      {conflicts.map(([field, byWho]) =>
        Object.entries(byWho as Record<string, { byName?: string; by?: string }>).map(([who, c]) => (
          <p key={`${field}-${who}`} className="ps-conflict">
            {t('projects.fieldConflict', { field: field === 'variables' ? t('common.variablesRoles') : field === 'roles' ? t('common.roles') : field, by: c.byName || s.people.find((x) => x.id === c.by)?.name || c.by || who })}
            <Button variant="ghost" onClick={() => change(t('projects.conflictResolved'), p.id, (x) => {
              const all = conflictsOf(x)!;
              delete all[field][who];
              if (!Object.keys(all[field]).length) delete all[field];
              if (!Object.keys(all).length) delete (x as { conflicts?: unknown }).conflicts;
            })}>{t('projects.leadKeep')}</Button>
          </p>
        )),
      )}
      <div role="table" className="ps-table ps-roles" aria-label={t('common.roles')}>
        <div role="row" className="ps-tr ps-head">
          <span role="columnheader">{t('common.role')}</span><span role="columnheader">{t('templates.filledBy')}</span><span role="columnheader">{t('projects.required')}</span><span role="columnheader">{t('common.placeholder')}</span><span role="columnheader" className="sr-only">{t('common.actions')}</span>
        </div>
        <div role="row" className="ps-tr">
          <span role="cell">{t('common.projectLead')}</span>
          <span role="cell"><SelectMenu value={p.ownerId} label={t('common.projectLead')} onChange={(v) => mutate(t('common.projectLeadChanged'), (d) => setLead(d, p.id, v))} options={[{ value: '', label: t('projects.nobody') }, ...s.people.map((x) => ({ value: x.id, label: x.name }))]} /></span>
          <span role="cell" />
          <span role="cell"><button type="button" className="ps-token" onClick={() => copy(displayToken('roles.lead.name'))}>{displayToken('roles.lead.name')}</button></span>
          <span role="cell" />
        </div>
        {p.roles.map((r, i) => {
          const value = r.kind === 'person' ? (r.personIds?.[0] ? `p:${r.personIds[0]}` : '') : r.contactIds[0] ? `c:${r.contactIds[0]}` : '';
          const token = displayToken(roleToken(r.key, 'name').slice(2, -1));
          return (
            <div role="row" className="ps-tr" key={`${r.key}-${i}`}>
              <span role="cell"><CommitField value={r.label} label={t('common.role')} onCommit={(label) => change(t('projects.roleRenamed'), p.id, (x) => (x.roles[i].label = label.trim()))} /></span>
              <span role="cell">
                <SelectMenu
                  value={value}
                  label={t('templates.filledBy')}
                  onChange={(v) =>
                    mutate(t('common.roleAssigned'), (d) => {
                      if (v.startsWith('p:')) assignRolePerson(d, p.id, r.key, v.slice(2));
                      else if (v.startsWith('c:')) assignRoleContact(d, p.id, r.key, v.slice(2));
                      else if (r.kind === 'person') assignRolePerson(d, p.id, r.key, null);
                      else assignRoleContact(d, p.id, r.key, null);
                    })
                  }
                  options={options}
                />
              </span>
              <span role="cell"><Checkbox checked={!!r.required} label={t('projects.required')} onChange={(on) => change(t('projects.roleChanged'), p.id, (x) => (x.roles[i].required = on))} /></span>
              <span role="cell"><button type="button" className="ps-token" onClick={() => copy(token)}>{token}</button></span>
              <span role="cell"><IconButton small icon={<Trash2 size={14} />} label={t('projects.removeRole')} onClick={() => change(t('common.roleRemoved'), p.id, (x) => x.roles.splice(i, 1))} /></span>
            </div>
          );
        })}
      </div>
    </SettingsSection>
  );
}

function copyPath(text: string) {
  void navigator.clipboard?.writeText(text).catch(() => {});
  toast(t('common.pathCopied'));
}

function Links({ s, p }: { s: AppState; p: Project }) {
  const root = s.fileRoots.find((r) => r.id === `root:${p.id}`);
  const team = new Set([p.ownerId, ...p.memberIds]);
  const boxes = s.mailboxes.filter((m) => !m.id.startsWith('share:') && (m.kind !== 'personal' || (m.ownerId && team.has(m.ownerId))));
  const buckets = bucketsOf(s, p.id);
  const web = root?.storage?.url;
  return (
    <SettingsSection title={t('common.links')}>
      <FieldRow
        label={t('common.projectFolder')}
        hint={web ? (
          <span className="ps-inline">
            <span className="ps-path">{web}</span>
            <IconButton small icon={<Copy size={13} />} label={t('projects.copyAddress')} onClick={() => copyPath(web)} />
          </span>
        ) : undefined}
      >
        {root ? (
          root.storage ? (
            <span className="ps-inline">
              <span>{storageLabel(root.storage)}</span>
              {root.storage.kind !== 'network' && web && <Button variant="ghost" onClick={() => openExternal(web)}>{t('common.openInSharepoint')}</Button>}
            </span>
          ) : root.location || t('common.noProjectFolder')
        ) : (
          <Button onClick={() => mutate(t('common.projectFolderCreated'), (d) => void linkProjectFolder(d, p.id))}>{t('common.createFolder')}</Button>
        )}
      </FieldRow>
      {root && <DeviceRow s={s} p={p} rootId={root.id} />}
      <h3 className="np-sub">{t('common.outlookFolder')}</h3>
      {boxes.map((m) => {
        const on = p.outlookFolderIds.includes(`${m.id}:p:${p.id}`);
        return (
          <FieldRow key={m.id} label={t('projects.outlookFolder', { address: m.address })} hint={on ? t('projects.projects', { address: m.address, project: projectTitle(p) }) : undefined}>
            <Switch on={on} label={t('projects.outlookFolder', { address: m.address })} onChange={(next) => mutate(t(next ? 'common.outlookFolderCreated' : 'projects.outlookFolderRemoved'), (d) => setOutlookFolder(d, p.id, m.id, next))} />
          </FieldRow>
        );
      })}
      {moduleOn(s, 'chat') && <TeamsRow s={s} p={p} />}
      {moduleOn(s, 'notes') && <NotesRow s={s} p={p} />}
      {moduleOn(s, 'tasks') && <FieldRow label="Planner">{t('projects.bucketsTasks', { buckets: buckets.length, tasks: s.tasks.filter((x) => x.projectId === p.id && !x.deleted).length })}</FieldRow>}
      <ProvisioningLog s={s} p={p} />
    </SettingsSection>
  );
}

const mobileDevice = () => !!getPlatform()?.caps.mobile;

/** The project folder on this computer: the chosen folder, the synced library's, or none; and the ways to change it. */
function DeviceRow({ s, p, rootId }: { s: AppState; p: Project; rootId: string }) {
  const [typing, setTyping] = useState<string | null>(null);
  const place = rootPlace(s, mobileDevice(), rootId);
  const device = place.device;
  if (!device) return null;
  const choose = (path: string) => mutate(t('projects.localFolderChosen'), (d) => chooseLocalPath(d, rootId, device.id, path));
  const platform = getPlatform();
  const picker = platform?.kind === 'desktop' && !!platform.files && !platform.caps.mobile;
  const other = async () => {
    if (!picker) {
      setTyping(place.path ?? '');
      return;
    }
    const path = await platform.files!.pickFolder(t('projects.folderFor', { project: projectTitle(p) }), place.path);
    if (path) choose(path);
  };
  const text = place.path ? t('projects.on', { device: device.name }) : t(place.phone ? 'projects.onlineOnly' : 'common.notSynced');
  return (
    <FieldRow label={t('common.thisDevice')} hint={place.path ? <span className="ps-path" data-testid="ps-local-path">{place.path}</span> : undefined}>
      {typing !== null ? (
        <form className="ps-inline" onSubmit={(e) => {
          e.preventDefault();
          choose(typing);
          setTyping(null);
        }}>
          <input className="app-input" value={typing} autoFocus aria-label={t('projects.folderFor', { project: projectTitle(p) })} onChange={(e) => setTyping(e.target.value)} onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              setTyping(null);
            }
          }} />
          <Button type="submit" variant="primary">{t('common.save')}</Button>
        </form>
      ) : (
        <span className="ps-inline">
          <span>{text}</span>
          {place.chosen && <Button variant="ghost" onClick={() => mutate(t('projects.localFolderAutomatic'), (d) => chooseLocalPath(d, rootId, device.id, null))}>{t('common.automatic')}</Button>}
          {place.canSync && <Button onClick={() => {
            const storage = s.fileRoots.find((r) => r.id === rootId)?.storage;
            if (storage) mutate(t('common.synced'), (d) => syncLibrary(d, device.id, storage));
          }}>{t('common.sync')}</Button>}
          {!place.phone && <Button variant="ghost" onClick={() => void other()}>{t('common.otherFolder')}</Button>}
        </span>
      )}
    </FieldRow>
  );
}

/** What was provisioned for the project lately, newest first. */
function ProvisioningLog({ s, p }: { s: AppState; p: Project }) {
  const lines = provisioningLog(s, p);
  return (
    <>
      <h3 className="np-sub">{t('projects.provisioningLog')}</h3>
      {lines.length ? (
        <ul className="ps-log" aria-label={t('projects.provisioningLog')}>
          {lines.map((e) => <li key={e.id}><time className="pv-muted" dateTime={e.at}>{formatDateTime(e.at)}</time> {e.text}</li>)}
        </ul>
      ) : <p className="pv-muted">{t('projects.provisioningLogEmpty')}</p>}
    </>
  );
}

/** The project's channel in the company team: linked, chosen among the free ones, or created. */
function TeamsRow({ s, p }: { s: AppState; p: Project }) {
  const channel = projectChannel(s, p.id);
  const kind = channelLinkKind(s, p.id);
  const free = companyChannels(s).filter((c) => !c.projectId || c.projectId === p.id || c.id === channel?.id);
  const team = s.company?.teamName || s.company?.name || '';
  return (
    <FieldRow
      label={t('teams.projectChannel')}
      hint={channel ? `${team} › ${channel.name} · ${t(kind === 'name' ? 'teams.link.name' : 'teams.link.stored')}` : undefined}
    >
      <span className="ps-inline">
        <SelectMenu
          value={channel?.id ?? ''}
          label={t('teams.projectChannel')}
          onChange={(v) => mutate(t(v ? 'teams.channelLinked' : 'teams.channelUnlinked'), (d) => setProjectChannel(d, p.id, v || null))}
          options={[{ value: '', label: t('teams.noChannelChoice') }, ...free.map((c) => ({ value: c.id, label: c.name }))]}
        />
        {channel ? (
          channel.graph?.webUrl && <Button variant="ghost" onClick={() => openExternal(channel.graph!.webUrl!)}>{t('common.openInTeams')}</Button>
        ) : (
          <Button onClick={() => mutate(t('projects.channelCreated'), (d) => void createProjectChannel(d, p.id))}>{t('common.createChannel')}</Button>
        )}
      </span>
    </FieldRow>
  );
}

/** The project's OneNote: its section in the team notebook or a notebook of its own, or the two ways to make one. */
function NotesRow({ s, p }: { s: AppState; p: Project }) {
  const notebook = p.notebookId ? s.notebooks.find((n) => n.id === p.notebookId) : undefined;
  const section = p.noteSectionId ? s.sections.find((x) => x.id === p.noteSectionId) : undefined;
  const web = (section?.graph ?? notebook?.graph)?.webUrl;
  return (
    <FieldRow label="OneNote" hint={notebook ? (section ? t('projects.sectionIn', { notebook: notebook.name }) : t('common.notebook')) : undefined}>
      {notebook ? (
        <span className="ps-inline">
          <span>{section?.name ?? notebook.name}</span>
          {web && <Button variant="ghost" onClick={() => openExternal(web)}>{t('common.openInOnenote')}</Button>}
        </span>
      ) : (
        <span className="ps-inline">
          <Button onClick={() => mutate(t('projects.sectionCreated'), (d) => void createProjectNotes(d, p.id, 'section'))}>{t('common.sectionInTheTeamNotebook')}</Button>
          <Button onClick={() => mutate(t('projects.notebookCreated'), (d) => void createProjectNotes(d, p.id, 'notebook'))}>{t('common.createNotebook')}</Button>
        </span>
      )}
    </FieldRow>
  );
}

/**
 * Contact suggestions from mails for this project: like the company, on or
 * off. The automations of the project themselves come with the automation
 * editor, which this program does not have yet.
 */
function Automations({ s, p }: { s: AppState; p: Project }) {
  const company = t(contactSuggestionSettings(s).enabled ? 'behavior.on' : 'behavior.off');
  const value = p.contactSuggestions === undefined ? 'company' : p.contactSuggestions ? 'on' : 'off';
  return (
    <SettingsSection title={t('shell.automations')}>
      <h3 className="np-sub">{t('common.contacts')}</h3>
      <FieldRow label={t('work.contactSuggestions')} tip={t('work.contactSuggestionsHint')} hint={t('work.contactSuggestionsHint')}>
        <SelectMenu
          value={value}
          label={t('work.contactSuggestions')}
          onChange={(v) => change(t('work.projectContactSuggestionsChanged'), p.id, (x) => {
            if (v === 'company') delete x.contactSuggestions;
            else x.contactSuggestions = v === 'on';
          })}
          options={[
            { value: 'company', label: t('behavior.likeCompany', { value: company }) },
            { value: 'on', label: t('behavior.on') },
            { value: 'off', label: t('behavior.off') },
          ]}
        />
      </FieldRow>
    </SettingsSection>
  );
}

export default function ProjectSettingsDialog({ request, onClose }: { request: { type: string; projectId?: string; section?: string }; onClose: () => void }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const p = s.projects.find((x) => x.id === request.projectId);
  const [section, setSection] = useState<SectionKey>((SECTIONS as readonly string[]).includes(request.section ?? '') ? (request.section as SectionKey) : 'general');
  if (!p) return null;
  const nav = [
    { key: 'general', label: t('projects.general'), icon: <Settings size={15} /> },
    { key: 'statuses', label: t('status.statuses'), icon: <Workflow size={15} /> },
    { key: 'variables', label: t('common.properties'), icon: <ListChecks size={15} />, value: String(p.variables.length) },
    { key: 'roles', label: t('common.roles'), icon: <UserRound size={15} />, value: String(p.roles.length) },
    { key: 'links', label: t('common.links'), icon: <Link2 size={15} /> },
    { key: 'automations', label: t('shell.automations'), icon: <Sparkles size={15} /> },
  ];
  return (
    <DialogFrame
      title={projectTitle(p)}
      icon={<ProjectIcon project={p} size={18} />}
      width={900}
      className="ps-dialog"
      onClose={onClose}
      footer={<Button variant="primary" onClick={onClose}>{t('common.done')}</Button>}
    >
      <SettingsLayout nav={nav} active={section} onSelect={(k) => setSection(k as SectionKey)}>
        {section === 'general' && <General s={s} p={p} />}
        {section === 'statuses' && <Statuses s={s} p={p} />}
        {section === 'variables' && <Variables p={p} />}
        {section === 'roles' && <Roles s={s} p={p} />}
        {section === 'links' && <Links s={s} p={p} />}
        {section === 'automations' && <Automations s={s} p={p} />}
      </SettingsLayout>
    </DialogFrame>
  );
}
