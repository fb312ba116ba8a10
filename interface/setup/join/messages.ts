// The words of the join comparison beyond the setup table: the yes and no words, which it leaves
// to the common ones, the settings' words for who may do what, and the words that say what a
// compared record holds where it has no name of its own.
import { registerMessages } from '../../shell/lang';
import { settingsDe } from '../settings/messages.de';
import { settingsEn } from '../settings/messages.en';

registerMessages(
  {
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
  },
  {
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
  },
);
registerMessages(settingsDe, settingsEn);
