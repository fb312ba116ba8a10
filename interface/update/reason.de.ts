// German texts of the reasons why a copy does not update itself, and the way to download it by hand.
import type { MessageTable } from '../messages/types';

export const reasonDe: MessageTable = {
  'update.openDownloads': 'Download-Seite öffnen',
  'update.reasonDev': 'Entwicklungsversion',
  'update.reasonConfig': 'ohne Update-Adresse gebaut',
  'update.reasonPackage': 'über die Paketverwaltung installiert',
  'update.reasonPlatform': 'auf diesem System nicht vorgesehen',
  'update.reasonUnknown': 'Grund unbekannt',
};
