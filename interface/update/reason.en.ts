// English texts of the reasons why a copy does not update itself, and the way to download it by hand.
import type { MessageTable } from '../messages/types';

export const reasonEn: MessageTable = {
  'update.openDownloads': 'Open download page',
  'update.reasonDev': 'development build',
  'update.reasonConfig': 'built without an update address',
  'update.reasonPackage': 'installed through the package manager',
  'update.reasonPlatform': 'not supported on this system',
  'update.reasonUnknown': 'reason unknown',
};
