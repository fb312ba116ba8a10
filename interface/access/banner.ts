// What the account banner says: the sync paused (offline, or a sign-in is
// needed) with the number of waiting changes, or else the first account
// notice the sync engine left in the state tree.
import type { AppState } from '../state/core/records';
import { t } from '../shell/lang';
import { DIRECTORY_ROLE_LABELS, directoryRoleLabel } from '../state/domain/setup/rights';
import type { MsRole } from '../state/core/records';

export interface AccountNotice {
  id: string;
  kind: string;
  items?: string[];
  by?: string;
  reason?: string;
  detail?: string;
}

export type Banner =
  | { kind: 'auth'; text: string }
  | { kind: 'offline'; text: string }
  | { kind: 'notice'; text: string; notice: AccountNotice };

const AREA_OF: [RegExp, string][] = [
  [/^mail/i, 'mail'],
  [/^calendars/i, 'calendar'],
  [/^contacts/i, 'contacts'],
  [/^tasks/i, 'tasks'],
  [/^notes/i, 'notes'],
  [/^(files|sites)/i, 'files'],
  [/^(team|channel|chat)/i, 'teams'],
];

/** The area names of withdrawn scopes, each once. */
export function revokedAreas(items: readonly string[]): string[] {
  const out: string[] = [];
  for (const item of items) {
    const area = AREA_OF.find(([re]) => re.test(item))?.[1] ?? 'other';
    const name = t(`anm.area.${area}`);
    if (!out.includes(name)) out.push(name);
  }
  return out;
}


export function noticeText(n: AccountNotice): string {
  const items = n.items ?? [];
  const joined = items.join(', ');
  switch (n.kind) {
    case 'revoked':
      return `${t('anm.notice.revoked', { areas: revokedAreas(items).join(', ') })} ${t('anm.notice.revokedHint')}`;
    case 'limited':
      return t('anm.notice.limited', { areas: joined });
    case 'setup': {
      const key = n.reason === 'clash' ? 'einr.sync.clash' : n.reason === 'takenOver' ? 'einr.sync.takenOver' : n.reason === 'noWrite' ? 'einr.sync.noWrite' : 'einr.sync.notSteward';
      return t(key, { items: joined || t('einr.notice.someSettings'), name: n.by ?? '' });
    }
    case 'newer':
      return n.by ? t('stand.newer', { name: n.by, items: joined }) : t('stand.newerUnknown', { items: joined });
    case 'localOnly':
      return t('sync.localOnlyNotice', { items: joined });
    case 'takeover':
      return t('einr.notice.takeover', { name: n.by ?? '' });
    case 'setupGone':
      return t('einr.notice.setupGone');
    case 'team':
      return items[0] ? t('anm.notice.team', { team: items[0] }) : t('anm.notice.teamUnnamed');
    default:
      return t('anm.notice.role', { roles: items.map((r) => (r in DIRECTORY_ROLE_LABELS ? directoryRoleLabel(r as MsRole) : r)).join(', ') });
  }
}

/** The banner for the state, or none; nothing while a dialog is open. */
export function bannerOf(state: AppState, dialogOpen: boolean): Banner | null {
  if (dialogOpen) return null;
  const g = state.graph;
  const paused = g?.paused;
  const pending = typeof g?.pending === 'number' ? g.pending : 0;
  if (paused === 'auth') {
    const required = t('sync.microsoftSigninRequired');
    const error = typeof g?.error === 'string' ? g.error : '';
    const text = error && error !== required ? error : pending > 0 ? t('anm.paused.auth', { count: pending }) : required;
    return { kind: 'auth', text };
  }
  if (paused && pending > 0) return { kind: 'offline', text: t('anm.paused.offline', { count: pending }) };
  const notices = Array.isArray(g?.notices) ? (g.notices as AccountNotice[]) : [];
  const first = notices[0];
  if (first) return { kind: 'notice', text: noticeText(first), notice: first };
  return null;
}

/** Removes one account notice by its id. */
export function dropNotice(draft: AppState, id: string): void {
  const g = draft.graph;
  if (!g || !Array.isArray(g.notices)) return;
  g.notices = (g.notices as AccountNotice[]).filter((n) => n.id !== id);
}
