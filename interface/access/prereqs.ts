// The company setup's unmet prerequisites in Microsoft 365 as notices: the
// text of each item, who can fix it, its one way out, and the watcher that
// keeps the notice list in step with the state.
import type { AppState } from '../state/core/records';
import type { Wer } from '../shell/notices/reasons';
import type { NoticeReport } from '../shell/notices/notices';
import { localeTag, t } from '../shell/lang';

export type PrereqKind =
  | 'notInTeam'
  | 'noTeam'
  | 'newerApp'
  | 'teamUnknown'
  | 'memberMissing'
  | 'olderApp'
  | 'notSynced'
  | 'ownerSingle'
  | 'stewardNotOwner'
  | 'storageTeam'
  | 'channelTeam';

export interface PrereqItem {
  id: string;
  kind: PrereqKind;
  activity?: boolean | string;
  team?: string;
  teamId?: string;
  count?: number;
  requested?: string;
  name?: string;
  email?: string;
  aad?: string;
  personId?: string;
  app?: string;
  projects?: string[];
  self?: boolean;
}

const WER: Record<PrereqKind, Wer> = {
  notInTeam: 'teambesitzer',
  noTeam: 'verwalter',
  memberMissing: 'du',
  teamUnknown: 'it',
  olderApp: 'kollege',
  newerApp: 'du',
  ownerSingle: 'du',
  stewardNotOwner: 'du',
  storageTeam: 'du',
  channelTeam: 'du',
  notSynced: 'kollege',
};

const ERROR_KINDS = new Set<PrereqKind>(['notInTeam', 'noTeam', 'memberMissing']);

const who = (item: PrereqItem) => item.name || item.email || '';
const date = (iso: string | undefined) => (iso ? new Date(iso).toLocaleDateString(localeTag()) : '');

export function prereqLabel(item: PrereqItem): string | null {
  switch (item.kind) {
    case 'notInTeam':
      return item.requested ? 'vor.recheck' : 'vor.request';
    case 'noTeam':
    case 'storageTeam':
      return 'vor.chooseTeam';
    case 'memberMissing':
      return 'vor.add';
    case 'teamUnknown':
      return 'vor.grant';
    case 'olderApp':
    case 'notSynced':
      return item.email ? 'vor.remind' : null;
    case 'newerApp':
      return 'vor.update';
    case 'ownerSingle':
      return 'vor.openTeams';
    case 'stewardNotOwner':
      return 'vor.makeOwner';
    case 'channelTeam':
      return item.projects?.length ? 'vor.chooseChannel' : null;
  }
}

export function prereqText(item: PrereqItem): string {
  const team = item.team ?? '';
  switch (item.kind) {
    case 'notInTeam':
      return item.count ? t('vor.notInTeamWaiting', { team, count: item.count }) : t('vor.notInTeam', { team });
    case 'noTeam':
      return t('vor.noTeam', { count: item.count ?? 0 });
    case 'memberMissing':
      return t(item.requested ? 'vor.memberMissingRequested' : 'vor.memberMissing', { name: who(item) });
    case 'teamUnknown':
      return t('vor.teamUnknown');
    case 'olderApp':
      return item.app ? t('vor.olderApp', { name: who(item), app: item.app }) : t('vor.olderAppUnknown', { name: who(item) });
    case 'newerApp':
      return t('vor.newerApp', { name: who(item), app: item.app ?? '' });
    case 'ownerSingle':
      return t('vor.ownerSingle');
    case 'stewardNotOwner':
      return t('vor.stewardNotOwner', { name: who(item) });
    case 'storageTeam':
      return t('vor.storageTeam', { team });
    case 'channelTeam':
      return t('vor.channelTeam', { count: item.count ?? item.projects?.length ?? 0 });
    case 'notSynced':
      return t('vor.notSynced', { name: who(item) });
  }
}

function tip(item: PrereqItem): string {
  if (item.kind === 'stewardNotOwner' || item.kind === 'channelTeam') return '';
  const base = t(`vor.${item.kind}Tip`);
  if ((item.kind === 'notInTeam' || item.kind === 'memberMissing') && item.requested) return `${base} · ${t('vor.requested', { date: date(item.requested) })}`;
  return base;
}

/** The notice of an item; `run` does its way out. */
export function prereqNotice(item: PrereqItem, run: (item: PrereqItem) => void = () => {}): NoticeReport {
  const label = prereqLabel(item);
  return {
    key: `vor:${item.id}`,
    bereich: 'einrichtung',
    was: prereqText(item),
    wer: item.self ? 'du' : WER[item.kind],
    schwere: ERROR_KINDS.has(item.kind) ? 'fehler' : 'warnung',
    vonSelbst: true,
    detail: tip(item),
    ...(label ? { aktionen: [{ label: t(label), run: () => run(item) }] } : {}),
  };
}

/** What tells a change apart: text, who, severity, request time, count and the way out's label. */
export function prereqSignature(item: PrereqItem): string {
  const n = prereqNotice(item);
  return JSON.stringify([n.was, n.wer, n.schwere, item.requested ?? '', item.count ?? 0, n.aktionen?.[0]?.label ?? '']);
}

// ---------------------------------------------------------------- the watcher

export type PrereqSource = (state: AppState, now: Date) => PrereqItem[];

let source: PrereqSource = () => [];

/** The setup module's list of unmet prerequisites; none until it is there. */
export function setPrereqSource(next: PrereqSource | null): void {
  source = next ?? (() => []);
}

export interface NoticeSink {
  melde(report: NoticeReport): unknown;
  behoben(key: string): void;
}

/** Keeps the remembered signatures of one page between evaluations. */
export function createPrereqReporter(sink: NoticeSink, run: (item: PrereqItem) => void = () => {}) {
  const known = new Map<string, string>();
  return (state: AppState, now: Date): void => {
    const items = source(state, now).filter((i) => i.activity);
    const produced = new Set<string>();
    for (const item of items) {
      const notice = prereqNotice(item, run);
      produced.add(notice.key);
      const signature = prereqSignature(item);
      const before = known.get(notice.key);
      if (before === signature) continue;
      // A changed item starts counting anew instead of counting up.
      if (before !== undefined) sink.behoben(notice.key);
      known.set(notice.key, signature);
      sink.melde(notice);
    }
    for (const key of [...known.keys()]) {
      if (produced.has(key)) continue;
      known.delete(key);
      sink.behoben(key);
    }
  };
}

export interface WatchStore {
  getState(): AppState;
  subscribe(listener: () => void): () => void;
}

/** Evaluates at once, then 400 ms after a change (one pending); the same state object is not evaluated twice. */
export function createPrereqWatcher(store: WatchStore, evaluate: (state: AppState, now: Date) => void, schedule: (run: () => void, ms: number) => unknown = setTimeout) {
  let last: AppState | null = null;
  let pending = false;
  const check = () => {
    pending = false;
    const s = store.getState();
    if (s === last) return;
    last = s;
    evaluate(s, new Date());
  };
  check();
  return store.subscribe(() => {
    if (pending) return;
    pending = true;
    schedule(check, 400);
  });
}
