// Puts the projects area into the frame, once, from the entry's wiring step:
// the projects view, the templates view, the project dialogs and the project's
// quick view beside the tabs; each loads as a chunk of its own when first shown.
import { registerDialog, registerPart, registerView } from '../layout/frame';
import { registerProjectsMessages } from './messages';

let done = false;

export function registerProjects(): void {
  if (done) return;
  done = true;
  // The project menu of the sidebar (icon and colour) speaks with the projects' words.
  registerProjectsMessages();
  registerView('projects', () => import('./ProjectsView'));
  registerView('templates', () => import('./TemplatesView') as never);
  registerDialog('new-project', () => import('./NewProjectDialog') as never);
  registerDialog('project-settings', () => import('./ProjectSettingsDialog') as never);
  registerDialog('doc-from-template', () => import('./FromTemplateDialog') as never);
  registerDialog('company-preset', () => import('./PresetDialog') as never);
  registerPart('project-peek', () => import('./ProjectPeek'));
}
