// How a notice is shown: its line, its ways out in their fixed order and the
// error report that can be copied or sent to the setup's admin.
import type { AppState } from '../state/core/records';
import type { NoticeEntry } from '../shell/notices/notices';
import { recentLog } from '../shell/applog';
import { localeTag, t } from '../shell/lang';
import { firstName } from './firstrun';

export interface WayOut {
  key: string;
  label: string;
  run: () => void;
}

/** What the ways out do; the view hands in the real ones, the tests their own. */
export interface WayOutServices {
  inHost: boolean;
  real: boolean;
  state: AppState;
  builtIn: (id: string, arg?: unknown) => (() => void) | null;
  openPersonalSetup: (section: unknown) => void;
  reveal: (path: string) => void;
  openUrl: (url: string) => void;
  copyReport: () => void;
  sendToAdmin: () => void;
  rebuild: () => void;
}

const BUILT_IN_LABEL: Record<string, string> = {
  anmelden: 'hw.aus.anmelden',
  zugriff: 'hw.aus.zugriff',
  firmenteam: 'hw.aus.firmenteam',
  ablage: 'hw.aus.ablage',
  personalSetup: 'hw.files.mySettings',
  update: 'hw.aus.update',
  protokoll: 'hw.aus.protokoll',
  neuLaden: 'hw.aus.neuLaden',
  teams: 'hw.aus.teams',
};

export const WEB_APPS = {
  outlook: 'https://outlook.office.com',
  planner: 'https://tasks.office.com',
  todo: 'https://to-do.office.com',
  teams: 'https://teams.microsoft.com',
  onenote: 'https://www.onenote.com',
};

const TARGETS: Record<string, { label: string; url?: string }> = {
  mail: { label: 'hw.aus.outlook', url: `${WEB_APPS.outlook}/mail/` },
  termin: { label: 'hw.aus.outlook', url: `${WEB_APPS.outlook}/calendar/` },
  kontakt: { label: 'hw.aus.outlook', url: `${WEB_APPS.outlook}/people/` },
  aufgabe: { label: 'hw.aus.planner', url: WEB_APPS.planner },
  todo: { label: 'hw.aus.todo', url: `${WEB_APPS.todo}/tasks/` },
  chat: { label: 'hw.aus.teams', url: WEB_APPS.teams },
  kanal: { label: 'hw.aus.teams', url: WEB_APPS.teams },
  notiz: { label: 'hw.aus.onenote', url: `${WEB_APPS.onenote}/notebooks` },
  datei: { label: 'hw.aus.web' },
  ordner: { label: 'hw.aus.web' },
  projekt: { label: 'hw.aus.web' },
};

/** The setup's admin with an e-mail address that is not my own, or none. */
export function setupAdmin(state: AppState): { name: string; email: string } | null {
  const steward = state.setup?.steward as { name?: string; email?: string; id?: string } | undefined;
  const person = steward?.id ? state.people.find((p) => p.id === steward.id) : undefined;
  const email = (steward?.email || person?.email || '').trim();
  const mine = (state.people.find((p) => p.id === state.me)?.email ?? '').trim().toLowerCase();
  if (!email || email.toLowerCase() === mine) return null;
  return { name: steward?.name || person?.name || email, email };
}

export function auswege(n: NoticeEntry, sv: WayOutServices): WayOut[] {
  const out: WayOut[] = [];
  const add = (w: WayOut) => {
    if (!out.some((o) => o.key === w.key)) out.push(w);
  };
  (n.aktionen ?? []).forEach((a, i) => {
    if (a.id === 'protokoll' && !sv.inHost) return;
    const run = a.run ?? (a.id === 'personalSetup' && a.arg !== undefined ? () => sv.openPersonalSetup(a.arg) : a.id ? sv.builtIn(a.id, a.arg) : null);
    const label = a.label ?? (a.id && BUILT_IN_LABEL[a.id] ? t(BUILT_IN_LABEL[a.id]) : undefined);
    if (!run || !label) return;
    add({ key: a.id ?? `a${i}`, label, run });
  });
  if (n.erneut) add({ key: 'erneut', label: t('hw.aus.erneut'), run: n.erneut });
  const ziel = n.ziel;
  if (ziel?.pfad) {
    const path = ziel.pfad;
    add({ key: 'explorer', label: t('hw.aus.explorer'), run: () => sv.reveal(path) });
  }
  const target = ziel ? (ziel.webUrl ?? TARGETS[ziel.art]?.url) : undefined;
  if (ziel && target) add({ key: 'microsoft', label: t(TARGETS[ziel.art]?.label ?? 'hw.aus.microsoft'), run: () => sv.openUrl(target) });
  if (sv.real && n.anzahl >= 2 && (n.bereich === 'abgleich' || (ziel && ziel.art !== 'datei' && ziel.art !== 'ordner'))) {
    add({ key: 'neuLaden', label: t('hw.aus.neuLaden'), run: sv.rebuild });
  }
  if (sv.real && setupAdmin(sv.state)) add({ key: 'verwalter', label: t('hw.aus.verwalter'), run: sv.sendToAdmin });
  add({ key: 'bericht', label: t('hw.aus.bericht'), run: sv.copyReport });
  return out;
}

export function hinweisText(n: NoticeEntry): string {
  const was = n.anzahl > 1 ? t('hw.sync.many', { was: n.was, count: n.anzahl }) : n.was;
  return [was, n.warum ?? ''].filter((x) => x.trim()).join(' · ');
}

/** The error report; `name` is the addressee (empty when copying for oneself). */
export function hinweisBericht(n: NoticeEntry, name: string, version = ''): string {
  const lines: string[] = [t('hw.bericht.an', { name: firstName(name) }).replace(/ ,/, ','), n.was];
  if (n.warum) lines.push(`${t('hw.bericht.warum')}: ${n.warum}`);
  if (n.wer) lines.push(`${t('hw.bericht.wer')}: ${t(`hw.wer.${n.wer}`)}`);
  lines.push(`${t('hw.bericht.wo')}: ${t(`hw.bereich.${n.bereich}`)}${n.ziel?.name ? ` · ${n.ziel.name}` : ''}`);
  const since = new Date(n.seit).toLocaleString(localeTag());
  lines.push(`${t('hw.bericht.wann')}: ${since}${n.anzahl > 1 ? ` · ${t('hw.bericht.wieOft')}: ${n.anzahl}` : ''}`);
  lines.push(`${t('hw.bericht.fassung')}: ${version || '?'}`);
  if (n.detail) lines.push('', n.detail);
  lines.push('', `${t('hw.bericht.protokoll')}:`);
  const log = recentLog().filter((l) => /\b(warn|error)\b/i.test(l.slice(0, 40))).slice(-25);
  lines.push(...log);
  const text = lines.join('\n');
  return text.replace(/\n{3,}/g, '\n\n');
}
