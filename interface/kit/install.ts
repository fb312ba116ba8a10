// The kit's page-wide listeners: roving focus, the kind of the last pointer
// press, and who opened an overlay. The entry's wiring step starts them once,
// before the application's first render; importing a kit module starts none.
import { installInputKind } from './menu';
import { installKeyboardFoundations } from './primitives';
import { installTriggerWatch } from './trigger';

export function installKit(): void {
  installKeyboardFoundations();
  installInputKind();
  installTriggerWatch();
}
