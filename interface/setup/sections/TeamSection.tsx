// The company team and who manages the company settings: steward, co-stewards, hand-over and
// take-over.
import { useMemo, useState } from 'react';
import { Button, Checkbox } from '../../kit/primitives';
import { askConfirm, FramePart } from '../../layout/frame';
import { t } from '../../shell/lang';
import { formatDate } from '../../state/core/format';
import type { AppState, Person } from '../../state/core/records';
import { canManageCoStewards, coStewardsOf, companyTeam, handOver, setCoSteward, setCompanyTeam, stewardLostRole, stewardOf } from '../../state/domain/setup/einrichtung';
import { hasDirectoryRole, samePerson } from '../../state/domain/setup/rights';
import { moduleOn } from '../../state/domain/setup/setup';
import { prerequisites, TEAM_ISSUE_KINDS, teamInfo, teamSummary } from '../voraussetzungen';
import { change, LockedNotice, mayChange, SwitchRow, TakeOverButton } from './common';

const ROLES = ['team-owner', 'team-member', 'global-admin'] as const;

/** People who may become co-stewards: with an address, not the steward, in a team (everyone when no roles are known). */
export function coStewardCandidates(s: AppState): Person[] {
  const steward = stewardOf(s);
  const anyRole = s.people.some((p) => hasDirectoryRole(p, ...ROLES));
  const current = coStewardsOf(s);
  return s.people.filter(
    (p) => !!p.email && !samePerson(p, steward) && (!anyRole || hasDirectoryRole(p, 'team-owner', 'team-member') || current.some((c) => samePerson(c, p))),
  );
}

function stewardText(s: AppState): string {
  const steward = stewardOf(s);
  if (!steward) return t('einr.team.stewardNone');
  const date = steward.since ? formatDate(steward.since, { year: true }) : '';
  if (steward.via === 'takeover') return t('einr.team.stewardTakeover', { name: steward.name, date });
  if (steward.via === 'handover') return t('einr.team.stewardHandover', { name: steward.name, date });
  return t('einr.team.stewardSetup', { name: steward.name });
}

/** The team in one line: its name, its owners and whether every colleague is in; opens the list of the team's issues. */
export function TeamSummaryLine({ s }: { s: AppState }) {
  const [open, setOpen] = useState(false);
  const issues = useMemo(() => prerequisites(s, new Date()).filter((i) => TEAM_ISSUE_KINDS.has(i.kind)), [s]);
  if (teamInfo(s).none) return null;
  const summary = teamSummary(s);
  if (!summary.team && !issues.length) return null;
  const owners = summary.owners === null ? t('vor.summaryUnknown') : t('vor.summaryOwners', { count: summary.owners });
  const members = issues.length ? t('vor.summaryIssues', { count: issues.length }) : t('vor.summaryAllIn');
  const text = summary.team ? t('vor.summary', { team: summary.team, owners, members }) : `${owners} · ${members}`;
  if (!issues.length) return <p className="su-hint" data-team-summary>{text}</p>;
  return (
    <div data-team-summary>
      <button type="button" className="app-btn" aria-expanded={open} onClick={() => setOpen((x) => !x)}>
        {text}
      </button>
      {open && <FramePart name="prereq-list" list={issues} />}
    </div>
  );
}

export function TeamSection({ s, noHead }: { s: AppState; noHead?: boolean }) {
  const locked = !mayChange(s);
  const team = companyTeam(s);
  const teams = (s.graph?.joinedTeams ?? []) as { id?: string; name: string }[];
  const steward = stewardOf(s);
  const manage = canManageCoStewards(s);
  const iAmSteward = !!steward && samePerson(s.people.find((p) => p.id === s.me), steward);
  const sourceText = team.source === 'storage' ? t('einr.team.fromStorage') : team.source === 'chosen' ? t('einr.team.chosen') : '';
  const owners = s.people.filter((p) => hasDirectoryRole(p, 'team-owner')).map((p) => p.name);
  const handOverTo = async (p: Person) => {
    const yes = await askConfirm({ title: t('einr.team.handoverTitle', { name: p.name }), lead: t('einr.team.handoverBody', { name: p.name }), confirm: t('einr.team.handoverConfirm') });
    if (yes) change(t('einr.team.handedOver', { name: p.name }), (d) => void handOver(d, p.id));
  };
  return (
    <section className="su-page" data-setup-section="team" aria-labelledby="su-team-title">
      {noHead ? (
        <h2 className="su-sub" id="su-team-title">{t('einr.team.whoManages')}</h2>
      ) : (
        <>
          <h2 className="su-title" id="su-team-title">{t('einr.team.title')}</h2>
          <p className="su-lead">{t('einr.team.lead')}</p>
        </>
      )}
      {locked && <LockedNotice s={s} />}
      <p className="su-row">
        <span className="su-row-text">
          <strong>{team.source === 'none' ? t('einr.team.noTeam') : team.name || t('einr.team.stewardNone')}</strong>
          {sourceText && <span className="su-hint"> · {sourceText}</span>}
        </span>
      </p>
      <TeamSummaryLine s={s} />
      {team.source === 'unknown' && <p className="su-warn">{t('einr.team.notDerived')}</p>}
      {team.source === 'none' && <p className="su-hint">{t('einr.team.noTeamHint')}</p>}
      {teams.length > 0 && (
        <fieldset className="su-fieldset" disabled={locked}>
          <legend>{t('einr.team.change')}</legend>
          {teams.map((x) => (
            <label key={x.id ?? x.name} className="su-row su-radio">
              <input type="radio" name="su-team" checked={team.source !== 'none' && team.id === x.id} onChange={() => x.id && change(t('einr.key.team'), (d) => setCompanyTeam(d, { id: x.id!, name: x.name }))} />
              <span className="su-row-text">{x.name}</span>
            </label>
          ))}
          <label className="su-row su-radio">
            <input type="radio" name="su-team" checked={team.source === 'none'} onChange={() => change(t('einr.key.team'), (d) => setCompanyTeam(d, null))} />
            <span className="su-row-text">{t('einr.team.noTeam')}</span>
          </label>
        </fieldset>
      )}
      <SwitchRow
        on={s.setup?.links?.channel ?? true}
        disabled={locked || !moduleOn(s, 'chat')}
        label={t('einr.team.channels')}
        hint={t('einr.team.channelsHint')}
        onChange={(on) => change(t('einr.team.channels'), (d) => void (d.setup = { ...(d.setup ?? {}), links: { outlook: 'owner', sharedMailbox: true, notes: 'notebook', ...(d.setup?.links ?? {}), channel: on } }))}
      />
      {owners.length > 0 && <p className="su-hint">{t('einr.team.owner', { names: owners.join(', ') })}</p>}
      <h3 className="su-sub">{t('einr.team.whoManages')}</h3>
      <p className="su-hint">{stewardText(s)}</p>
      {stewardLostRole(s) && steward && <p className="su-warn">{t('einr.team.lostRole', { name: steward.name })}</p>}
      <TakeOverButton s={s} />
      {steward && (
        <fieldset className="su-fieldset">
          <legend>{t('einr.team.coStewards')}</legend>
          <p className="su-hint">{t('einr.team.coStewardsHint')}</p>
          {manage ? (
            coStewardCandidates(s).map((p) => {
              const on = coStewardsOf(s).some((c) => samePerson(c, p));
              return (
                <Checkbox
                  key={p.id}
                  checked={on}
                  label={p.name}
                  onChange={(next) => change(t(next ? 'einr.team.coAdded' : 'einr.team.coRemoved', { name: p.name }), (d) => void setCoSteward(d, p.id, next))}
                />
              );
            })
          ) : (
            <p className="su-hint">{coStewardsOf(s).map((c) => c.name).join(', ') || t('einr.team.coStewardsNone')}</p>
          )}
        </fieldset>
      )}
      {iAmSteward && (
        <div className="su-box">
          <strong>{t('einr.team.handover')}</strong>
          <p className="su-hint">{t('einr.team.handoverHint')}</p>
          <div className="su-tags">
            {coStewardCandidates(s).map((p) => (
              <Button key={p.id} onClick={() => void handOverTo(p)}>
                {p.name}
              </Button>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}
