// Microsoft consent and the setup's history.
import { t } from '../../shell/lang';
import { formatDate } from '../../state/core/format';
import type { AppState } from '../../state/core/records';
import { historyOf, type HistoryEntry } from '../../state/domain/setup/einrichtung';
import { setupGraph } from '../graphLink';

export function historyLine(h: HistoryEntry): string {
  const date = formatDate(h.at, { year: true });
  const by = h.by?.name || h.by?.email || '';
  const whom = h.whom?.name || h.whom?.email || '';
  switch (h.action) {
    case 'created':
      return t('einr.consent.created', { date, by });
    case 'handover':
      return t('einr.consent.handover', { date, by, whom });
    case 'co-added':
      return t('einr.consent.coAdded', { date, by, whom });
    case 'co-removed':
      return t('einr.consent.coRemoved', { date, by, whom });
    case 'takeover':
      return h.from?.name ? t('einr.consent.takeoverFrom', { date, by, from: h.from.name }) : t('einr.consent.takeover', { date, by });
  }
}

export function ConsentSection({ s }: { s: AppState }) {
  const history = historyOf(s);
  return (
    <section className="su-page" data-setup-section="consent" aria-labelledby="su-consent-title">
      <h2 className="su-title" id="su-consent-title">{t('einr.consent.title')}</h2>
      {!setupGraph() ? <p className="su-hint">{t('einr.consent.local')}</p> : s.setup?.consentAt ? <p className="su-hint">{t('einr.consent.full')}</p> : null}
      {history.length > 0 && (
        <>
          <h3 className="su-sub">{t('einr.consent.history')}</h3>
          <ul className="su-list su-history">
            {history.map((h, i) => (
              <li key={`${h.at}-${i}`}>{historyLine(h)}</li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
