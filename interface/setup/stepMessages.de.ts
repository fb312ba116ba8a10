// German texts of the sidebar count choice in the personal section, shared with the first run.
import type { MessageTable } from '../messages/types';

export const stepDe: MessageTable = {
  'firstRun.sumCount': 'Zahl an deinem Namen',
  'firstRun.countIntake': 'Eingang',
  'firstRun.countAll': 'Alles Offene',
};
