// English texts of the account menu, the icon picker and the time clock's return (a side table).
import type { MessageTable } from '../messages/types';

export const menuTextsEn: MessageTable = {
  'einr.menu.reopen': 'Open setup again',
  'shell.automations': 'Automations',
  'shell.runAutomation': 'Run automation',
  'shell.runAutomationNamed': 'Run “{name}”',
  'shell.connections': 'Connections',
  'help.tour': 'Tour',
  'access.connect': 'Connect to Microsoft 365',
  'access.title': 'Unlock full access',
  'about.menu': 'About drov:anta Zivevuve',
  'help.rebuild': 'Reload from Microsoft 365',
  'shell.resetSampleData': 'Reset sample data',
  'shell.resetSampleData2': 'Reset sample data?',
  'common.reset': 'Reset',
  'shell.sampleDataRestored': 'Sample data restored',
  'shell.allChangesInTheDemo': 'All changes in the demo will be lost.',
  'shell.allChangesInThisBrowser': 'All changes in this browser will be lost.',
  'common.signOut': 'Sign out',
  'ui.searchIcons': 'Search icons',
  'ui.noIcon': 'No matching icon',
  'shell.timeClockHide': 'Hide',
  'shell.timeClockHidden': 'Time clock hidden',
};
