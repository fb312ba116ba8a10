// The new-project dialog: from a template, an existing folder of the main
// storage, or from nothing; steps with a value each, checks on every change,
// a live preview, and one labelled change that creates the project.
import { useDeferredValue, useMemo, useState, type ReactElement } from 'react';
import { Eye, Folder, FolderKanban, Link2, ListChecks, Sparkles, Users } from 'lucide-react';
import { Button, DialogFrame, EmptyPlaceholder, ProjectIcon, Tag } from '../kit/primitives';
import { FieldRow, LinksField, linksSummary, SettingsLayout, SettingsSection, Switch } from '../kit/fields';
import { SelectMenu } from '../kit/menu';
import { DateField } from '../kit/datefields';
import { usePicker } from '../kit/pickers';
import { navigate, openExternal, toast } from '../kit/shellLinks';
import { getState, mutate, useSelect } from '../state/core/store';
import type { AppState, StorageLocation } from '../state/core/records';
import { createProject, linksFor, type ProjectCreateInput } from '../state/domain/projects/projectCreate';
import { ignoreFolder } from '../state/domain/projects/folderProjects';
import { numbersKnown } from '../state/domain/numbers/projectNumbers';
import { hasSetupRight, peopleWithRight } from '../state/domain/setup/rights';
import { companySetup, mainStorage, moduleOn } from '../state/domain/setup/setup';
import { storageLabel, syncLibrary } from '../state/domain/files/storagePlaces';
import { getPlatform } from '../state/platform/platform';
import { plannedPlace } from './devicePlace';
import { formatDate } from '../state/core/format';
import { projectTitle } from '../state/domain/naming/naming';
import { t, useLang } from '../shell/lang';
import { registerProjectsMessages } from './messages';
import { attachConversationToProject, templateContactRole } from '../state/domain/mail/projectFromMail';
import { activeTemplates, buildInput, candidates, dialogErrors, initialState, NODE_PREFIX, nodeCandidate, previewOf, previewTree, templateOf, withTemplate, type DialogState, type NewProjectRequest, type Preview, type Step } from './newProject';
import { FolderTree, IconColorPicker, Section } from './widgets';
import './projects.css';

registerProjectsMessages();

function libraries(s: AppState): { storage: StorageLocation; main: boolean }[] {
  const main = mainStorage(s);
  const key = (x: StorageLocation) => `${x.kind}|${x.url}|${x.path}`;
  const origin = /^https?:\/\/[^/]+/.exec(main.url ?? '')?.[0] ?? 'https://contoso.sharepoint.com';
  const team = s.company.name || t('common.company');
  const demo: StorageLocation[] = [
    [t('common.projects'), t('files.documents')],
    [t('common.company'), t('files.documents')],
    [team, t('files.documents')],
    [t('common.projects'), t('common.archive')],
  ].map(([site, library]) => ({ kind: 'sharepoint', site, library, path: '', url: `${origin}/sites/${encodeURIComponent(site)}/${encodeURIComponent(library)}` }));
  const list = [{ storage: main, main: true }, ...demo.filter((d) => key(d) !== key(main)).map((storage) => ({ storage, main: false }))];
  return list;
}

/** Where the planned folder lands on this computer, and syncing its library when this computer lacks it. */
function PlannedPlaceRow({ s, storage }: { s: AppState; storage: StorageLocation }) {
  const place = plannedPlace(s, !!getPlatform()?.caps.mobile, storage);
  if (place.online) {
    return <FieldRow label={t('common.thisDevice')}><span className="ps-inline">{t('projects.onlineOnly')} <Tag>{t('common.online')}</Tag></span></FieldRow>;
  }
  const { device } = place;
  return (
    <FieldRow label={t('projects.on', { device: device.name })} hint={place.path ? <span className="ps-path" data-testid="np-local-path">{place.path}</span> : undefined}>
      <span className="ps-inline">
        {!place.path && <span>{t('common.notSynced')}</span>}
        {place.missing && <Button onClick={() => mutate(t('common.synced'), (x) => syncLibrary(x, device.id, storage))}>{t('common.sync')}</Button>}
      </span>
    </FieldRow>
  );
}

function PreviewView({ s, preview }: { s: AppState; preview: Preview | null }) {
  if (!preview) return null;
  const p = preview.project;
  const tree = previewTree(preview.folders);
  const people = p.memberIds.map((id) => s.people.find((x) => x.id === id)?.name).filter(Boolean);
  const boxes = preview.mailFolders.map((f) => s.mailboxes.find((m) => m.id === f.mailboxId)?.address ?? f.mailboxId);
  return (
    <div className="np-preview" data-testid="np-preview">
      <div className="np-preview-head"><ProjectIcon project={p} size={20} /> <strong>{projectTitle(p)}</strong> {p.number && <span className="pv-muted">{p.number}</span>}</div>
      <p className="pv-muted">{t('projects.beingCreated')}</p>
      <dl className="np-facts">
        <dt>{t('common.folder')}</dt>
        <dd>{preview.root?.storage ? storageLabel(preview.root.storage) : t('projects.folderMissing')}</dd>
        <dt>Outlook</dt>
        <dd>{preview.mailFolders.length ? `${preview.mailFolders[0].name} · ${boxes.join(', ')}` : t('projects.none')}</dd>
        {moduleOn(s, 'chat') && <><dt>Teams</dt><dd>{preview.channelName ? `${s.company.teamName || s.company.name} › ${preview.channelName}` : t('projects.none')}</dd></>}
        {moduleOn(s, 'notes') && <><dt>OneNote</dt><dd>{preview.sectionName && preview.notebookName ? `${preview.notebookName} › ${preview.sectionName}` : preview.notebookName || preview.sectionName || t('projects.none')}</dd></>}
        <dt>{t('common.team')}</dt>
        <dd>{people.join(', ') || t('projects.nobody')}</dd>
      </dl>
      <Section title={t('projects.folderStructure')} count={preview.folders.length} open><FolderTree folders={tree} /></Section>
      <Section title={t('status.statuses')} count={preview.buckets.length}>
        <ul className="np-list">{preview.buckets.map((b) => <li key={b.id}>{b.name}</li>)}</ul>
      </Section>
      <Section title={t('common.tasks')} count={preview.tasks.length}>
        <ul className="np-list">{preview.tasks.map((x) => <li key={x.id}>{x.title}</li>)}</ul>
      </Section>
      <Section title={t('projects.emailDrafts')} count={preview.drafts.length}>
        <ul className="np-list">
          {preview.drafts.map((m) => {
            const gap = (m.subject + m.body).includes('f{');
            return (
              <li key={m.id} className={gap ? 'is-gap' : undefined}>
                {m.subject} <span className="pv-muted">{m.to.length ? m.to.map((r) => r.email).join(', ') : t('projects.recipientMissing')}</span>
                {gap && <span className="np-gap"> · {t('projects.draftHasGaps')}</span>}
              </li>
            );
          })}
        </ul>
      </Section>
      <Section title={t('common.roles')} count={p.roles.length}>
        <ul className="np-list">
          {p.roles.map((r) => {
            const who = r.kind === 'person' ? (r.personIds ?? []).map((id) => s.people.find((x) => x.id === id)?.name) : r.contactIds.map((id) => s.contacts.find((c) => c.id === id)?.name);
            return <li key={r.key}>{r.label}: {who.filter(Boolean).join(', ') || '—'}</li>;
          })}
        </ul>
      </Section>
    </div>
  );
}

/** What starting from a conversation brings: the conversation, its party and their role, the attachments. */
function MailSeedBox({ s, d }: { s: AppState; d: DialogState }) {
  const seed = d.seed!;
  const role = d.source !== 'empty' ? templateContactRole(s, d.templateId) : undefined;
  const party = seed.party ? seed.party.name?.trim() || seed.party.email : '';
  return (
    <div className="np-seed" role="group" aria-label={t('projects.fromMail')}>
      <strong>{t('projects.fromMail')}</strong>
      <ul className="np-list">
        <li>{seed.name || t('common.newProject')} <span className="pv-muted">· {t('projects.fromMailConversation')}</span></li>
        {party && <li>{role ? t('projects.fromMailRole', { name: party, role: role.label }) : t('projects.fromMailContact', { name: party })}</li>}
        {seed.attachments > 0 && <li>{t('projects.fromMailAttachments', { count: seed.attachments })}</li>}
      </ul>
    </div>
  );
}

export default function NewProjectDialog({ request, onClose }: { request: NewProjectRequest; onClose: () => void }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const [d, setD] = useState<DialogState>(() => initialState(getState(), request));
  const set = (patch: Partial<DialogState>) => setD((cur) => ({ ...cur, ...patch }));
  const picker = usePicker();
  const template = templateOf(s, d);
  const templates = activeTemplates(s);
  // The node the dialog was opened for comes first; it is worked out again only when the files change.
  const files = s.files;
  const node = useMemo(() => nodeCandidate(getState(), request.nodeId), [files, request.nodeId]); // eslint-disable-line react-hooks/exhaustive-deps
  const detected = useMemo(() => candidates(s), [s]);
  const folders = useMemo(() => (node ? [node, ...detected] : detected), [node, detected]);
  const input = useMemo(() => buildInput(s, d), [s, d]);
  const errors = useMemo(() => dialogErrors(s, d, input), [s, d, input]);
  // The preview follows the typing a frame later, so a keystroke is drawn before the creation is re-run.
  const deferredInput = useDeferredValue(input);
  const preview = useMemo(() => previewOf(s, deferredInput), [s, deferredInput]);
  const canCreate = hasSetupRight(s, 'createProjects');
  const chosenFolder = folders.find((c) => c.candidate.id === d.folderId)?.candidate;
  const links = d.links ?? linksFor(s, d.templateId);
  const hasProps = !!template && (template.variables.length > 0 || (template.roles ?? []).length > 0);
  const teamCount = new Set([d.ownerId, ...d.memberIds].filter(Boolean)).size;

  const steps: { key: Step; label: string; icon: ReactElement; value: string; error?: boolean }[] = [
    { key: 'source', label: t('common.source'), icon: <Sparkles size={15} />, value: d.source === 'folder' ? chosenFolder?.name ?? '' : d.source === 'template' ? template?.name ?? '' : t('common.empty'), error: errors.source },
    { key: 'project', label: t('common.project'), icon: <FolderKanban size={15} />, value: d.name.trim() || d.number, error: errors.project },
    { key: 'storage', label: t('common.storage'), icon: <Folder size={15} />, value: d.folderLater ? t('projects.later') : (preview?.root?.storage?.path ?? '').split('/').filter(Boolean).pop() ?? '', error: errors.storage },
    { key: 'team', label: t('common.team'), icon: <Users size={15} />, value: teamCount === 0 ? t('projects.nobody') : teamCount === 1 ? t('projects.n1Person') : t('projects.people', { count: teamCount }) },
    { key: 'links', label: t('common.links'), icon: <Link2 size={15} />, value: linksSummary(links) },
    ...(hasProps ? [{ key: 'properties' as Step, label: t('projects.propertiesAndRoles'), icon: <ListChecks size={15} />, value: t('projects.of', { done: template!.variables.filter((v) => (d.variables[v.key] ?? v.value)?.trim()).length, count: template!.variables.length }) }] : []),
    { key: 'preview', label: t('projects.preview'), icon: <Eye size={15} />, value: '' },
  ];
  const at = steps.findIndex((x) => x.key === d.step);

  const create = () => {
    set({ attempted: true });
    const live = getState();
    const liveInput = buildInput(live, d);
    if (dialogErrors(live, d, liveInput).list.length || !hasSetupRight(live, 'createProjects')) return;
    let id = '';
    mutate(t('common.projectCreated'), (draft) => {
      id = createProjectWithColor(draft, liveInput, d.iconColor ?? templateOf(live, d)?.iconColor ?? d.freshColor);
      if (d.seed) attachConversationToProject(draft, id, d.seed);
    });
    onClose();
    navigate(d.seed ? { projectId: id, tab: 'mail', item: d.seed.conversationId } : { projectId: id, tab: 'files' });
    toast(t('projects.created', { value: d.name.trim() || t('common.newProject') }));
  };

  const numberHint = !d.number && !template?.numberScheme && !companySetup(s).numberScheme
    ? t('bez.numberOptional')
    : numbersKnown(s) ? t('projects.nextAvailable', { nextProjectNumber: input.number || d.number }) : t('numbering.unsure', { number: d.number });

  const body = (() => {
    switch (d.step) {
      case 'source':
        return (
          <SettingsSection title={t('common.source')}>
            {d.seed && <MailSeedBox s={s} d={d} />}
            <div role="radiogroup" aria-label={t('common.source')} className="np-choices">
              {([
                ['template', t('projects.template'), t('projects.templates', { count: templates.length })],
                ['folder', t('common.existingFolder'), t('projects.withoutProject', { count: folders.length })],
                ['empty', t('common.empty'), t('projects.folderOnly')],
              ] as const).map(([key, label, sub]) => (
                <button key={key} type="button" role="radio" aria-checked={d.source === key} className={`np-choice${d.source === key ? ' is-on' : ''}`} onClick={() => setD((cur) => withTemplate(s, { ...cur, folderId: key === 'folder' ? cur.folderId : null }, key, key === 'folder' ? null : cur.templateId ?? templates[0]?.id ?? null))}>
                  <strong>{label}</strong>
                  <span className="pv-muted">{sub}</span>
                </button>
              ))}
            </div>
            {d.source === 'template' && (
              <div role="radiogroup" aria-label={t('projects.template')} className="np-radios">
                {templates.map((x) => (
                  <label key={x.id} className="np-radio">
                    <input type="radio" name="np-template" checked={d.templateId === x.id} onChange={() => setD((cur) => withTemplate(s, cur, 'template', x.id))} />
                    <ProjectIcon project={{ id: x.id, icon: x.icon, iconColor: x.iconColor }} size={16} />
                    <span><strong>{x.name}</strong> <span className="pv-muted">v{x.version}</span><br /><span className="pv-muted">{x.description}</span></span>
                  </label>
                ))}
              </div>
            )}
            {d.source === 'folder' && (
              <>
                {folders.length === 0 && <p className="pv-muted">{t('projects.allFoldersInAreProjects', { site: storageLabel(mainStorage(s)) })}</p>}
                <div role="radiogroup" aria-label={t('common.existingFolder')} className="np-radios">
                  {folders.map(({ candidate, suggestedTemplateId }) => {
                    const suggested = suggestedTemplateId ? s.templates.find((x) => x.id === suggestedTemplateId) : undefined;
                    return (
                      <div key={candidate.id} className="np-radio">
                        <input type="radio" name="np-folder" aria-label={candidate.name} checked={d.folderId === candidate.id} onChange={() => set({ folderId: candidate.id, name: candidate.name })} />
                        <span className="pv-grow">
                          <strong>{candidate.name}</strong> {suggested && <span className="np-tag" data-tip={t('bez.templateSuggested')}>{t('bez.fitsTemplate', { name: suggested.name })}</span>}
                          <br /><span className="pv-muted">{formatDate(candidate.modifiedAt, { year: true })} · {candidate.modifiedBy} · {t('common.files2', { count: candidate.files.length })}</span>
                        </span>
                        {!candidate.id.startsWith(NODE_PREFIX) && <Button variant="ghost" onClick={() => mutate(t('common.noProject'), (x) => ignoreFolder(x, candidate.id))}>{t('common.noProject')}</Button>}
                      </div>
                    );
                  })}
                </div>
                <FieldRow label={t('projects.applyTemplate')}>
                  <SelectMenu value={d.templateId ?? ''} label={t('projects.applyTemplate')} onChange={(v) => set({ templateId: v || null, links: null })} options={[...templates.map((x) => ({ value: x.id, label: x.name })), { value: '', label: t('projects.noTemplate') }]} />
                </FieldRow>
              </>
            )}
          </SettingsSection>
        );
      case 'project':
        return (
          <SettingsSection title={t('common.project')}>
            <FieldRow label={t('common.icon')}>
              <button type="button" className="app-btn" aria-label={t('projects.iconAndColor')} onClick={(e) => picker.open(e.currentTarget, 'icon', t('projects.iconAndColor'), 300)}>
                <ProjectIcon project={{ id: 'new', icon: d.icon ?? template?.icon ?? 'folder-kanban', iconColor: d.iconColor ?? template?.iconColor ?? d.freshColor }} size={18} />
              </button>
            </FieldRow>
            <FieldRow label={t('common.name')} hint={<span id="np-name-hint" className={errors.name && (d.name || d.attempted) ? 'pj-error' : undefined}>{errors.name && (d.name || d.attempted) ? errors.name : t(d.source === 'folder' ? 'bez.fromFolder' : 'bez.hint')}</span>}>
              <input
                className="app-input"
                data-autofocus=""
                value={d.name}
                readOnly={d.source === 'folder'}
                aria-label={t('common.name')}
                aria-describedby="np-name-hint"
                aria-invalid={!!errors.name && (!!d.name || d.attempted)}
                placeholder={t('common.newProject')}
                onChange={(e) => set({ name: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    set({ step: 'storage' });
                  }
                }}
              />
            </FieldRow>
            <FieldRow label={t('common.projectNumber')} hint={<span className={d.attempted && errors.list.includes(t('projects.projectNumberIsAlreadyTaken')) ? 'pj-error' : undefined}>{d.attempted && errors.list.includes(t('projects.projectNumberIsAlreadyTaken')) ? t('projects.projectNumberIsAlreadyTaken') : numberHint}</span>}>
              <input className="app-input" value={d.number} aria-label={t('common.projectNumber')} onChange={(e) => set({ number: e.target.value, numberTyped: true })} />
            </FieldRow>
            {d.source !== 'empty' && d.source !== 'folder' && (
              <FieldRow label={t('projects.template')}>
                <SelectMenu value={d.templateId ?? ''} label={t('projects.template')} onChange={(v) => setD((cur) => withTemplate(s, cur, v ? 'template' : 'empty', v || null))} options={[...templates.map((x) => ({ value: x.id, label: x.name })), { value: '', label: t('projects.noneChoice') }]} />
              </FieldRow>
            )}
          </SettingsSection>
        );
      case 'storage':
        return (
          <SettingsSection title={t('common.storage')}>
            {d.source === 'folder' ? (
              <>
                <FieldRow label={t('common.folder')}>
                  {chosenFolder ? (
                    <span className="ps-inline">
                      <span>{storageLabel(chosenFolder.storage)}</span>
                      {chosenFolder.storage.kind !== 'network' && chosenFolder.storage.url && <Button variant="ghost" onClick={() => openExternal(chosenFolder.storage.url)}>{t('common.openInSharepoint')}</Button>}
                    </span>
                  ) : t('projects.noFolderChosen')}
                </FieldRow>
                {template && <FieldRow label={t('projects.addTheTemplateSMissing')}><Switch on={d.addTemplateFolders} label={t('projects.addTheTemplateSMissing')} onChange={(on) => set({ addTemplateFolders: on })} /></FieldRow>}
              </>
            ) : (
              <>
                <FieldRow label={t('projects.createOrLinkTheFolder')}><Switch on={d.folderLater} label={t('projects.createOrLinkTheFolder')} onChange={(on) => set({ folderLater: on })} /></FieldRow>
                {!d.folderLater && (
                  <>
                    <FieldRow label={t('common.library')}>
                      <SelectMenu
                        value={libraries(s).findIndex((l) => l.storage.url === d.library.url && l.storage.path === d.library.path)}
                        label={t('common.library')}
                        onChange={(i) => set({ library: libraries(s)[i].storage })}
                        options={libraries(s).map((l, i) => ({ value: i, label: `${l.storage.site} › ${l.storage.library}${l.main ? ` (${t('common.mainStorage')})` : ''}` }))}
                      />
                    </FieldRow>
                    <FieldRow label={t('projects.plannedFolder')}>{input.storage ? storageLabel(input.storage) : ''}</FieldRow>
                  </>
                )}
              </>
            )}
            {d.source === 'folder' ? chosenFolder && <PlannedPlaceRow s={s} storage={chosenFolder.storage} /> : !d.folderLater && input.storage && <PlannedPlaceRow s={s} storage={input.storage} />}
            <h3 className="np-sub">{t('projects.folderStructure')}</h3>
            <FolderTree folders={previewTree(preview?.folders ?? [])} />
          </SettingsSection>
        );
      case 'team':
        return (
          <SettingsSection title={t('common.team')}>
            <FieldRow label={t('common.projectLead')}>
              <SelectMenu value={d.ownerId} label={t('common.projectLead')} onChange={(v) => set({ ownerId: v, memberIds: d.memberIds.filter((x) => x !== v) })} options={[{ value: '', label: t('common.noProjectLead') }, ...s.people.map((p) => ({ value: p.id, label: p.name }))]} />
            </FieldRow>
            {s.people.map((p) => (
              <FieldRow key={p.id} label={p.name} hint={p.title}>
                <Switch
                  on={p.id === d.ownerId || d.memberIds.includes(p.id)}
                  disabled={p.id === d.ownerId}
                  tip={p.id === d.ownerId ? t('projects.leadAlwaysMemberTip') : undefined}
                  label={p.name}
                  onChange={(on) => set({ memberIds: on ? [...d.memberIds, p.id] : d.memberIds.filter((x) => x !== p.id) })}
                />
              </FieldRow>
            ))}
          </SettingsSection>
        );
      case 'links':
        return (
          <SettingsSection
            title={t('common.links')}
            actions={d.links ? <Button variant="ghost" onClick={() => set({ links: null })}>{t('projects.default')}</Button> : <span className="pv-muted">{template?.links ? t('common.fromTemplate') : t('projects.companyDefault')}</span>}
          >
            <LinksField s={s} links={links} teamName={s.company.name} onChange={(l) => set({ links: l })} />
          </SettingsSection>
        );
      case 'properties':
        return (
          <SettingsSection title={t('projects.propertiesAndRoles')}>
            {template?.variables.map((v) => {
              const value = d.variables[v.key] ?? v.value ?? '';
              const put = (x: string) => set({ variables: { ...d.variables, [v.key]: x } });
              return (
                <FieldRow key={v.key} label={`${v.label}${v.required ? ' *' : ''}`}>
                  {v.type === 'date' ? (
                    <DateField value={value || null} onChange={(x) => put(x ?? '')} label={v.label} clearable />
                  ) : (
                    <input className="app-input" inputMode={v.type === 'number' || v.type === 'money' ? 'decimal' : undefined} placeholder={v.type === 'money' ? '€' : undefined} value={value} aria-label={v.label} onChange={(e) => put(e.target.value)} />
                  )}
                </FieldRow>
              );
            })}
            {(template?.roles ?? []).map((r) => (
              <FieldRow key={r.key} label={`${r.label}${r.required ? ' *' : ''}`}>
                {r.kind === 'person' ? (
                  <SelectMenu value={d.rolePeople[r.key] ?? ''} label={r.label} onChange={(v) => set({ rolePeople: { ...d.rolePeople, [r.key]: v } })} options={[{ value: '', label: t('projects.nobody') }, ...s.people.map((p) => ({ value: p.id, label: p.name }))]} />
                ) : (
                  <SelectMenu value={d.roleContacts[r.key] ?? ''} label={r.label} onChange={(v) => set({ roleContacts: { ...d.roleContacts, [r.key]: v } })} options={[{ value: '', label: t('projects.nobody') }, ...s.contacts.filter((c) => c.status === 'confirmed').sort((a, b) => a.name.localeCompare(b.name)).map((c) => ({ value: c.id, label: c.name }))]} />
                )}
              </FieldRow>
            ))}
          </SettingsSection>
        );
      default:
        return <SettingsSection title={t('projects.preview')}><PreviewView s={s} preview={preview} /></SettingsSection>;
    }
  })();

  return (
    <DialogFrame
      title={t('common.newProject')}
      icon={<FolderKanban size={18} />}
      width={960}
      className="np-dialog"
      onClose={onClose}
      confirmDiscard
      footer={
        <>
          {d.attempted && errors.list[0] && <span className="np-error" role="alert">{errors.list[0]}</span>}
          {!canCreate && <span className="np-error">{t('projects.creatingProjectsIsRestrictedIn')}</span>}
          <span className="pv-grow" />
          {at > 0 && <Button variant="ghost" onClick={() => set({ step: steps[at - 1].key })}>{t('common.back')}</Button>}
          {at < steps.length - 1 && <Button onClick={() => set({ step: steps[at + 1].key })}>{t('common.next')}</Button>}
          <Button variant="primary" disabled={!canCreate} onClick={create}>{t('common.createProject')}</Button>
        </>
      }
    >
      <div className="np-body">
        <SettingsLayout
          active={d.step}
          onSelect={(k) => set({ step: k as Step })}
          nav={steps.map((x) => ({ key: x.key, label: x.label, icon: x.icon, value: x.value, state: d.attempted && x.error ? 'open' : undefined }))}
        >
          {body}
          {!canCreate && (
            <EmptyPlaceholder>
              <p>{t('projects.allowedToCreateProjects')} {peopleWithRight(s, 'createProjects').map((p) => p.name).join(', ')}</p>
            </EmptyPlaceholder>
          )}
        </SettingsLayout>
        {d.step !== 'preview' && (
          <aside className="np-live" aria-label={t('projects.preview')}>
            <PreviewView s={s} preview={preview} />
          </aside>
        )}
      </div>
      {picker.render(() => (
        <IconColorPicker icon={d.icon ?? template?.icon ?? 'folder-kanban'} color={d.iconColor ?? template?.iconColor ?? d.freshColor} onIcon={(icon) => set({ icon })} onColor={(iconColor) => set({ iconColor })} />
      ))}
    </DialogFrame>
  );
}

/** Creates the project and gives it its colour: the chosen one, the template's, or the least-used. */
function createProjectWithColor(draft: AppState, input: ProjectCreateInput, color: string): string {
  const id = createProject(draft, input);
  const p = draft.projects.find((x) => x.id === id);
  if (p) p.iconColor = color;
  return id;
}

