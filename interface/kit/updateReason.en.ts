// English texts of the about dialog's update part, of the reasons why a copy does not update itself,
// and of the way to download it by hand.
import type { MessageTable } from '../messages/types';

export const reasonEn: MessageTable = {
  'about.channel': 'Update channel',
  'about.stable': 'Stable',
  'about.test': 'Test',
  'about.stableTip': 'New versions only after a trial period',
  'about.testTip': 'Every new version right away',
  'about.channelFixed': 'set by the administrator',
  'about.skipped': '{version} skipped',
  'about.channelSet': 'Update channel: {channel}',
  'about.rollback': 'Back to {version}',
  'about.rollbackTitle': 'Back to {version}?',
  'about.rollbackBody': 'drov:anta Zivevuve backs up its data and restarts.',
  'about.rollbackFailed': 'Going back to the previous version didn’t work',
  'about.channelFailed': 'Update channel not changed',
  'about.notSelfUpdating': "Doesn't update itself: {reason}",
  'update.openDownloads': 'Open download page',
  'update.reasonDev': 'development build',
  'update.reasonConfig': 'built without an update address',
  'update.reasonPackage': 'installed through the package manager',
  'update.reasonPlatform': 'not supported on this system',
  'update.reasonUnknown': 'reason unknown',
};
