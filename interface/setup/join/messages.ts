// The yes and no words of the join comparison, which the setup table leaves to the common ones.
import { registerMessages } from '../../shell/lang';

registerMessages({ 'common.yes': 'Ja', 'common.no': 'Nein' }, { 'common.yes': 'Yes', 'common.no': 'No' });
