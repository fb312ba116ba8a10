// German texts of the account menu, the icon picker and the time clock's return (a side table).
import type { MessageTable } from '../messages/types';

export const menuTextsDe: MessageTable = {
  'einr.menu.reopen': 'Einrichtung erneut öffnen',
  'shell.automations': 'Automationen',
  'shell.runAutomation': 'Automation ausführen',
  'shell.runAutomationNamed': '„{name}“ ausführen',
  'shell.connections': 'Verbindungen',
  'help.tour': 'Rundgang',
  'access.connect': 'Mit Microsoft 365 verbinden',
  'access.title': 'Vollen Umfang freischalten',
  'about.menu': 'Über drov:anta Zivevuve',
  'help.rebuild': 'Neu aus Microsoft 365 laden',
  'shell.resetSampleData': 'Beispieldaten zurücksetzen',
  'shell.resetSampleData2': 'Beispieldaten zurücksetzen?',
  'common.reset': 'Zurücksetzen',
  'shell.sampleDataRestored': 'Beispieldaten wiederhergestellt',
  'shell.allChangesInTheDemo': 'Alle Änderungen der Demo gehen verloren.',
  'shell.allChangesInThisBrowser': 'Alle Änderungen in diesem Browser gehen verloren.',
  'common.signOut': 'Abmelden',
  'ui.searchIcons': 'Symbole durchsuchen',
  'ui.noIcon': 'Kein passendes Symbol',
  'shell.timeClockHide': 'Ausblenden',
  'shell.timeClockHidden': 'Stempeluhr ausgeblendet',
};
