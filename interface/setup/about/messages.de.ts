// German texts of the about dialog.
import type { MessageTable } from '../../messages/types';

export const aboutDe: MessageTable = {
  'about.title': 'Über drov:anta Zivevuve',
  'about.version': 'Version {version}',
  'about.updates': 'Updates',
  'about.noUpdateInfo': 'Keine Update-Informationen',
  'about.licenses': 'Lizenzen Dritter',
  'about.licensesCount': { one: '1 Paket', other: '{count} Pakete' },
  'about.show': 'Anzeigen',
  'about.searchPackages': 'Paket suchen',
  'about.licensesFailed': 'Lizenzen nicht geladen: {error}',
  'about.noMatch': 'Kein Paket gefunden.',
  'about.source': 'Quellcode',
  'about.project': 'Projektseite',
  'about.loading': 'Wird geladen …',
};
