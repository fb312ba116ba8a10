// The tour's place in the frame: its dialog, and the offer and tips that the
// onboarding layer shows.
import { registerDialog, registerPart } from '../layout/frame';
import { registerTourMessages } from './messages';

let done = false;

export function registerTour(): void {
  if (done) return;
  done = true;
  registerTourMessages();
  registerDialog('tour', () => import('./TourDialog') as never);
  registerPart('tour-offer', () => import('./TourOffer'));
  registerPart('tips', () => import('./Tips'));
}
