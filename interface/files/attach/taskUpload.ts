// Files from the computer attached to a task. A task's attachments are files
// of its project, so the chosen files are first filed into the project
// (through the same dialog as a drop onto the project, which picks the folder
// and settles name clashes) and attached to the task in that same change.
import type { Task } from '../../state/core/records';
import { attachFiles } from '../../state/domain/tasks/tasks';
import { openDialog } from '../../layout/frame';
import type { DesktopItem, DropRequest } from '../projectDrop/ProjectDrop';
import { pickFiles } from './attachments';

/** The project drop's request that files the given files into the task's project and attaches them to the task. */
export function taskUploadRequest(task: Pick<Task, 'id'> & { projectId: string }, files: readonly File[]): DropRequest {
  const items: DesktopItem[] = files.map((file) => ({ path: file.name, file }));
  return {
    kind: 'os',
    projectId: task.projectId,
    incoming: Promise.resolve(items),
    afterFiling: (draft, tops) => void attachFiles(draft, task.id, tops),
  };
}

export function fileAndAttach(task: Pick<Task, 'id' | 'projectId'>, files: readonly File[]): boolean {
  if (!task.projectId || files.length === 0) return false;
  openDialog({ type: 'project-drop', ...taskUploadRequest({ id: task.id, projectId: task.projectId }, files) });
  return true;
}

export function uploadToTask(task: Pick<Task, 'id' | 'projectId'>): void {
  pickFiles((files) => fileAndAttach(task, files));
}
