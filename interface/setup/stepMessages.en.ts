// English texts of the first run's own step views that the setup table does not hold.
import type { MessageTable } from '../messages/types';

export const stepEn: MessageTable = {
  'einr.pick.joinLead': 'Choose the storage your company already works in.',
  'einr.pick.choose': 'Choose',
  'einr.pick.none': 'No storage found yet.',
  'einr.team.current': 'Company team: {team}',
  'einr.team.none': 'No team found yet.',
  'einr.device.unknown': 'This computer',
  'firstRun.foundNone': 'No project folders found.',
  'firstRun.importSelected': 'Import selected',
  'firstRun.mailNoShared': 'No company mailbox',
  'firstRun.sumCount': 'Count next to your name',
  'firstRun.countHint': 'What the number next to your name counts.',
  'firstRun.countIntake': 'Inbox',
  'firstRun.countAll': 'All open items',
  'firstRun.filesSynced': 'Synced',
};
