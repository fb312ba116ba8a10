// The offer of the tour after the first run: how long it takes, Later or Watch.
import { GraduationCap } from 'lucide-react';
import { showToast, useOpenDialog } from '../layout/frame';
import { Button } from '../kit/primitives';
import { t, useLang } from '../shell/lang';
import { mutate, useAppState } from '../state/core/store';
import { skipTour, tourChapters, tourLength, tourOffered } from '../state/domain/setup/tour';
import { registerTourMessages } from './messages';
import { openTour } from './openTour';
import './tour.css';

registerTourMessages();

export default function TourOffer() {
  useLang();
  const s = useAppState();
  const dialog = useOpenDialog();
  if (!tourOffered(s) || dialog) return null;
  const later = () => {
    mutate(t('tour.later'), (d) => skipTour(d, new Date()), { undoable: false });
    showToast(t('tour.laterToast'));
  };
  return (
    <section className="tour-offer" aria-labelledby="tour-offer-title" data-tour-offer="">
      <GraduationCap className="tour-offer-icon" size={20} aria-hidden="true" />
      <div className="tour-offer-body">
        <h2 id="tour-offer-title" className="tour-offer-title">
          {t('tour.offerTitle')}
        </h2>
        <p className="tour-offer-text">{t('tour.offerText', tourLength(tourChapters(s).length))}</p>
      </div>
      <div className="tour-offer-actions">
        <Button variant="ghost" onClick={later}>
          {t('tour.later')}
        </Button>
        <Button variant="primary" onClick={() => openTour()}>
          {t('tour.watch')}
        </Button>
      </div>
    </section>
  );
}
