// English main message table. Same keys, plural forms and placeholders as de.ts.
import type { MessageTable } from './types';

export const en: MessageTable = {
  // common
  'common.projectNotFound': 'Project not found',
  'common.projects': 'Zivevuve',
  'common.files': 'Files',
  'common.tasks': 'Tasks',
  'common.calendar': 'Calendar',
  'common.contacts': 'Contacts',
  'common.notes': 'Notes',
  'common.employees': 'Employees',
  'common.templates': 'Templates',
  'common.analytics': 'Analytics',
  'common.w': 'W{isoWeek}',
  'common.files2': { one: '{count} file', other: '{count} files' },

  // fault
  'fault.title': 'Something went wrong here',
  'fault.lead':
    'drov:anta Zivevuve couldn’t draw this page. Your data in Microsoft 365 isn’t affected. Reload – if that doesn’t help, send us the error report or the logs.',
  'fault.crashed': 'The window crashed and was reloaded',
  'fault.update': 'Version {version} is available and may fix this.',
  'fault.updateNow': 'Update now',
  'fault.updating': 'Updating …',
  'fault.reload': 'Reload',
  'fault.signOut': 'Sign out',
  'fault.openLogs': 'Open log folder',
  'fault.copyReport': 'Copy error report',
  'fault.copied': 'Copied',
  'fault.logsHint': 'Logs: {folder} (app.log and auth.log). They contain no mail, files or passwords.',
  'fault.hintWeb': 'The error report contains no mail, files or passwords.',
  'fault.inlineTitle': 'This view couldn’t be drawn',
  'fault.retry': 'Try again',

  // logzip
  'logzip.save': 'Save logs as ZIP',
  'logzip.saving': 'Creating ZIP …',
  'logzip.saved': 'Logs saved: {path}',
  'logzip.failed': 'Saving the log ZIP failed: {error}',
  'logzip.hint':
    'The ZIP holds logs, version, granted permissions and an overview with counts – no mail, files, names or passwords. It ends up in “Downloads”.',

  // keys
  'keys.mod': 'Ctrl',
  'keys.shift': 'Shift',
  'keys.del': 'Del',

  // naming
  'naming.renameCount': { zero: 'Rename', one: 'Rename {count}', other: 'Rename {count}' },
  'naming.renamed': { zero: 'Nothing renamed', one: '{count} name aligned', other: '{count} names aligned' },

  // locate
  'locate.openPath': 'Open: {path}',

  // update
  'update.checkFailed': 'Checking for updates failed: {error}',
  'update.checkForUpdates': 'Check for updates …',
  'update.checking': 'Checking for updates …',
  'update.downloading': '{done} of {total} downloaded',
  'update.installFailed': 'Update failed: {error}',
  'update.installing': 'Installing …',
  'update.later': 'Later',
  'update.newIn': 'New in {version}',
  'update.notAvailable': "This installation doesn't update itself: {reason}",
  'update.readyRestart': 'Update ready – restart',
  'update.restartNow': 'Restart now',
  'update.title': 'Update to {version}',
  'update.upToDate': 'drov:anta Zivevuve is up to date ({version})',
  'update.updatedTo': 'Updated to {version}',
  'update.whatsNew': "What's new",
};
