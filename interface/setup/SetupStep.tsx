// The setup wizard's step views that the first run shows: the main-storage
// chooser, the projects import, the company mailbox, the team, the personal
// settings and this PC. Each is one page with its title and lead; a choice is
// one state change.
import { useState } from 'react';
import { Button, Checkbox } from '../kit/primitives';
import { t, useLang } from '../shell/lang';
import { getState, mutate, useAppState } from '../state/core/store';
import type { AppState, StorageLocation } from '../state/core/records';
import { storageLabel } from '../state/domain/files/storagePlaces';
import { projectsFromCandidates } from '../state/domain/projects/folderProjects';
import { mainStorage, personalSetupOf, updatePersonalSetup, updateSetup } from '../state/domain/setup/setup';
import { getPlatform } from '../state/platform/platform';
import './setup.css';

export type SetupStepName = 'storage' | 'import' | 'mailbox' | 'team' | 'personal' | 'device';

export interface SetupStepProps {
  step: SetupStepName;
  /** "join" picks the storage of an existing company setup. */
  mode?: 'normal' | 'join';
  onDone?: () => void;
}

const sameStorage = (a: StorageLocation | undefined, b: StorageLocation | undefined) => !!a && !!b && a.url === b.url && (a.path ?? '') === (b.path ?? '');

/** The storages a company could keep its projects in: the file roots that have one. */
function storageChoices(s: AppState): StorageLocation[] {
  const out: StorageLocation[] = [];
  for (const r of s.fileRoots) {
    if (r.kind === 'project' || !r.storage) continue;
    if (!out.some((o) => sameStorage(o, r.storage))) out.push(r.storage);
  }
  return out;
}

function Head({ title, lead }: { title: string; lead: string }) {
  return (
    <>
      <h2 className="su-title">{title}</h2>
      <p className="su-lead">{lead}</p>
    </>
  );
}

function Storage({ s, mode, onDone }: { s: AppState; mode: 'normal' | 'join'; onDone?: () => void }) {
  const current = s.setup?.projectsStorage;
  const choices = storageChoices(s);
  return (
    <div className="su-page" data-setup-step="storage">
      <Head title={t('einr.pick.title')} lead={t(mode === 'join' ? 'einr.pick.joinLead' : 'einr.pick.lead')} />
      {choices.length === 0 && <p className="su-empty">{t('einr.pick.none')}</p>}
      <div className="su-list" role="list">
        {choices.map((c) => {
          const on = sameStorage(c, current);
          return (
            <div key={`${c.url}|${c.path}`} className="su-row" role="listitem">
              <span className="su-row-text">{storageLabel(c)}</span>
              {on && <span className="su-tag">{t('einr.pick.current')}</span>}
              <Button
                variant={on ? 'default' : 'primary'}
                onClick={() => {
                  mutate(t('einr.pick.title'), (d) => void updateSetup(d, { projectsStorage: structuredClone(c) }));
                  onDone?.();
                }}
              >
                {t('einr.pick.choose')}
              </Button>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function Import({ s }: { s: AppState }) {
  const found = (s.folderCandidates ?? []).filter((c) => !c.ignored);
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(found.map((c) => c.id)));
  const toggle = (id: string, on: boolean) =>
    setChosen((before) => {
      const next = new Set(before);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  return (
    <div className="su-page" data-setup-step="import">
      <Head title={t('einr.import.title')} lead={t('einr.import.lead', { place: storageLabel(mainStorage(s)) })} />
      {found.length === 0 ? (
        <p className="su-empty">{t('firstRun.foundNone')}</p>
      ) : (
        <>
          <div className="su-list">
            {found.map((c) => (
              <div key={c.id} className="su-row">
                <Checkbox checked={chosen.has(c.id)} onChange={(on) => toggle(c.id, on)} label={c.name} />
              </div>
            ))}
          </div>
          <Button
            variant="primary"
            disabled={!chosen.size}
            onClick={() => mutate(t('firstRun.importSelected'), (d) => void projectsFromCandidates(d, [...chosen]))}
          >
            {t('firstRun.importSelected')}
          </Button>
        </>
      )}
    </div>
  );
}

function Mailbox({ s }: { s: AppState }) {
  const shared = s.mailboxes.filter((m) => m.kind === 'shared');
  const current = s.company.sharedMailboxId;
  const pick = (id: string) => mutate(t('einr.mailbox.title'), (d) => void (d.company.sharedMailboxId = id));
  return (
    <div className="su-page" data-setup-step="mailbox">
      <Head title={t('einr.mailbox.title')} lead={t('einr.mailbox.lead')} />
      <div className="su-list" role="radiogroup" aria-label={t('einr.mailbox.title')}>
        {[{ id: '', label: t('firstRun.mailNoShared') }, ...shared.map((m) => ({ id: m.id, label: m.address || m.name }))].map((o) => (
          <label key={o.id || 'none'} className="su-row su-radio">
            <input type="radio" name="su-mailbox" checked={current === o.id} onChange={() => pick(o.id)} />
            <span className="su-row-text">{o.label}</span>
          </label>
        ))}
      </div>
    </div>
  );
}

function Team({ s }: { s: AppState }) {
  const teams = s.graph?.joinedTeams ?? [];
  const current = s.company.teamName;
  const pick = (name: string) => mutate(t('einr.team.title'), (d) => void (d.company.teamName = name));
  return (
    <div className="su-page" data-setup-step="team">
      {teams.length === 0 ? (
        <p className="su-empty">{current ? t('einr.team.current', { team: current }) : t('einr.team.none')}</p>
      ) : (
        <div className="su-list" role="radiogroup" aria-label={t('einr.team.title')}>
          {teams.map((team) => (
            <label key={team.name} className="su-row su-radio">
              <input type="radio" name="su-team" checked={current === team.name} onChange={() => pick(team.name)} />
              <span className="su-row-text">{team.name}</span>
            </label>
          ))}
        </div>
      )}
    </div>
  );
}

function Personal({ s }: { s: AppState }) {
  const count = personalSetupOf(s).areaCount ?? 'intake';
  const set = (areaCount: 'intake' | 'all') => mutate(t('einr.personal.title'), (d) => void updatePersonalSetup(d, { areaCount }));
  return (
    <div className="su-page" data-setup-step="personal">
      <Head title={t('einr.personal.title')} lead={t('einr.personal.lead')} />
      <fieldset className="su-fieldset">
        <legend>{t('firstRun.sumCount')}</legend>
        <p className="su-hint">{t('firstRun.countHint')}</p>
        {(['intake', 'all'] as const).map((v) => (
          <label key={v} className="su-row su-radio">
            <input type="radio" name="su-count" checked={count === v} onChange={() => set(v)} />
            <span className="su-row-text">{t(v === 'intake' ? 'firstRun.countIntake' : 'firstRun.countAll')}</span>
          </label>
        ))}
      </fieldset>
    </div>
  );
}

function Device({ s }: { s: AppState }) {
  const info = getPlatform()?.info;
  const device = s.devices?.find((d) => d.id === info?.deviceId);
  const name = device?.name || info?.hostName || t('einr.device.unknown');
  return (
    <div className="su-page" data-setup-step="device">
      <Head title={t('einr.device.title')} lead={t('einr.device.lead')} />
      <div className="su-list">
        <div className="su-row">
          <span className="su-row-text">{name}</span>
        </div>
        {(device?.syncs ?? []).map((sync) => (
          <div key={sync.url} className="su-row">
            <span className="su-row-text">{sync.localPath}</span>
            <span className="su-tag">{t('firstRun.filesSynced')}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

export default function SetupStep({ step, mode = 'normal', onDone }: SetupStepProps) {
  useLang();
  const s = useAppState();
  if (!s || !getState()) return null;
  switch (step) {
    case 'storage':
      return <Storage s={s} mode={mode} onDone={onDone} />;
    case 'import':
      return <Import s={s} />;
    case 'mailbox':
      return <Mailbox s={s} />;
    case 'team':
      return <Team s={s} />;
    case 'personal':
      return <Personal s={s} />;
    case 'device':
      return <Device s={s} />;
  }
}
