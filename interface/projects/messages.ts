// Registers the side tables of the projects view, its dialogs, templates and presets.
import { registerMessages } from '../shell/lang';
import { projectsDe } from './messages.de';
import { projectsEn } from './messages.en';

let done = false;

export function registerProjectsMessages(): void {
  if (done) return;
  done = true;
  registerMessages(projectsDe, projectsEn);
}
