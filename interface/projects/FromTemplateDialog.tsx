// A new Word document in a folder of a project, made from one of the Word
// templates of the project's template or of the company: the templates by
// group, the file name, the placeholders the chosen template holds with their
// values (a missing project value can be filled in on the spot), and one
// create step that fills the document.
import { useEffect, useMemo, useRef, useState } from 'react';
import { FileText } from 'lucide-react';
import { Button, DialogFrame, EmptyPlaceholder } from '../kit/primitives';
import { FieldRow } from '../kit/fields';
import { SelectMenu } from '../kit/menu';
import { openDialog, selectItem, toast } from '../kit/shellLinks';
import { getState, mutate, useSelect } from '../state/core/store';
import type { AppState } from '../state/core/records';
import { documentTemplates, fillFileName, setDocTemplatesFolder, templateFolderOptions, templateGroupLabel, type DocTemplateEntry } from '../state/domain/projects/docTemplates';
import { tokenInfo, writeTokenValue, type TokenInfo } from '../state/domain/naming/tokens';
import { renameProject } from '../state/domain/naming/naming';
import { hasSetupRight } from '../state/domain/setup/rights';
import { nodeById } from '../state/domain/files/fileLookups';
import { meldeFehler } from '../shell/notices/hinweisMelden';
import { t, useLang } from '../shell/lang';
import { registerProjectsMessages } from './messages';
import { CommitField } from './widgets';
import './projects.css';

registerProjectsMessages();

/** What the files give the dialog: listing the template folders, a template's placeholders, and the create step. */
export interface TemplateFiles {
  /** Lists the template folders on this device not yet listed (each folder once per `asked`). */
  listFolders: (state: AppState, projectId: string, asked: Set<string>) => void;
  tokens: (templateId: string) => Promise<string[]>;
  create: (req: { templateId: string; projectId: string; name: string; target: { rootId: string; parentId: string | null } }) => Promise<{ fileId: string; missing: string[] }>;
}

export interface FromTemplateRequest {
  type: string;
  target: { rootId: string; parentId: string | null };
  projectId: string;
  templateId?: string;
  files: TemplateFiles;
}

const ORIGIN_TEXT: Record<string, string> = {
  project: 'fill.sourceProject', variable: 'fill.sourceVariable', role: 'fill.sourceRole', me: 'fill.fromAccount', company: 'fill.fromCompany', today: 'fill.fromToday',
};

/** Every folder of the company files as a "/" path with its " › " label, sorted. */
export function companyFolders(s: AppState): { value: string; label: string }[] {
  return templateFolderOptions(s).map(({ path, label }) => ({ value: path, label }));
}

/** One placeholder of the template: its value with where it comes from, or a way to supply it. */
function TokenRow({ info, projectId }: { info: TokenInfo; projectId: string }) {
  const fillable = info.status === 'empty' && (info.origin.kind === 'variable' || (info.origin.kind === 'project' && info.origin.field !== 'title'));
  const origin = ORIGIN_TEXT[info.origin.kind];
  const value = info.value.split('\n').join(', ');
  return (
    <li className={`ft-token${info.status === 'ok' ? '' : ' is-missing'}`}>
      <code data-tip={info.label}>{info.display}</code>
      {info.status === 'ok' ? (
        <span data-tip={origin ? `${info.label} · ${t(origin)}` : info.label}>{value}</span>
      ) : fillable ? (
        <CommitField
          value=""
          allowEmpty
          label={t('fill.fillIn', { label: info.label })}
          placeholder={t('fill.missing', { label: info.label })}
          onCommit={(text) => {
            if (!text.trim()) return;
            mutate(t('fill.filledIn'), (d) => {
              if (info.origin.kind === 'project' && info.origin.field === 'name') void renameProject(d, projectId, text);
              else writeTokenValue(d, projectId, info.origin, text);
            });
          }}
        />
      ) : (
        <span className="pv-muted">
          {info.status === 'unknown' ? t('fill.unknown') : t('fill.missing', { label: info.label })}
          {info.origin.kind === 'role' && (
            <> · <Button variant="ghost" onClick={() => openDialog({ type: 'project-settings', projectId, section: 'roles' })}>{t('fill.assignRole')}</Button></>
          )}
        </span>
      )}
    </li>
  );
}

export default function FromTemplateDialog({ request, onClose }: { request: FromTemplateRequest; onClose: () => void }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const { projectId, target, files } = request;
  const project = s.projects.find((p) => p.id === projectId);
  const entries = useMemo(() => (project ? documentTemplates(s, projectId) : []), [s, project, projectId]);
  const [chosen, setChosen] = useState<string | null>(() => request.templateId ?? documentTemplates(getState(), projectId)[0]?.node.id ?? null);
  const entry = entries.find((e) => e.node.id === chosen);
  const [name, setName] = useState(() => {
    const first = nodeById(getState(), chosen);
    return first ? fillFileName(getState(), first, projectId) : '';
  });
  const [tokens, setTokens] = useState<string[] | null>(null);
  const [busy, setBusy] = useState(false);

  // Template folders on this device are listed while the dialog is open (a folder never shown
  // has no records of its templates); the first template that turns up is chosen when none was.
  const asked = useRef(new Set<string>());
  useEffect(() => files.listFolders(s, projectId, asked.current), [s, projectId, files]);

  // The chosen template's placeholders are read from its document; "…" until then, none when it can't be read.
  useEffect(() => {
    if (!chosen) return;
    let live = true;
    setTokens(null);
    files.tokens(chosen).then((list) => live && setTokens(list), () => live && setTokens([]));
    return () => {
      live = false;
    };
  }, [chosen, files]);

  const choose = (e: DocTemplateEntry) => {
    setChosen(e.node.id);
    setName(fillFileName(getState(), e.node, projectId));
  };
  useEffect(() => {
    if (!chosen && entries[0]) choose(entries[0]);
  }, [chosen, entries]); // eslint-disable-line react-hooks/exhaustive-deps
  const folderName = target.parentId ? nodeById(s, target.parentId)?.name ?? '' : s.fileRoots.find((r) => r.id === target.rootId)?.label ?? '';
  const infos = project && tokens ? tokens.map((path) => tokenInfo(path, { project, state: s })) : [];
  const missing = infos.filter((i) => i.status !== 'ok').length;

  const create = async () => {
    if (!chosen || !name.trim() || busy) return;
    setBusy(true);
    try {
      const made = await files.create({ templateId: chosen, projectId, target, name });
      onClose();
      selectItem(made.fileId);
      const node = nodeById(getState(), made.fileId);
      toast(made.missing.length ? t('docTemplates.createdMissing', { count: made.missing.length }) : t('docTemplates.createdToast', { name: node?.name ?? name }));
    } catch (error) {
      setBusy(false);
      meldeFehler(error, { key: 'dateien:vorlage', bereich: 'dateien', was: t('docTemplates.failed'), laut: true });
    }
  };

  if (!project) return null;
  const groups = new Map<string, DocTemplateEntry[]>();
  for (const e of entries) {
    const label = templateGroupLabel(s, e, projectId);
    groups.set(label, [...(groups.get(label) ?? []), e]);
  }
  const companyFolder = String(s.setup?.docTemplatesFolder ?? '');
  return (
    <DialogFrame
      title={t('docTemplates.title')}
      icon={<FileText size={18} />}
      width={720}
      className="ft-dialog"
      onClose={onClose}
      footer={
        <>
          <span className="pv-muted pv-ellipsis">{t('docTemplates.into', { folder: folderName })}</span>
          <span className="pv-grow" />
          <Button variant="ghost" onClick={onClose}>{t('common.cancel')}</Button>
          <Button variant="primary" disabled={!entry || !name.trim() || busy} onClick={() => void create()}>{t(busy ? 'docTemplates.creating' : 'docTemplates.create')}</Button>
        </>
      }
    >
      {!entries.length ? (
        <EmptyPlaceholder>
          {companyFolder ? (
            <p>{t('docTemplates.emptyFolder', { folder: companyFolder })}</p>
          ) : hasSetupRight(s, 'editTemplates') ? (
            <>
              <p>{t('docTemplates.noFolder')}</p>
              <SelectMenu
                value=""
                label={t('docTemplates.chooseFolder')}
                placeholder={t('docTemplates.chooseFolder')}
                onChange={(path) => mutate(t('docTemplates.folderChosen'), (d) => setDocTemplatesFolder(d, path))}
                options={companyFolders(s)}
              />
            </>
          ) : (
            <p>{t('docTemplates.noFolderAsk')}</p>
          )}
        </EmptyPlaceholder>
      ) : (
        <div className="ft-body">
          <div className="ft-templates" role="listbox" aria-label={t('docTemplates.templates')}>
            {[...groups].map(([label, list]) => (
              <div key={label} role="group" aria-label={label}>
                <div className="ft-group pv-muted">{label}</div>
                {list.map((e) => (
                  <div
                    key={e.node.id}
                    role="option"
                    tabIndex={e.node.id === chosen ? 0 : -1}
                    aria-selected={e.node.id === chosen}
                    className={`ft-item${e.node.id === chosen ? ' is-on' : ''}`}
                    onClick={() => choose(e)}
                    onDoubleClick={() => {
                      choose(e);
                      if (name.trim()) void create();
                    }}
                    onKeyDown={(ev) => {
                      const all = entries;
                      const at = all.findIndex((x) => x.node.id === e.node.id);
                      const next = ev.key === 'ArrowDown' ? all[at + 1] : ev.key === 'ArrowUp' ? all[at - 1] : undefined;
                      if (next) {
                        ev.preventDefault();
                        choose(next);
                        requestAnimationFrame(() => document.querySelector<HTMLElement>('.ft-item.is-on')?.focus());
                      } else if (ev.key === 'Enter') {
                        ev.preventDefault();
                        void create();
                      }
                    }}
                  >
                    <span className="ft-word" aria-hidden="true">W</span>
                    <span className="pv-ellipsis">{e.node.name}</span>
                  </div>
                ))}
              </div>
            ))}
          </div>
          <div className="ft-detail">
            <FieldRow label={t('docTemplates.fileName')} stacked>
              <input className="app-input" value={name} aria-label={t('docTemplates.fileName')} onChange={(e) => setName(e.target.value)} onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); void create(); } }} />
            </FieldRow>
            <h3 className="np-sub">{t('docTemplates.placeholders')}</h3>
            {tokens === null ? (
              <p className="pv-muted">{t('docTemplates.reading')}</p>
            ) : infos.length === 0 ? (
              <p className="pv-muted">{t('docTemplates.noPlaceholders')}</p>
            ) : (
              <>
                <ul className="ft-tokens">{infos.map((info) => <TokenRow key={info.key} info={info} projectId={projectId} />)}</ul>
                {missing > 0 && <p className="pv-muted">{t('docTemplates.missingHint')}</p>}
              </>
            )}
          </div>
        </div>
      )}
    </DialogFrame>
  );
}
