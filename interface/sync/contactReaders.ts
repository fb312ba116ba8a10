// The pull's contact readers: the contacts of a mailbox's main folder and of its contact folders,
// four levels deep, each contact once. A folder walk that fails keeps what was read.
import type { GraphHttp } from './http';
import { appLog } from './outside';
import { registerPullReader, type PullContext, type Snapshot } from './pull';
import { CONTACT_EXPAND, graphGetAll, GraphError } from './util';

const FOLDER_LEVELS = 4;

interface GraphContact {
  id: string;
  [field: string]: unknown;
}

/** The contacts of one mailbox: the main folder's, then the folders' down to four levels. */
export async function readContacts(http: GraphHttp, base: string): Promise<GraphContact[]> {
  const query = `?$top=500&$expand=${CONTACT_EXPAND}`;
  const items = await graphGetAll<GraphContact>(http, `${base}/contacts${query}`, undefined, 100000);
  const seen = new Set(items.map((c) => c.id));
  try {
    let level = await graphGetAll<{ id: string }>(http, `${base}/contactFolders`);
    for (let depth = 1; depth <= FOLDER_LEVELS && level.length; depth++) {
      const next: { id: string }[] = [];
      for (const folder of level) {
        for (const c of await graphGetAll<GraphContact>(http, `${base}/contactFolders/${folder.id}/contacts${query}`, undefined, 100000)) {
          if (seen.has(c.id)) continue;
          seen.add(c.id);
          items.push(c);
        }
        if (depth < FOLDER_LEVELS) next.push(...(await graphGetAll<{ id: string }>(http, `${base}/contactFolders/${folder.id}/childFolders`)));
      }
      level = next;
    }
  } catch (e) {
    if (e instanceof GraphError && e.status === 401) throw e;
    appLog('warn', 'abgleich', `Kontaktordner nicht gelesen: ${e instanceof GraphError ? `HTTP ${e.status}` : e instanceof Error ? e.message : String(e)}`);
  }
  return items;
}

type Contacts = { mailbox: string; items: unknown }[];

async function contactsStep(http: GraphHttp, _context: PullContext, snapshot: Snapshot): Promise<GraphContact[]> {
  const items = await readContacts(http, '/me');
  snapshot.contacts = [...((snapshot.contacts ?? []) as Contacts).filter((c) => c.mailbox !== 'me'), { mailbox: 'me', items }];
  return items;
}

/** The shared mailbox's contacts: the context's mailbox, else the setup's. */
async function sharedContactsStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<GraphContact[] | null> {
  const setup = (snapshot.docs.setup as { json?: { company?: { sharedMailbox?: string } } } | undefined)?.json?.company;
  const address = context.sharedMailbox || setup?.sharedMailbox || '';
  if (!address) return null;
  const items = await readContacts(http, `/users/${encodeURIComponent(address)}`);
  snapshot.contacts = [...((snapshot.contacts ?? []) as Contacts).filter((c) => c.mailbox !== address), { mailbox: address, items }];
  return items;
}

/** Installs the contact readers into the pull; answers a disposer. */
export function registerContactReaders(): () => void {
  const off = [registerPullReader('contacts', contactsStep), registerPullReader('sharedContacts', sharedContactsStep)];
  return () => off.forEach((f) => f());
}
