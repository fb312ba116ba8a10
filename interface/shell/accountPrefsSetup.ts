// Hands the page's device preference store to the account preferences, and tells the store how
// preferences of older versions are read. Imported first by the entry: the store reads the old
// keys only when it is first created.
import { legacyPrefs, setAccountPrefStore } from '../state/core/accountPrefs';
import { devicePrefs, setLegacyPrefsReader } from './prefs';

setLegacyPrefsReader((storage) => legacyPrefs(storage));
setAccountPrefStore(devicePrefs());
