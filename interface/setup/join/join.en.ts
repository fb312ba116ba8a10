// The join comparison's own words in English (see messages.ts).
import type { MessageTable } from '../../messages/types';

export const joinEn: MessageTable = {
  'common.yes': 'Yes',
  'common.no': 'No',
  'stand.join.entries': { one: '1 entry', other: '{count} entries' },
  'stand.join.people': { one: '1 person', other: '{count} people' },
  'stand.join.on': 'on',
  'stand.join.off': 'off',
  'stand.join.switches': '{count} of {total} on',
  'stand.join.approval.members': 'no approval',
  'stand.join.approval.owners': 'approval by team owners',
  'stand.join.approval.lead': 'approval by the project lead',
  'stand.join.approval.selected': 'approval by selected people',
};
