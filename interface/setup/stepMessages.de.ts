// German texts of the first run's own step views that the setup table does not hold.
import type { MessageTable } from '../messages/types';

export const stepDe: MessageTable = {
  'einr.pick.joinLead': 'Wähle die Ablage, in der dein Unternehmen schon arbeitet.',
  'einr.pick.choose': 'Wählen',
  'einr.pick.none': 'Noch keine Ablage gefunden.',
  'einr.team.current': 'Firmenteam: {team}',
  'einr.team.none': 'Noch kein Team gefunden.',
  'einr.device.unknown': 'Dieser Computer',
  'firstRun.foundNone': 'Keine Projektordner gefunden.',
  'firstRun.importSelected': 'Ausgewählte übernehmen',
  'firstRun.mailNoShared': 'Kein Firmenpostfach',
  'firstRun.sumCount': 'Zahl an deinem Namen',
  'firstRun.countHint': 'Was die Zahl an deinem Namen zählt.',
  'firstRun.countIntake': 'Eingang',
  'firstRun.countAll': 'Alles Offene',
  'firstRun.filesSynced': 'Abgeglichen',
};
