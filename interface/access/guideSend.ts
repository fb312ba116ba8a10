// What the connect and consent panels do with a guide for IT: mail it (as a PDF beside the mail
// when the whole text does not fit a mail link), save it as a PDF, and remember to whom it went.
// Each action runs one at a time; a failure becomes a toast.
import { useBusy } from '../kit/primitives';
import { showToast } from '../layout/frame';
import { t } from '../shell/lang';
import { getPlatform } from '../state/platform/platform';
import { guideMailLink, type ItGuide } from './itGuide';
import { errorMessage } from './signin';

export async function saveGuidePdf(guide: ItGuide): Promise<void> {
  const [{ guidePdf }, { saveGuideFile }] = await Promise.all([import('./guidePdf'), import('./saveGuide')]);
  await saveGuideFile(await guidePdf(guide));
}

export function useGuideSend(remember: (to: string) => void) {
  const busy = useBusy();

  const run = (action: () => Promise<void>) => busy.run(() => action().catch((e: unknown) => showToast(errorMessage(e))));

  const mailGuide = (guide: ItGuide | null, address: string) =>
    run(async () => {
      if (!guide) return;
      const link = guideMailLink(guide, address);
      if (!link.full) await saveGuidePdf(guide);
      await getPlatform()?.openUrl(link.url);
      remember(address);
      showToast(t(link.full ? 'connect.mailOpenedFull' : 'connect.mailOpened'));
    });

  const saveGuide = (guide: ItGuide | null, to: string) =>
    run(async () => {
      if (!guide) return;
      await saveGuidePdf(guide);
      remember(to);
      showToast(t('access.pdfSaved'));
    });

  return { working: busy.on, run, mailGuide, saveGuide };
}
