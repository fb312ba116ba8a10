// One short call per kind of problem, so that every notice of a kind carries
// the same key, area, texts and ways out. Reporters never throw.
import { registerMessages, t } from '../lang';
import { noticesDe } from './messages.de';
import { noticesEn } from './messages.en';
import { laut, melde, behoben, type NoticeEntry, type NoticeReport } from './notices';
import { fehlerKurz, grundAusFehler } from './reasons';

let registered = false;

/** Registers the notice texts with the message lookup (once). */
export function registerNoticeTexts(): void {
  if (registered) return;
  registered = true;
  registerMessages(noticesDe, noticesEn);
}

export type ReportFields = Omit<NoticeReport, 'detail'> & { laut?: boolean };

/** Reports an error: why, who and "by itself" default to the error's reason; the detail is always the error's. */
export function meldeFehler(error: unknown, fields: ReportFields): NoticeEntry {
  const reason = grundAusFehler(error);
  const { laut: loud, ...rest } = fields;
  const row = melde({
    ...rest,
    warum: rest.warum ?? t(`hw.warum.${reason.grund}`),
    wer: rest.wer ?? reason.wer,
    ...(rest.vonSelbst ?? reason.vonSelbst ? { vonSelbst: true } : {}),
    detail: fehlerKurz(error),
  });
  if (loud) laut(row);
  return row;
}

export function meldeLaut(report: NoticeReport): NoticeEntry {
  const row = melde(report);
  laut(row);
  return row;
}

/** Shows a notice as a toast only, without a row in the list. */
export function zeige(notice: NoticeEntry): void {
  laut(notice);
}

export function meldeSpeichern(error: unknown, loud: boolean, retry: () => void): NoticeEntry {
  return meldeFehler(error, {
    key: 'speichern',
    bereich: 'speicher',
    was: t('hw.save.failed'),
    erneut: retry,
    aktionen: [{ id: 'protokoll' }],
    laut: loud,
  });
}

export function speichernBehoben(): void {
  behoben('speichern');
}

export type StartPart = 'dateien' | 'automationen' | 'update' | 'schnittstelle' | 'entwuerfe' | 'fenster' | 'microsoft';

export function meldeStart(teil: StartPart | string, error: unknown): NoticeEntry {
  console.error(`Start: ${teil}`, error);
  return meldeFehler(error, {
    key: `start:${teil}`,
    bereich: 'app',
    was: t('hw.start.failed', { teil: t(`hw.teil.${teil}`) }),
    wer: 'app',
    erneut: () => location.reload(),
  });
}

export function meldeOeffnen(_target: unknown, error: unknown, retry: () => void): NoticeEntry {
  return meldeFehler(error, { key: 'oeffnen:link', bereich: 'app', was: t('hw.open.failed'), erneut: retry, laut: true });
}

/** One loud notice for a batch of failed file operations. */
export function meldeDateivorgaenge(errors: readonly string[]): NoticeEntry {
  const reason = grundAusFehler(errors[0]);
  return meldeLaut({
    key: `dateien:vorgang:${reason.grund}`,
    bereich: 'dateien',
    was: t('hw.files.notDone', { count: errors.length }),
    warum: t(`hw.warum.${reason.grund}`),
    wer: reason.wer,
    detail: errors.slice(0, 5).join(' | '),
  });
}

export interface StorageRootRef {
  id: string;
  label: string;
  kind: string;
}

export function meldeOrdnerFehlt(root: StorageRootRef, retry: () => void): NoticeEntry {
  return melde({
    key: `ordner:${root.id}`,
    bereich: 'dateien',
    was: t('hw.folder.missing', { name: root.label }),
    warum: t('hw.warum.notFound'),
    wer: 'du',
    erneut: retry,
    ...(root.kind === 'personal' ? { aktionen: [{ id: 'personalSetup', arg: 'onedrive' }] } : {}),
  });
}

export function ordnerBehoben(rootId: string): void {
  behoben(`ordner:${rootId}`);
}

export function meldeHintergrund(error: unknown, retry: () => void): NoticeEntry {
  return meldeFehler(error, {
    key: 'automation:hintergrund',
    bereich: 'automation',
    was: t('hw.bg.failed'),
    erneut: retry,
    schwere: 'warnung',
  });
}

/** The text of an error's reason; a short plain message stands as it is. */
export function grundText(error: unknown): string {
  const reason = grundAusFehler(error);
  if (reason.grund !== 'unknown') return t(`hw.warum.${reason.grund}`);
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  const stackLike = /Error|\/|\{|\bat\s/.test(message);
  if (message && message.length <= 120 && !stackLike) return message;
  return t('hw.warum.unknown');
}

export function dateiabgleichText(): string {
  return t('hw.start.failed', { teil: t('hw.teil.dateien') });
}
