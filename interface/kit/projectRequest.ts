// What a part asks of the project picker (`askProject`).
import type { AppState } from '../state/core/records';

export interface ProjectRequest {
  title: string;
  subtitle?: string;
  /** The projects offered; default all that are not archived. */
  projects?: string[];
  exclude?: string[];
  current?: string | null;
  /**
   * "event": the project of a running event of mine comes first; "context":
   * the running time tracking, else that event; a function answers its own
   * suggestion (the project of a mail, for one).
   */
  suggestion?: 'event' | 'context' | ((state: AppState) => { id: string; why: string } | null);
  clear?: { label: string; run: () => void };
  create?: { label: string; run: () => void };
  onPick: (projectId: string) => void;
}
