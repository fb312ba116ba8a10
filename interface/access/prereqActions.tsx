// The ways out of the prerequisite notices, the watcher of a page, and the
// team gap of the task area: its chip and the toast when a task could not be
// created.
import { TriangleAlert } from 'lucide-react';
import { copyText, openDialog, showToast } from '../layout/frame';
import { MenuButton } from '../kit/menu';
import { appLog } from '../shell/applog';
import { t } from '../shell/lang';
import { behoben, melde } from '../shell/notices/notices';
import * as store from '../state/core/store';
import type { AppState } from '../state/core/records';
import { tasksGap, type TasksGap } from '../state/domain/tasks/taskItems';
import { getPlatform } from '../state/platform/platform';
import { accessEngine } from './engine';
import { firstName } from './firstrun';
import { WEB_APPS } from './hinweis';
import { createPrereqReporter, createPrereqWatcher, prereqLabel, prereqText, type PrereqItem } from './prereqs';
import { openFullAccess } from './shared';

export { prereqLabel, prereqText };

/** What the engine offers for team membership, where it has it. */
interface TeamServices {
  requestTeam?(message: (ownerName: string) => string, options: { chat: boolean }): Promise<{ notified: string[]; owners: { name: string; email: string }[] }>;
  addToTeam?(aad: string): Promise<unknown>;
  promoteOwner?(aad: string): Promise<unknown>;
}

function openUrl(url: string): void {
  getPlatform()
    ?.openUrl(url)
    .catch((e: unknown) => console.error('Adresse', e));
}

function syncNow(): void {
  void accessEngine()?.syncNow?.();
}

function teamChat(emails: string[], message?: string): void {
  if (!emails.length) return openUrl(WEB_APPS.teams);
  const q = new URLSearchParams({ users: emails.join(',') });
  if (message) q.set('message', message);
  openUrl(`${WEB_APPS.teams}/l/chat/0/0?${q.toString()}`);
}

/** The company team's page: its own address when the team document names it, else the group's members in the admin centre. */
export function openCompanyTeam(state: AppState = store.getState()): void {
  const teamId = state.setup?.teamId;
  const doc = state.graph?.docs?.team as { id?: string; webUrl?: string } | undefined;
  if (teamId && doc?.id === teamId && doc.webUrl) return openUrl(doc.webUrl);
  if (teamId) return openUrl(`https://entra.microsoft.com/#view/Microsoft_AAD_IAM/GroupDetailsMenuBlade/~/Members/groupId/${encodeURIComponent(teamId)}`);
  openUrl(WEB_APPS.teams);
}

function withRights(item: PrereqItem): boolean {
  const status = accessEngine()?.status();
  return !!status && !!status.capabilities?.teamMembersWrite && !!item.aad;
}

async function addOrPromote(item: PrereqItem, promote: boolean): Promise<void> {
  const engine = accessEngine() as (ReturnType<typeof accessEngine> & TeamServices) | null;
  const team = item.team ?? '';
  const name = item.name || item.email || '';
  const work = promote ? engine?.promoteOwner : engine?.addToTeam;
  if (withRights(item) && work) {
    try {
      await work.call(engine, item.aad!);
      showToast(t(promote ? 'vor.madeOwner' : 'vor.added', { name, team }));
      syncNow();
    } catch {
      showToast(t('vor.failed', { reason: 'HTTP –' }));
    }
    return;
  }
  if (item.email) await copyText(item.email, t('vor.addInTeams', { name }));
  openCompanyTeam();
}

export async function runPrereq(item: PrereqItem): Promise<void> {
  const engine = accessEngine() as (ReturnType<typeof accessEngine> & TeamServices) | null;
  switch (item.kind) {
    case 'notInTeam': {
      if (item.requested || !engine) return syncNow();
      const chat = !!engine.status()?.capabilities?.chats;
      const message = (owner: string) => t('vor.requestMessage', { name: firstName(owner), team: item.team ?? '' });
      const result = engine.requestTeam ? await engine.requestTeam(message, { chat }).catch(() => null) : null;
      if (result?.notified.length) return void showToast(t('vor.requestSent', { names: result.notified.join(', ') || '–' }));
      teamChat((result?.owners ?? []).map((o) => o.email).filter(Boolean), message(''));
      showToast(t('vor.requestOpenTeams'));
      return;
    }
    case 'noTeam':
    case 'storageTeam':
      return openDialog({ type: 'company-setup', section: 'team' });
    case 'memberMissing':
      return addOrPromote(item, false);
    case 'stewardNotOwner':
      return addOrPromote(item, true);
    case 'ownerSingle':
      return openCompanyTeam();
    case 'teamUnknown':
      return openFullAccess();
    case 'olderApp':
      if (item.email) teamChat([item.email], t('vor.remindMessage', { name: firstName(item.name), app: getPlatform()?.info.version ?? '' }));
      return;
    case 'notSynced':
      if (item.email) teamChat([item.email]);
      return;
    case 'newerApp':
      return openDialog({ type: 'update', quietCheck: true });
    case 'channelTeam':
      if (item.projects?.[0]) openDialog({ type: 'project-settings', projectId: item.projects[0], section: 'links' });
      return;
  }
}

let watching = false;

/** Starts the page's watcher once; a second call does nothing. */
export function watchPrereqs(): void {
  if (watching) return;
  watching = true;
  const report = createPrereqReporter({ melde, behoben }, (item) => void runPrereq(item));
  createPrereqWatcher(store, report);
}

/** Brings the notice list in line with the state once. */
let once: ReturnType<typeof createPrereqReporter> | null = null;
export function meldePrereqs(state: AppState, now: Date): void {
  once ??= createPrereqReporter({ melde, behoben }, (item) => void runPrereq(item));
  once(state, now);
}

// ---------------------------------------------------------------- team gap

export function gapFor(state: AppState, projectId?: string | null): TasksGap | null {
  const gap = tasksGap(state);
  if (!gap) return null;
  if (gap.kind === 'plans' && projectId && !gap.projects?.includes(projectId)) return null;
  return gap;
}

const teamName = (state: AppState, gap: TasksGap) => (typeof gap.team === 'string' && gap.team) || (gap.team as { name?: string } | undefined)?.name || state.company.name;

export function gapLabel(gap: TasksGap): string {
  return gap.kind === 'plans' ? t('team.gap.plans', { count: gap.projects?.length ?? 0 }) : t(`team.gap.${gap.kind}`);
}

export function gapTip(state: AppState, gap: TasksGap): string {
  if (gap.kind === 'notMember') return t('team.gap.notMemberTip', { team: teamName(state, gap) });
  if (gap.kind === 'plans') {
    const names = (gap.projects ?? []).map((id) => state.projects.find((p) => p.id === id)?.name ?? id);
    return t('team.gap.plansTip', { projects: names.join(', ') });
  }
  return t(`team.gap.${gap.kind}Tip`);
}

function notInTeamItem(state: AppState, gap: TasksGap): PrereqItem {
  return { id: 'gap', kind: 'notInTeam', team: teamName(state, gap), requested: (state.graph?.teamRequestAt as string | undefined) ?? undefined };
}

export function GapChip({ s, gap }: { s: AppState; gap: TasksGap }) {
  const entries = () => [
    ...(gap.kind === 'notMember'
      ? [{ label: t(prereqLabel(notInTeamItem(s, gap)) ?? 'vor.request'), onSelect: () => void runPrereq(notInTeamItem(s, gap)) }]
      : []),
    { label: t('team.gap.openTeams'), onSelect: () => openUrl(WEB_APPS.teams) },
    { label: t('team.gap.showTeam'), onSelect: () => openDialog({ type: 'company-setup', section: 'team' }) },
    { label: t('team.gap.syncNow'), onSelect: syncNow },
  ];
  return (
    <MenuButton className="app-tag gap-chip" label={gapLabel(gap)} tip={gapTip(s, gap)} entries={entries}>
      <TriangleAlert size={13} aria-hidden="true" />
      {gapLabel(gap)}
    </MenuButton>
  );
}

export function blockedToast(state: AppState, projectId: string, reason?: { kind: 'module' } | { kind: 'unread' } | { kind: 'gap'; gap: TasksGap } | null): void {
  appLog('warn', 'aufgaben', `Aufgabe nicht erstellt (${reason?.kind ?? 'mail'}${reason?.kind === 'gap' ? `: ${reason.gap.kind}` : ''})`);
  const project = state.projects.find((p) => p.id === projectId)?.name ?? '';
  const sync = { label: t('team.gap.syncNow'), run: syncNow };
  if (!reason) return void showToast(t('team.task.notCreated'), sync);
  if (reason.kind === 'module') return void showToast(t('team.task.moduleOff'));
  if (reason.kind === 'unread') return void showToast(t('team.task.unread', { project }), sync);
  const gap = reason.gap;
  const why = gap.kind === 'notMember' ? t('team.task.notMember', { team: teamName(state, gap) }) : gapLabel(gap);
  const item = notInTeamItem(state, gap);
  const action =
    gap.kind === 'temporary'
      ? sync
      : gap.kind === 'notMember'
        ? { label: t(prereqLabel(item) ?? 'vor.request'), run: () => void runPrereq(item) }
        : { label: t('team.gap.openTeams'), run: () => openUrl(WEB_APPS.teams) };
  showToast(t('team.task.blocked', { project, reason: why }), action);
}
