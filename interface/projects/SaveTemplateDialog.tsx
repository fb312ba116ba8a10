// Saving a project as a template: name, description, icon and colour, the
// parts to take over and the mails to keep as drafts. Saving under the name of
// a template that has nothing to do with this project asks first, since its
// contents would be replaced.
import { useMemo, useState } from 'react';
import { LayoutTemplate } from 'lucide-react';
import { Button, DialogFrame, FormRow, ProjectIcon } from '../kit/primitives';
import { usePicker } from '../kit/pickers';
import { navigate, toast } from '../kit/shellLinks';
import { getState, mutate, useSelect } from '../state/core/store';
import { folderTreeOf, saveAsTemplate, type SaveTemplateInput } from '../state/domain/projects/projectCreate';
import { t, useLang } from '../shell/lang';
import { registerProjectsMessages } from './messages';
import { unrelatedTemplate } from './projectEdits';
import { FolderTree, IconColorPicker, LabeledCheck } from './widgets';
import './projects.css';

registerProjectsMessages();

type Part = keyof SaveTemplateInput['include'];
const PARTS: [Part, string][] = [
  ['folders', 'projects.folderStructure'], ['buckets', 'status.statuses'], ['tasks', 'common.tasks'],
  ['variables', 'common.properties'], ['roles', 'common.roles'], ['rules', 'projects.rulesAndLinks'],
];

export default function SaveTemplateDialog({ request, onClose }: { request: { type: string; projectId?: string }; onClose: () => void }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const p = s.projects.find((x) => x.id === request.projectId);
  const own = p?.templateId ? s.templates.find((x) => x.id === p.templateId) : undefined;
  const [name, setName] = useState(own?.name ?? p?.name ?? '');
  const [description, setDescription] = useState('');
  const [icon, setIcon] = useState(p?.icon ?? 'folder-kanban');
  const [color, setColor] = useState(p?.iconColor ?? 'default');
  const [include, setInclude] = useState<SaveTemplateInput['include']>({ folders: true, buckets: true, tasks: true, variables: true, roles: true, rules: true });
  const [mailIds, setMailIds] = useState<string[]>([]);
  const [asking, setAsking] = useState(false);
  const picker = usePicker();
  const mails = useMemo(() => (p ? s.mails.filter((m) => s.conversations?.[m.conversationId] === p.id && (m.isDraft || m.direction === 'out')) : []), [s, p]);
  const tree = useMemo(() => (p ? folderTreeOf(s, `root:${p.id}`) : []), [s, p]);
  if (!p) return null;

  const save = () => {
    const live = getState();
    let id = '';
    const existing = live.templates.find((x) => x.name.trim().toLowerCase() === name.trim().toLowerCase());
    mutate(t('projects.templateSaved'), (d) => {
      id = saveAsTemplate(d, { projectId: p.id, name, description, include, draftMailIds: mailIds });
      const tpl = d.templates.find((x) => x.id === id);
      if (tpl) {
        tpl.icon = icon;
        tpl.iconColor = color;
      }
    });
    onClose();
    const saved = getState().templates.find((x) => x.id === id);
    toast(
      existing && saved ? t('projects.newVersion', { name: saved.name, value: saved.version }) : t('projects.templateSaved2', { name: name.trim() }),
      { label: t('common.show'), run: () => navigate({ scope: 'company', projectId: null, tab: 'templates', item: id }) },
    );
  };
  const submit = () => {
    if (!name.trim()) return;
    if (!asking && unrelatedTemplate(getState(), p.id, name)) {
      setAsking(true);
      return;
    }
    save();
  };
  const clash = asking ? unrelatedTemplate(s, p.id, name) : null;

  return (
    <DialogFrame
      title={t('common.saveAsTemplate')}
      icon={<LayoutTemplate size={18} />}
      width={600}
      onClose={onClose}
      onSubmit={submit}
      confirmDiscard
      footer={
        clash ? (
          <>
            <span className="np-error" role="alert">{t('projects.replaceTemplate', { name: clash.name })}</span>
            <span className="pv-grow" />
            <Button variant="ghost" onClick={() => setAsking(false)}>{t('common.cancel')}</Button>
            <Button variant="primary" onClick={save}>{t('projects.replace')}</Button>
          </>
        ) : (
          <>
            <span className="pv-grow" />
            <Button variant="ghost" onClick={onClose}>{t('common.cancel')}</Button>
            <Button variant="primary" disabled={!name.trim()} onClick={submit}>{t('projects.saveTemplate')}</Button>
          </>
        )
      }
    >
      <FormRow label={t('common.name')}>
        <span className="ps-inline">
          <button type="button" className="app-btn" aria-label={t('projects.iconAndColor')} onClick={(e) => picker.open(e.currentTarget, 'icon', t('projects.iconAndColor'), 300)}>
            <ProjectIcon project={{ id: p.id, icon, iconColor: color }} size={18} />
          </button>
          <input className="app-input" data-autofocus="" value={name} aria-label={t('common.name')} onChange={(e) => { setName(e.target.value); setAsking(false); }} />
        </span>
      </FormRow>
      <FormRow label={t('common.description')}>
        <input className="app-input" value={description} aria-label={t('common.description')} onChange={(e) => setDescription(e.target.value)} />
      </FormRow>
      <fieldset className="st-parts">
        <legend>{t('projects.takeOver')}</legend>
        {PARTS.map(([key, label]) => (
          <LabeledCheck key={key} checked={!!include[key]} label={t(label)} onChange={(on) => setInclude({ ...include, [key]: on })} />
        ))}
      </fieldset>
      {include.folders && tree.length > 0 && <div className="st-tree" tabIndex={0} role="region" aria-label={t('projects.folderStructure')}><FolderTree folders={tree} /></div>}
      {mails.length > 0 && (
        <fieldset className="st-parts">
          <legend>{t('projects.emailDrafts')}</legend>
          {mails.map((m) => (
            <LabeledCheck key={m.id} checked={mailIds.includes(m.id)} label={m.subject || '—'} onChange={(on) => setMailIds(on ? [...mailIds, m.id] : mailIds.filter((x) => x !== m.id))} />
          ))}
        </fieldset>
      )}
      {picker.render(() => <IconColorPicker icon={icon} color={color} onIcon={setIcon} onColor={setColor} />)}
    </DialogFrame>
  );
}
