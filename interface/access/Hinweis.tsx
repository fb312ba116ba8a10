// A notice as a row or as a toast, with its ways out; the rebuild question.
import { MoreHorizontal, TriangleAlert, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { askConfirm, copyText, openDialog, showToast } from '../layout/frame';
import { Button, IconButton } from '../kit/primitives';
import { MenuButton } from '../kit/menu';
import { hostInvoke } from '../shell/hostShell';
import { t } from '../shell/lang';
import { inHost } from '../shell/page';
import { meldeFehler } from '../shell/notices/hinweisMelden';
import { ausblenden, type NoticeEntry } from '../shell/notices/notices';
import { getMode, getState } from '../state/core/store';
import { getPlatform } from '../state/platform/platform';
import * as store from '../state/core/store';
import { accessEngine } from './engine';
import { auswege, hinweisBericht, hinweisText, setupAdmin, WEB_APPS, type WayOut } from './hinweis';
import { openFullAccess } from './shared';
import { errorMessage, pageSwitches, runSignIn } from './signin';
import { prereqNotice, type PrereqItem } from './prereqs';
import './access.css';

export { meldeFehler };

const version = () => getPlatform()?.info.version ?? '';

function openUrl(url: string): void {
  getPlatform()
    ?.openUrl(url)
    .catch((e: unknown) => console.error('Adresse', e));
}

/** The rebuild question; on yes the engine reads everything from Microsoft 365 again. */
export async function confirmRebuild(): Promise<void> {
  const yes = await askConfirm({ title: t('hw.rebuild.confirm'), confirm: t('hw.rebuild.go'), lead: t('hw.rebuild.body') });
  const engine = accessEngine();
  if (!yes || !engine?.rebuild) return;
  showToast(t('hw.rebuild.started'));
  try {
    const answer = await engine.rebuild();
    showToast(t(answer === 'offline' ? 'hw.rebuild.offline' : 'hw.rebuild.done'));
  } catch (e) {
    meldeFehler(e, { key: 'neuLaden', bereich: 'abgleich', was: t('hw.rebuild.failed'), laut: true });
  }
}

function builtIn(id: string): (() => void) | null {
  switch (id) {
    case 'anmelden':
      return () => void runSignIn(store, pageSwitches(location.search)).catch((e: unknown) => showToast(errorMessage(e)));
    case 'zugriff':
      return openFullAccess;
    case 'firmenteam':
      return () => openDialog({ type: 'company-setup', section: 'team' });
    case 'ablage':
      return () => openDialog({ type: 'company-setup', section: 'storage' });
    case 'personalSetup':
      return () => openDialog({ type: 'personal-setup' });
    case 'update':
      return () => openDialog({ type: 'update', quietCheck: true });
    case 'protokoll':
      return () => void hostInvoke('app_log_open_dir', {}).catch(() => {});
    case 'neuLaden':
      return () => void confirmRebuild();
    case 'teams':
      return () => openUrl(WEB_APPS.teams);
    default:
      return null;
  }
}

/** The ways out of a notice with the real services. */
export function wegeFuer(n: NoticeEntry): WayOut[] {
  const state = getState();
  const copyReport = () => void copyText(hinweisBericht(n, '', version()), t('hw.berichtKopiert'));
  return auswege(n, {
    inHost,
    real: getMode() === 'real',
    state,
    builtIn,
    openPersonalSetup: (section) => openDialog({ type: 'personal-setup', section }),
    reveal: (path) =>
      void getPlatform()
        ?.files?.reveal(path)
        .catch((e: unknown) => meldeFehler(e, { key: 'oeffnen:ordner', bereich: 'dateien', was: t('hw.open.failed'), laut: true })),
    openUrl,
    copyReport,
    sendToAdmin: () => {
      const admin = setupAdmin(getState());
      if (!admin || getMode() !== 'real') return copyReport();
      const subject = t('hw.bericht.betreff', { was: n.was });
      const body = hinweisBericht(n, admin.name, version());
      openUrl(`mailto:${encodeURIComponent(admin.email)}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`);
    },
    rebuild: () => void confirmRebuild(),
  });
}

/** Shows a notice as a toast with its first two ways out. */
export function hinweisToast(n: NoticeEntry): void {
  const [first, second] = wegeFuer(n);
  showToast(hinweisText(n), first ? { label: first.label, run: first.run } : undefined, second ? { label: second.label, run: second.run } : undefined);
}

export function HinweisZeile({ h, sichtbar = 1, icon }: { h: NoticeEntry; sichtbar?: number; icon?: ReactNode }) {
  const wege = wegeFuer(h);
  const shown = wege.slice(0, sichtbar);
  const rest = wege.slice(sichtbar);
  const who = h.wer && h.wer !== 'du' ? h.wer : null;
  return (
    <div className={`hw-row ${h.schwere ?? 'fehler'}`} role="note" data-hinweis={h.key}>
      <span className="hw-icon">{icon ?? <TriangleAlert size={15} aria-hidden="true" />}</span>
      <span className="hw-text">{hinweisText(h)}</span>
      {who && (
        <span className="hw-who" data-tip={t(`hw.wer.${who}`)}>
          {t(`hw.wer.short.${who}`)}
        </span>
      )}
      {shown.map((w) => (
        <Button key={w.key} onClick={w.run}>
          {w.label}
        </Button>
      ))}
      {rest.length > 0 && (
        <MenuButton label={t('hw.aus.mehr')} entries={() => rest.map((w) => ({ label: w.label, onSelect: w.run }))}>
          <MoreHorizontal size={15} aria-hidden="true" />
        </MenuButton>
      )}
      <IconButton small icon={<X size={14} aria-hidden="true" />} label={t('hw.aus.schliessen')} onClick={() => ausblenden(h.id)} />
    </div>
  );
}

/** Copies the report of a notice for oneself. */
export function copyBericht(n: NoticeEntry): void {
  void copyText(hinweisBericht(n, '', version()), t('hw.berichtKopiert'));
}

/** A list of prerequisite items, one notice row each; nothing for an empty list. */
export function PrereqList({ list, run }: { list: readonly PrereqItem[]; run?: (item: PrereqItem) => void }) {
  if (!list.length) return null;
  return (
    <div className="hw-list">
      {list.map((item) => {
        const report = prereqNotice(item, run);
        const h: NoticeEntry = { ...report, schwere: report.schwere ?? 'fehler', id: `vor-${item.id}`, seit: 0, at: 0, anzahl: 1 };
        return <HinweisZeile key={item.id} h={h} />;
      })}
    </div>
  );
}
