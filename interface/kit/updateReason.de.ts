// German texts of the about dialog's update part, of the reasons why a copy does not update itself,
// and of the way to download it by hand.
import type { MessageTable } from '../messages/types';

export const reasonDe: MessageTable = {
  'about.channel': 'Update-Kanal',
  'about.stable': 'Stabil',
  'about.test': 'Test',
  'about.stableTip': 'Neue Versionen erst nach der Erprobung',
  'about.testTip': 'Jede neue Version sofort',
  'about.channelFixed': 'vom Administrator vorgegeben',
  'about.skipped': '{version} übersprungen',
  'about.channelSet': 'Update-Kanal: {channel}',
  'about.rollback': 'Zurück auf {version}',
  'about.rollbackTitle': 'Zurück auf {version}?',
  'about.rollbackBody': 'drov:anta Zivevuve sichert die Daten und startet neu.',
  'about.rollbackFailed': 'Zurück auf die vorige Version hat nicht geklappt',
  'about.channelFailed': 'Update-Kanal nicht geändert',
  'about.notSelfUpdating': 'Aktualisiert sich nicht selbst: {reason}',
  'update.openDownloads': 'Download-Seite öffnen',
  'update.reasonDev': 'Entwicklungsversion',
  'update.reasonConfig': 'ohne Update-Adresse gebaut',
  'update.reasonPackage': 'über die Paketverwaltung installiert',
  'update.reasonPlatform': 'auf diesem System nicht vorgesehen',
  'update.reasonUnknown': 'Grund unbekannt',
};
