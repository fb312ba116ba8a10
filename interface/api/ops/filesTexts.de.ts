// Deutsche Texte der Dateioperationen: Antworten, Änderungstitel und Parameter.
import type { MessageTable } from '../../messages/types';

export const filesDe: MessageTable = {
  'automations.api.textOrBase64': 'Genau eins von text oder base64 angeben.',
  'automations.api.exists': '{path} gibt es schon.',
  'automations.api.fileWritten': '{path} geschrieben',
  'automations.api.copied': '{from} nach {to} kopiert',
  'automations.api.tooLarge': '{path} ist größer als 20 MB.',
  'automations.api.notBase64': 'base64 ist kein gültiges Base64.',
  'ops.p.paths': 'Pfade relativ zur Ablage',
  'ops.p.path': 'Pfad relativ zur Ablage',
  'ops.p.ids': 'IDs der Dateien und Ordner',
  'ops.p.area': 'Ablage ohne Projekt: personal (Meine Dateien, Standard) oder company',
  'ops.p.text': 'Inhalt als Text',
  'ops.p.base64': 'Inhalt als Base64',
  'ops.p.encoding': 'Zeichenkodierung',
  'ops.p.bom': 'Mit Byte-Order-Mark schreiben',
  'ops.p.ifExists': 'Wenn es die Datei schon gibt',
  'ops.p.from': 'Pfad der Quelle',
  'ops.p.fromProjectId': 'Projekt der Quelle: ID, Nummer oder Name',
  'ops.p.fromArea': 'Ablage der Quelle ohne Projekt (Standard: company)',
  'ops.p.to': 'Zielordner',
  'ops.p.name': 'Neuer Name',
  'ops.p.favorite': 'Favorit setzen (true) oder entfernen (false)',
};
