// The notes above the projects list and the view without projects: folders
// that are no project yet, projects outside the main storage, a storage
// Microsoft 365 cannot read, a OneDrive root as storage, vanished folders.
import { useMemo, useState } from 'react';
import { ChevronDown, ChevronRight, Loader2, Plus } from 'lucide-react';
import { Button, Checkbox, EmptyPlaceholder } from '../kit/primitives';
import { openDialog, syncLimited, toast } from '../kit/shellLinks';
import { mutate, undo } from '../state/core/store';
import type { AppState } from '../state/core/records';
import { projectTitle } from '../state/domain/naming/naming';
import { detectFolders, ignoreFolder, projectsFromCandidates, projectsOutsideMainStorage, unseenVanished } from '../state/domain/projects/folderProjects';
import { hasSetupRight, isSteward } from '../state/domain/setup/rights';
import { mainStorage } from '../state/domain/setup/setup';
import { storageLabel } from '../state/domain/files/storagePlaces';
import { partsText, releaseProjects, hasDialog, useUiMemory } from '../layout/frame';
import { dismissVanished } from '../state/domain/projects/release';
import { t } from '../shell/lang';
import { storageLimit } from './viewModel';

export function FoldersCallout({ s, narrow }: { s: AppState; narrow: boolean }) {
  const candidates = useMemo(() => detectFolders(s), [s]);
  // Folded on phones until the user opens it once; the choice is kept per device.
  const [open, setOpen] = useUiMemory('projects:foundOpen', !narrow);
  const [checked, setChecked] = useState<string[]>([]);
  if (!candidates.length) return null;
  const many = candidates.length > 1 && hasSetupRight(s, 'createProjects');
  const importThese = (ids: string[]) => {
    let made: string[] = [];
    mutate(t('folderProjects.imported', { count: ids.length }), (d) => {
      made = projectsFromCandidates(d, ids);
    });
    setChecked([]);
    toast(t('folderProjects.imported', { count: made.length }), { label: t('common.undo'), run: () => undo() });
  };
  return (
    <section className="pv-callout" aria-label={t('projects.withoutProject2')}>
      <div className="pv-callout-head">
        <button type="button" className="pv-fold" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
          <strong>{candidates.length === 1 ? t('projects.n1Folder') : t('projects.folders', { count: candidates.length })}</strong> {t('projects.withoutProject2')}
          <span className="pv-muted"> · {storageLabel(mainStorage(s))}</span>
        </button>
        {open && many && (
          <span className="pv-callout-actions">
            <Button variant="ghost" onClick={() => setChecked(checked.length === candidates.length ? [] : candidates.map((c) => c.candidate.id))}>{t('folderProjects.selectAll')}</Button>
            <Button onClick={() => importThese(checked.length ? checked : candidates.map((c) => c.candidate.id))}>
              {checked.length ? t('folderProjects.importSome', { count: checked.length }) : t('folderProjects.importAll')}
            </Button>
          </span>
        )}
      </div>
      {open && (
        <ul className="pv-callout-list">
          {candidates.map(({ candidate }) => (
            <li key={candidate.id} className="pv-callout-row">
              {many && <Checkbox checked={checked.includes(candidate.id)} label={candidate.name} onChange={(on) => setChecked(on ? [...checked, candidate.id] : checked.filter((x) => x !== candidate.id))} />}
              <span>{candidate.name}</span>
              <span className="pv-grow" />
              <Button variant="ghost" onClick={() => mutate(t('common.noProject'), (d) => ignoreFolder(d, candidate.id))}>{t('common.noProject')}</Button>
              <Button onClick={() => openDialog({ type: 'new-project', folderId: candidate.id })}>{t('common.asProject')}</Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function OutsideCallout({ s }: { s: AppState }) {
  const outside = useMemo(() => projectsOutsideMainStorage(s), [s]);
  const [open, setOpen] = useUiMemory('projects:outsideOpen', true);
  if (!outside.length) return null;
  const place = storageLabel(mainStorage(s));
  return (
    <section className="pv-callout" aria-label={t('release.outside', { count: outside.length, place })}>
      <div className="pv-callout-head">
        <button type="button" className="pv-fold" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
          <strong>{t('release.outside', { count: outside.length, place })}</strong>
        </button>
        {open && outside.length > 1 && <span className="pv-callout-actions"><Button onClick={() => void releaseProjects(outside.map((p) => p.id))}>{t('release.all')}</Button></span>}
      </div>
      {open && (
        <ul className="pv-callout-list">
          {outside.map((p) => (
            <li key={p.id} className="pv-callout-row">
              <span>{projectTitle(p)}</span>
              <span className="pv-grow" />
              <Button variant="ghost" onClick={() => void releaseProjects([p.id])}>{t('release.entry')}</Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/**
 * The company setup's storage section, for a steward. Shown only once the
 * setup dialog exists in this build: a button that opens nothing would only
 * mislead.
 */
export function MainStorageButton({ s, label, variant }: { s: AppState; label: string; variant?: 'primary' | 'ghost' }) {
  if (!hasDialog('company-setup') || !isSteward(s.people.find((x) => x.id === s.me), s)) return null;
  return <Button variant={variant} onClick={() => openDialog({ type: 'company-setup', section: 'storage' })}>{t(label)}</Button>;
}

/** Microsoft 365 could not read the main storage, so its projects may be missing from the list. */
export function UnreadableCallout({ s }: { s: AppState }) {
  const limit = storageLimit(syncLimited());
  if (!limit) return null;
  const title = t('projects.storageUnreadable', { place: storageLabel(mainStorage(s)) });
  return (
    <section className="pv-callout is-warn" aria-label={title} data-testid="pv-unreadable">
      <div className="pv-callout-head">
        <strong>{title}</strong>
        <span className="pv-grow" />
        <MainStorageButton s={s} label="projects.chooseMainStorage" />
      </div>
      <p className="pv-muted pv-callout-text">{t(limit === 'rights' ? 'projects.storageUnreadableRights' : 'projects.storageUnreadableTemporary')}</p>
    </section>
  );
}

/** The view without any project: still reading, no main storage yet, or simply none. */
export function NoProjects({ s, reading, canCreate }: { s: AppState; reading: boolean; canCreate: boolean }) {
  const create = <Button variant="primary" icon={<Plus size={14} />} disabled={!canCreate} onClick={() => openDialog({ type: 'new-project' })}>{t('common.newProject')}</Button>;
  if (reading) {
    return <EmptyPlaceholder icon={<Loader2 size={22} className="ui-spin" />}><p role="status">{t('activity.reading')}</p></EmptyPlaceholder>;
  }
  const me = s.people.find((x) => x.id === s.me);
  const setup = s.setup;
  if (!detectFolders(s).length && !setup?.completedAt && !s.graph?.docs?.setup) {
    return (
      <EmptyPlaceholder action={<span className="pv-empty-actions"><MainStorageButton s={s} label="projects.chooseMainStorage" variant="ghost" />{create}</span>}>
        <h2 className="pv-empty-title">{t('projects.storageMissingTitle')}</h2>
        <p>{t('projects.storageMissingText')}</p>
        {!isSteward(me, s) && <p className="pv-muted">{t('projects.storageMissingOthers')}</p>}
      </EmptyPlaceholder>
    );
  }
  return (
    <EmptyPlaceholder action={<span className="pv-empty-actions">{s.signedIn && <MainStorageButton s={s} label="projects.changeMainStorage" variant="ghost" />}{create}</span>}>
      <p>{s.signedIn ? t('projects.noFoldersIn', { place: storageLabel(mainStorage(s)) }) : t('projects.noProjectsYet')}</p>
    </EmptyPlaceholder>
  );
}

/** A OneDrive chosen whole as the main storage: every top folder of it would count as a project. */
export function OneDriveRootCallout({ s }: { s: AppState }) {
  const main = mainStorage(s);
  if (main.kind !== 'onedrive' || (main.path ?? '').replace(/\//g, '') || !s.signedIn) return null;
  return (
    <section className="pv-callout is-warn" aria-label={t('projects.oneDriveRoot')}>
      <div className="pv-callout-head"><strong>{t('projects.oneDriveRoot')}</strong></div>
      <p className="pv-muted pv-callout-text">{t('projects.oneDriveRootHint')}</p>
    </section>
  );
}

export function VanishedCallout({ s }: { s: AppState }) {
  const gone = unseenVanished(s);
  if (!gone.length) return null;
  return (
    <section className="pv-callout is-warn" aria-label={t('vanish.title', { count: gone.length })}>
      <div className="pv-callout-head">
        <strong data-tip={t('vanish.tip')}>{t('vanish.title', { count: gone.length })}</strong>
        <span className="pv-grow" />
        <Button variant="ghost" onClick={() => mutate(t('vanish.ok'), (d) => dismissVanished(d, gone.map((g) => g.id)))}>{t('vanish.ok')}</Button>
      </div>
      <ul className="pv-callout-list">
        {gone.map((p) => {
          const kept = partsText(s, p);
          return <li key={p.id} className="pv-callout-row"><span>{projectTitle(p)}</span>{kept && <span className="pv-muted"> · {kept}</span>}</li>;
        })}
      </ul>
    </section>
  );
}
