// The texts of the about dialog's update part and of the reason codes the host gives when this
// copy does not update itself; the side table joins the message lookup when this module loads.
// It lives in the kit because the about dialog of the setup area shows them too.
import { registerMessages, t } from '../shell/lang';
import { reasonDe } from './updateReason.de';
import { reasonEn } from './updateReason.en';

registerMessages(reasonDe, reasonEn);

const REASON_KEYS: Record<string, string> = {
  dev: 'update.reasonDev',
  config: 'update.reasonConfig',
  package: 'update.reasonPackage',
  platform: 'update.reasonPlatform',
};

/** The user's text of a reason code; a code this version does not know reads "reason unknown". */
export function updateReasonText(code: string | null | undefined): string {
  const key = (code && Object.hasOwn(REASON_KEYS, code) ? REASON_KEYS[code] : undefined) ?? 'update.reasonUnknown';
  return t(key);
}
