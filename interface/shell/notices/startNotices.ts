// Puts the notice list in charge of the interface's problem reports: the
// store's save reports and — once the page has started — the
// activity watcher over the file index.
import type { PlatformObject } from '../../state/platform/platform';
import type { SaveReporter } from '../../state/core/saveNotice';
import { registerMessages, t } from '../lang';
import { stateRepairDe } from '../../messages/stateRepair.de';
import { stateRepairEn } from '../../messages/stateRepair.en';
import { getActivities } from './activities';
import { startActivityWatch } from './activityWatch';
import { setDiagnosticsSources } from './diagnostics';
import { meldeDateivorgaenge, meldeFehler, meldeLaut, meldeSpeichern, speichernBehoben } from './hinweisMelden';
import { getHinweise } from './notices';
import { setErrorSystem } from './reasons';

/** The store's save reports as notices; the boot's wiring step installs it. */
export const noticeSaveReporter: SaveReporter = {
  saveFailed: (error, loud, retry) => {
    meldeSpeichern(error, loud, retry);
  },
  saveRecovered: speichernBehoben,
  storedStateUnreadable: (error) => {
    meldeFehler(error, { key: 'speichern', bereich: 'speicher', was: t('hw.save.failed'), aktionen: [{ id: 'protokoll' }], laut: true });
  },
  storedStateRepaired: (repair) => {
    registerMessages(stateRepairDe, stateRepairEn);
    meldeLaut({
      key: 'speichern:repariert',
      bereich: 'speicher',
      was: repair.backup
        ? t('zustand.repair.backup', { name: repair.backup })
        : repair.lostJournal
          ? t('zustand.repair.lost', { name: repair.lostJournal })
          : t('zustand.repair.lines'),
      warum: t('zustand.repair.why'),
      schwere: 'warnung',
      detail: repair.setAside.join(', '),
      aktionen: [{ id: 'protokoll' }],
    });
  },
};

export interface StartedPage {
  platform: PlatformObject;
  store: { getState(): unknown; getMode(): string };
}

/** After the first frame: error numbers read the host's way, diagnostics sources, the activity watcher. */
export function startNoticeServices({ platform, store }: StartedPage): () => void {
  setErrorSystem(platform.info.platform);
  setDiagnosticsSources({
    state: () => store.getState() as never,
    mode: () => store.getMode(),
  });
  if (platform.info.e2e) {
    const g = globalThis as { __drovantaTest?: Record<string, unknown> };
    g.__drovantaTest = { ...(g.__drovantaTest ?? {}), hinweise: { getHinweise, getActivities, meldeDateivorgaenge } };
  }
  return startActivityWatch(platform.files?.index);
}
