// The running Microsoft 365 sync engine as far as the files area uses it: who is
// signed in and the engine's search over document libraries. The engine sets
// itself here when it starts; without it every Microsoft 365 part stays off.

/** One matched place of a hit: its page or line and its text, plain and matched in turn. */
export interface Spot {
  page?: number;
  line?: number;
  ocr?: boolean;
  /** Texts alternating between plain and matched, starting with plain. */
  parts: string[];
}

export interface DriveHit {
  webUrl: string;
  name: string;
  spots?: Spot[];
}

/** The engine's Graph client as the previews use it: status 0 means no answer. */
export interface GraphTransport {
  request(req: { method: 'GET' | 'POST'; path: string; body?: unknown; responseType?: 'base64' | 'json' | 'text' }): Promise<{ status: number; headers?: Record<string, string>; body: unknown }>;
}

export interface GraphSync {
  /** The signed-in account's Graph client (previews read thumbnails and content of shared items). */
  readonly transport?: GraphTransport;
  status(): { account?: unknown; capabilities?: { account?: string } | null } | null;
  /** The engine's drive search over these library addresses. */
  searchDrives(query: string, urls: readonly string[], options: { personal: boolean }): Promise<{ hits: DriveHit[] }>;
}

let running: GraphSync | null = null;

export function setGraphSync(engine: GraphSync | null): void {
  running = engine;
}

/** The running sync engine, or nothing (no account, the demo data, a build without sync). */
export function graphSync(): GraphSync | null {
  return running;
}

/** The mail sanitiser of the sync engine's module, for mail files shown in previews. */
export interface MailHtml {
  sanitize(html: string, options?: { inline?: Record<string, string> }): { html: string };
  document(sanitized: { html: string }): string;
}

let mailHtmlLoader: (() => Promise<MailHtml>) | null = null;

export function setMailHtml(loader: (() => Promise<MailHtml>) | null): void {
  mailHtmlLoader = loader;
}

/** The sanitiser, loaded on first use; null in a build without it. */
export function mailHtml(): Promise<MailHtml | null> {
  return mailHtmlLoader ? mailHtmlLoader() : Promise.resolve(null);
}
