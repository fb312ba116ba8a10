// German main message table: the interface's fallback language.
// Keys are grouped by area; every key also stands in en.ts.
import type { MessageTable } from './types';

export const de: MessageTable = {
  // common
  'common.projectNotFound': 'Projekt nicht gefunden',
  'common.projects': 'Projekte',
  'common.files': 'Dateien',
  'common.tasks': 'Aufgaben',
  'common.calendar': 'Kalender',
  'common.contacts': 'Kontakte',
  'common.notes': 'Notizen',
  'common.employees': 'Mitarbeiter',
  'common.templates': 'Vorlagen',
  'common.analytics': 'Auswertung',
  'common.w': 'KW {isoWeek}',
  'common.files2': { one: '{count} Datei', other: '{count} Dateien' },

  // fault
  'fault.title': 'Hier ist etwas schiefgegangen',
  'fault.lead':
    'drov:anta Zivevuve konnte diese Seite nicht zeichnen. Deine Daten in Microsoft 365 sind nicht betroffen. Lade neu – hilft das nicht, schick uns den Fehlerbericht oder die Protokolle.',
  'fault.crashed': 'Das Fenster ist abgestürzt und wurde neu geladen',
  'fault.update': 'Version {version} ist da und behebt das vielleicht.',
  'fault.updateNow': 'Jetzt aktualisieren',
  'fault.updating': 'Wird aktualisiert …',
  'fault.reload': 'Neu laden',
  'fault.signOut': 'Abmelden',
  'fault.openLogs': 'Protokoll-Ordner öffnen',
  'fault.copyReport': 'Fehlerbericht kopieren',
  'fault.copied': 'Kopiert',
  'fault.logsHint':
    'Protokolle: {folder} (app.log und auth.log). Sie enthalten keine Mails, Dateien oder Passwörter.',
  'fault.hintWeb': 'Der Fehlerbericht enthält keine Mails, Dateien oder Passwörter.',
  'fault.inlineTitle': 'Diese Ansicht konnte nicht gezeichnet werden',
  'fault.retry': 'Erneut versuchen',

  // logzip
  'logzip.save': 'Protokoll als ZIP speichern',
  'logzip.saving': 'ZIP wird erstellt …',
  'logzip.saved': 'Protokoll gespeichert: {path}',
  'logzip.failed': 'Protokoll-ZIP fehlgeschlagen: {error}',
  'logzip.hint':
    'Das ZIP enthält Protokolle, Version, erteilte Berechtigungen und eine Übersicht mit Anzahlen – keine Mails, Dateien, Namen oder Passwörter. Es liegt danach unter „Downloads“.',

  // keys
  'keys.mod': 'Strg',
  'keys.shift': 'Umschalt',
  'keys.del': 'Entf',

  // naming
  'naming.renameCount': { zero: 'Umbenennen', one: '{count} umbenennen', other: '{count} umbenennen' },
  'naming.renamed': { zero: 'Nichts umbenannt', one: '{count} Name angeglichen', other: '{count} Namen angeglichen' },

  // locate
  'locate.openPath': 'Öffnen: {path}',

  // update
  'update.checkFailed': 'Suche nach Updates fehlgeschlagen: {error}',
  'update.checkForUpdates': 'Nach Updates suchen …',
  'update.checking': 'Suche nach Updates …',
  'update.downloading': '{done} von {total} geladen',
  'update.installFailed': 'Update fehlgeschlagen: {error}',
  'update.installing': 'Wird installiert …',
  'update.later': 'Später',
  'update.newIn': 'Neu in {version}',
  'update.notAvailable': 'Diese Installation aktualisiert sich nicht selbst: {reason}',
  'update.readyRestart': 'Update bereit – neu starten',
  'update.restartNow': 'Jetzt neu starten',
  'update.title': 'Update auf {version}',
  'update.upToDate': 'drov:anta Zivevuve ist aktuell ({version})',
  'update.updatedTo': 'Aktualisiert auf {version}',
  'update.whatsNew': 'Neuigkeiten',
};
