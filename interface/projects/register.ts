// Puts the projects view, the templates view and the project dialogs into the
// frame's tables; each loads as a chunk of its own when first shown.
import { DIALOG_COMPONENTS, VIEW_LOADERS, type DialogModule } from '../layout/views';

let done = false;

export function registerProjects(): void {
  if (done) return;
  done = true;
  VIEW_LOADERS.projects = () => import('./ProjectsView');
  VIEW_LOADERS.templates = () => import('./TemplatesView') as never;
  DIALOG_COMPONENTS['new-project'] = () => import('./NewProjectDialog') as unknown as Promise<DialogModule>;
  DIALOG_COMPONENTS['project-settings'] = () => import('./ProjectSettingsDialog') as unknown as Promise<DialogModule>;
  DIALOG_COMPONENTS['save-template'] = () => import('../kit/SaveTemplateDialog') as unknown as Promise<DialogModule>;
  DIALOG_COMPONENTS['doc-from-template'] = () => import('./FromTemplateDialog') as unknown as Promise<DialogModule>;
  DIALOG_COMPONENTS['company-preset'] = () => import('./PresetDialog') as unknown as Promise<DialogModule>;
}
