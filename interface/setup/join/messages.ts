// The words of the join comparison beyond the setup table: the yes and no words, which it leaves
// to the common ones, the settings' words for who may do what, and the words that say what a
// compared record holds where it has no name of its own.
import { registerMessages } from '../../shell/lang';
import { joinDe } from './join.de';
import { joinEn } from './join.en';
import { settingsDe } from '../settings/messages.de';
import { settingsEn } from '../settings/messages.en';

registerMessages(joinDe, joinEn);
registerMessages(settingsDe, settingsEn);
