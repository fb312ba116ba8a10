// The join comparison's own words in German (see messages.ts).
import type { MessageTable } from '../../messages/types';

export const joinDe: MessageTable = {
  'common.yes': 'Ja',
  'common.no': 'Nein',
  'stand.join.entries': { one: '1 Eintrag', other: '{count} Einträge' },
  'stand.join.people': { one: '1 Person', other: '{count} Personen' },
  'stand.join.on': 'an',
  'stand.join.off': 'aus',
  'stand.join.switches': '{count} von {total} an',
  'stand.join.approval.members': 'ohne Freigabe',
  'stand.join.approval.owners': 'Freigabe durch Team-Besitzer',
  'stand.join.approval.lead': 'Freigabe durch die Projektleitung',
  'stand.join.approval.selected': 'Freigabe durch ausgewählte Personen',
};
