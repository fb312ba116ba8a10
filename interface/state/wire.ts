// The one wiring step between the core, the domain library and the
// interface, run once by the start before the store is imported
// (shell/boot.ts). Nothing registers itself by being imported: every seam of
// the core and the domain library is filled here, in one place, so a reader
// sees what is connected and a test can connect exactly what it needs.

import { setFormatLocale } from "./core/format";
import { setDigestSelectors } from "./core/digest";
import { setOccurrenceFinder } from "./core/indexes";
import { setUpgradeSteps } from "./core/upgrade";
import { setSaveReporter, type SaveReporter } from "./core/saveNotice";
import { setSeedSource, type SeedSource } from "./core/seeds";
import { onIntents } from "./core/intents";
import { DOMAIN_TABLES, setLanguageSource, setMessageLookup, type Language } from "./domain/shared/domainMessages";
import { upgradeStatuses } from "./domain/workflow/workflow";
import { deriveCompanyRoot } from "./domain/files/storagePlaces";
import { readForgetIntents } from "./domain/files/fileForget";
import { setMountRegistry } from "./domain/files/fileTree";
import { setBlobStore, type BlobStore } from "./domain/files/textCodec";
import { setMailCountRules } from "./domain/mail/mailFolders";
import { currentOccurrenceSpan } from "./domain/calendar/recurrence";
import { PROJECT_DIGEST_SELECTORS, PROJECT_MAIL_COUNT_RULES } from "./domain/projects/projectState";
import { DRAFT_DIGEST_SELECTORS } from "./domain/mail/drafts";

export interface DomainWiring {
  /** The interface's message lookup (answers the key itself when it knows none). */
  t: (key: string, params?: Record<string, unknown>) => string;
  /** The interface language. */
  lang: () => Language;
  /** The locale tag number and date formatting use. */
  localeTag: () => string;
  /** Registers a side-table pair with the interface's message tables. */
  registerMessages: (german: Record<string, string>, english: Record<string, string>) => void;
  /** The notice list's save reports; the console until it exists. */
  saveReporter?: SaveReporter | null;
  /** The demo data (interface/content hands its seeds here). */
  seeds?: SeedSource | null;
  /** Mount points of file roots inside other roots (outer root id → path → inner root id). */
  mounts?: Record<string, Record<string, string>> | null;
  /** The blob store file contents that are not kept as text go to (files/blobs.ts). */
  blobStore?: BlobStore | null;
}

let unlistenIntents: (() => void) | null = null;

/** Connects the core and the domain library to the interface; a second call replaces the first. */
export function wireDomain(w: DomainWiring): void {
  // Texts: the domain's side-table pair joins the message tables, and the
  // library asks the interface's lookup, so `t` and `keyForText` see every text.
  w.registerMessages({ ...DOMAIN_TABLES.de }, { ...DOMAIN_TABLES.en });
  setMessageLookup((key, params) => {
    const text = w.t(key, params);
    return text === key ? undefined : text;
  });
  setLanguageSource(w.lang);
  setFormatLocale(() => ({ lang: w.lang(), tag: w.localeTag() }));

  // Derived values and counts.
  setDigestSelectors(PROJECT_DIGEST_SELECTORS);
  setDigestSelectors(DRAFT_DIGEST_SELECTORS);
  setMailCountRules(PROJECT_MAIL_COUNT_RULES);
  setOccurrenceFinder(currentOccurrenceSpan);

  // Upgrading stored trees.
  setUpgradeSteps({
    upgradeStatuses: (statuses) => upgradeStatuses(statuses as Parameters<typeof upgradeStatuses>[0]),
    deriveCompanyRoot: (state) => deriveCompanyRoot(state),
  });

  // What changes mean beyond their patches: the forget marks of the file mirror.
  unlistenIntents?.();
  unlistenIntents = onIntents(readForgetIntents);

  // Saving reports, demo data and mounts.
  if (w.saveReporter !== undefined) setSaveReporter(w.saveReporter);
  // The demo seeds of interface/content (content/pageSeeds.ts).
  if (w.seeds) setSeedSource(w.seeds);
  if (w.mounts) setMountRegistry(w.mounts);
  if (w.blobStore !== undefined) setBlobStore(w.blobStore);
}
