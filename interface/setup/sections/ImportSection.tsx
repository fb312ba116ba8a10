// Taking the folders of the main storage over as projects, and marking the ones that are none.
import { Button } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { mutate } from '../../state/core/store';
import type { AppState } from '../../state/core/records';
import { detectFolders, ignoreFolder } from '../../state/domain/projects/folderProjects';
import { adoptFolderCandidates, neverAsProject } from '../../state/domain/setup/einrichtung';
import { setupGraph, syncRound } from '../graphLink';
import { LockedNotice, mayChange, note } from './common';

const SHOWN = 200;

const bare = (s: AppState, id: string) => !s.buckets.some((b) => b.projectId === id) && !s.tasks.some((x) => x.projectId === id);

/** Takes over every open candidate with its suggested template; answers how many projects came. */
export function takeOverAll(s: AppState): number {
  const choices = detectFolders(s).map((d) => ({ candidateId: d.candidate.id, templateId: d.suggestedTemplateId ?? null }));
  let count = 0;
  mutate(t('einr.import.label'), (d) => void (count = adoptFolderCandidates(d, choices).length));
  showToast(t('einr.import.done', { count }));
  return count;
}

export function ImportSection({ s }: { s: AppState }) {
  const locked = !mayChange(s);
  const projects = s.projects.filter((p) => !p.archived).sort((a, b) => a.name.localeCompare(b.name, 'de'));
  const open = detectFolders(s);
  const ignored = (s.folderCandidates ?? []).filter((c) => c.ignored);
  const synced = !!s.graph?.lastSync || !setupGraph();
  return (
    <section className="su-page" data-setup-section="import" aria-labelledby="su-import-title">
      <h2 className="su-title" id="su-import-title">{t('einr.import.title')}</h2>
      <p className="su-lead">{t('einr.import.lead')}</p>
      {locked && <LockedNotice s={s} />}
      {open.length > 0 && (
        <>
          <ul className="su-list">
            {open.slice(0, SHOWN).map((d) => (
              <li key={d.candidate.id} className="su-row">
                <span className="su-row-text">{d.name}</span>
                <Button disabled={locked} onClick={() => mutate(t('einr.import.never'), (x) => ignoreFolder(x, d.candidate.id))}>
                  {t('einr.import.never')}
                </Button>
              </li>
            ))}
          </ul>
          {open.length > SHOWN && <p className="su-hint">{t('einr.import.all', { count: open.length - SHOWN })}</p>}
          <div>
            <Button variant="primary" disabled={locked} onClick={() => takeOverAll(s)}>
              {t('einr.import.take', { count: open.length })}
            </Button>
          </div>
        </>
      )}
      {projects.length === 0 && open.length === 0 && <p className="su-empty">{t(synced ? 'einr.import.none' : 'einr.import.noneOffline')}</p>}
      {projects.length > 0 && (
        <ul className="su-list" aria-label={t('einr.import.count', { count: projects.length })}>
          {projects.slice(0, SHOWN).map((p) => {
            const untouched = !!p.folderOnly && bare(s, p.id);
            return (
              <li key={p.id} className="su-row">
                <span className="su-row-text">{p.name}</span>
                {untouched && (
                  <span className="su-tag" data-tip={t('einr.import.asleepTip')}>
                    {t('einr.import.asleep')}
                  </span>
                )}
                {untouched && (
                  <Button disabled={locked} onClick={() => mutate(t('einr.import.never'), (d) => void neverAsProject(d, p.id))}>
                    {t('einr.import.never')}
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {projects.length > SHOWN && <p className="su-hint">{t('einr.import.all', { count: projects.length - SHOWN })}</p>}
      {ignored.length > 0 && (
        <>
          <h3 className="su-sub">{t('einr.import.ignored')}</h3>
          <ul className="su-list">
            {ignored.map((c) => (
              <li key={c.id} className="su-row">
                <span className="su-row-text">{c.name}</span>
                <Button
                  disabled={locked}
                  onClick={() => {
                    note(t('einr.import.again'), (d) => ignoreFolder(d, c.id, false));
                    void syncRound();
                  }}
                >
                  {t('einr.import.again')}
                </Button>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
