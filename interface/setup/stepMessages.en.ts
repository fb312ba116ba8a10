// English texts of the sidebar count choice in the personal section, shared with the first run.
import type { MessageTable } from '../messages/types';

export const stepEn: MessageTable = {
  'firstRun.sumCount': 'Count next to your name',
  'firstRun.countIntake': 'Inbox',
  'firstRun.countAll': 'All open items',
};
