// English texts of the notice that the stored state was damaged and mended at the start.
import type { MessageTable } from './types';

export const stateRepairEn: MessageTable = {
  'zustand.repair.backup': "Saved state was damaged, backup {name} loaded",
  'zustand.repair.lines': "Unreadable saved changes set aside",
  'zustand.repair.lost': "Saved state and backups unreadable, started afresh; the changes are kept in {name}",
  'zustand.repair.why': "The file was damaged (by a crash or a disk fault, for instance). Everything readable is loaded; the damaged parts are kept in the data folder.",
};
