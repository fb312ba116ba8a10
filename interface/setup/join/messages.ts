// The yes and no words of the join comparison, which the setup table leaves to the common ones,
// and the settings' words for who may do what, which the comparison shows too.
import { registerMessages } from '../../shell/lang';
import { settingsDe } from '../settings/messages.de';
import { settingsEn } from '../settings/messages.en';

registerMessages({ 'common.yes': 'Ja', 'common.no': 'Nein' }, { 'common.yes': 'Yes', 'common.no': 'No' });
registerMessages(settingsDe, settingsEn);
