// The setup's place in the frame: the step views the first run shows, the setup banner, the
// join, settings and about dialogs.
import { registerDialog, registerPart } from '../layout/frame';
import { registerMessages } from '../shell/lang';
import { registerSetupMessages } from './messages';
import { stepDe } from './stepMessages.de';
import { stepEn } from './stepMessages.en';

let done = false;

export function registerSetup(): void {
  if (done) return;
  done = true;
  registerSetupMessages();
  registerMessages(stepDe, stepEn);
  registerPart('setup-step', () => import('./SetupStep'));
  registerPart('setup-banner', () => import('./SetupBanner'));
  registerDialog('about', () => import('./about/AboutDialog'));
  registerDialog('setup-join', () => import('./join/JoinDialog') as never);
  registerDialog('company-setup', () => import('./settings/CompanySetupDialog') as never);
  registerDialog('personal-setup', () => import('./settings/PersonalSetupDialog') as never);
}
