// Opens the project drop for a drag payload that reached a project row.
import { openDialog, type DragPayload } from '../../layout/frame';
import { takeDropped } from './dropped';
import { hostDropped } from './hostDrop';

export function openProjectDrop(payload: DragPayload, projectId: string): boolean {
  if (payload.kind === 'os') {
    // The entries must be taken while the drop event still runs; a drop the desktop shell took
    // brings its files (with their folders) along.
    openDialog({ type: 'project-drop', kind: 'os', projectId, incoming: hostDropped(payload) ?? takeDropped(payload.data) });
    return true;
  }
  if (payload.kind === 'file') {
    const ids = payload.items.map((i) => i.id);
    if (!ids.length) return false;
    openDialog({ type: 'project-drop', kind: 'files', projectId, ids, copy: payload.copy === true });
    return true;
  }
  return false;
}
