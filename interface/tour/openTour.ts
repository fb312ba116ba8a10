// Opening the tour from anywhere: the person gets a record first, so the
// tour's progress has a place to go even before any first run.
import { openDialog } from '../layout/frame';
import { t } from '../shell/lang';
import { mutate } from '../state/core/store';
import { ensureTourRecord } from '../state/domain/setup/tour';

export function openTour(chapter?: string): void {
  mutate(t('tour.title'), (d) => ensureTourRecord(d, new Date()), { undoable: false });
  openDialog(chapter ? { type: 'tour', chapter } : { type: 'tour' });
}
