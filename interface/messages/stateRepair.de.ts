// German texts of the notice that the stored state was damaged and mended at the start.
import type { MessageTable } from './types';

export const stateRepairDe: MessageTable = {
  'zustand.repair.backup': "Gespeicherter Stand war beschädigt, Sicherung {name} geladen",
  'zustand.repair.lines': "Unlesbare gespeicherte Änderungen beiseitegelegt",
  'zustand.repair.lost': "Gespeicherter Stand und Sicherungen unlesbar, neu begonnen; die Änderungen liegen in {name}",
  'zustand.repair.why': "Die Datei war beschädigt (etwa durch einen Absturz oder einen Fehler des Datenträgers). Alles Lesbare ist geladen; die beschädigten Teile liegen im Datenordner.",
};
