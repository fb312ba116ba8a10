// The services of the interface around the sync engine, in one place: the application log, the
// message lookup, the notice list and the progress activities. Every other module of sync/
// takes them from here, so the engine's outward imports stay in view (views reach the engine only
// through what it registers, never by importing sync/).
export { appLog, etagKurz, etagWechsel, heapMb, kurz, recentLog, scrub } from '../shell/applog';
export { currentLang, keyForText, registerMessages, t } from '../shell/lang';
export { behoben, getHinweise, melde, type Bereich, type NoticeAction, type NoticeReport, type NoticeTarget } from '../shell/notices/notices';
export { grundAusStatus, type Grund, type Wer } from '../shell/notices/reasons';
export { beginActivity, bumpActivity, type ActivityHandle } from '../shell/notices/activities';
export { meldeFehler } from '../shell/notices/hinweisMelden';
export { prefGroup, prefScope, prefSyncDoc, type DevicePrefs, type PrefDoc, type PrefEntry, type PrefScope } from '../shell/prefs';
