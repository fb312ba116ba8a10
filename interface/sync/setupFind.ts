// Finding the company setup document. A new colleague's app does not know where the company keeps
// einrichtung.json, so the pull looks in a fixed sequence of places: the setup remembered as
// joined, the main project storage, the known team's library, the other teams and synchronised
// libraries in one batch, my own app folder, and, only when allowed, followed sites and the
// Microsoft search. Signposts (wegweiser.json at a library root) are followed before setup files,
// and a setup that moved is read at its new place or not at all, so the app never falls back to
// an outdated setup by accident. Log lines carry short hashes, never the ids themselves.
import type { AppState, Person } from '../state/core/records';
import { isTeamMember, isTeamOwner, samePerson } from '../state/domain/setup/rights';
import type { GraphHttp } from './http';
import { appLog, kurz } from './outside';
import { encodePath, ITEM_FIELDS, libraryOfUrl, registerPullReader, type DocRead, type JoinedTeam, type PullContext, type Snapshot } from './pull';
import { graphBatch, graphGetAll, graphGetOrNull, GraphError } from './util';

export const JOINED_DIR = 'verbunden';
const APPROOT_SETUP = '/me/drive/special/approot:/einrichtung.json';
const OTHER_TEAMS = 25;
const SYNCED_LIBRARIES = 10;
const FOLLOWED_SITES = 50;
const FOLLOWED_SITES_READ = 10;
const FOLLOWED_PLACES = 30;

const AREA = 'abgleich';
const log = (level: 'info' | 'warn', message: string) => appLog(level, AREA, message);

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);
const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

/** "{drive}/{item}" split, when the anchor is of that form. */
function folderAnchor(anchor: string | undefined): { drive: string; item: string } | null {
  const m = /^([^/:]+)\/([^/]+)$/.exec(String(anchor ?? ''));
  return m && !anchor!.startsWith('team:') && !anchor!.startsWith('root:') ? { drive: m[1], item: m[2] } : null;
}

/** The Graph path of the setup document at an anchor; personal accounts keep it in their app folder. */
export function setupPath(anchor: string, accountKind?: string): string | undefined {
  if (anchor === 'approot' || accountKind === 'personal') return APPROOT_SETUP;
  if (anchor.startsWith('team:')) return anchor.length > 5 ? `/groups/${anchor.slice(5)}/drive/root:/.drovanta/einrichtung.json` : undefined;
  if (anchor.startsWith('root:')) return anchor.length > 5 ? `/drives/${anchor.slice(5)}/root:/.drovanta/einrichtung.json` : undefined;
  const f = folderAnchor(anchor);
  return f ? `/drives/${f.drive}/items/${f.item}:/.drovanta/einrichtung.json` : undefined;
}

/** The join mark of one person in the setup's folder; the id is URL-encoded into the name. */
export function joinMarkPath(anchor: string, id: string): string | undefined {
  const f = folderAnchor(anchor);
  return f ? `/drives/${f.drive}/items/${f.item}:/.drovanta/${JOINED_DIR}/${encodeURIComponent(id)}.json` : undefined;
}

// ---------------------------------------------------------------- records

export interface SearchReport {
  checked: string[];
  problems: string[];
  joinedUnreadable?: boolean;
  movedUnreadable?: boolean;
  sitesSearched?: boolean;
}

export const newReport = (): SearchReport => ({ checked: [], problems: [] });

export interface FoundSetup {
  doc: DocRead;
  anchor: string;
  teamId?: string;
  viaJoined?: boolean;
  signProbed?: boolean;
  signMissing?: boolean;
}

export interface Place {
  at: (name: string) => string;
  label: string;
  teamId?: string;
  driveId?: string;
  folder?: string;
}

export interface SetupContext extends Pick<PullContext, 'caps' | 'teamId' | 'projectsStorage' | 'known'> {
  joinedSetup?: unknown;
  syncedLibraries?: string[];
  checkSign?: boolean;
  searchSites?: boolean;
}

const reasonOf = (e: unknown): string =>
  e instanceof GraphError ? `HTTP ${e.status} ${e.code}` : e instanceof Error ? e.message : String(e);

const isUnauthorized = (e: unknown) => e instanceof GraphError && e.status === 401;

/** Runs one step of the search: a 401 ends the search, other failures become a problem. */
async function guarded<T>(report: SearchReport, label: string, work: () => Promise<T>): Promise<T | undefined> {
  try {
    return await work();
  } catch (e) {
    if (isUnauthorized(e)) throw e;
    report.problems.push(`${label}: ${reasonOf(e)}`);
    return undefined;
  }
}

function parseJson(body: unknown): unknown {
  if (typeof body !== 'string') return body ?? null;
  try {
    return JSON.parse(body);
  } catch {
    return null;
  }
}

function failure(answer: { status: number; body?: unknown }, path: string): GraphError {
  const error = (answer.body as { error?: { code?: string; message?: string } } | null)?.error;
  return new GraphError(answer.status, error?.code || String(answer.status), error?.message || `Graph ${answer.status}`, { method: 'GET', path });
}

/** A document at a Graph path with its item: nothing when it is missing (and, for the app folder, on 400). */
async function readDocAt(http: GraphHttp, path: string, missingOn400 = false, knownEtag?: (itemId: string) => string | undefined): Promise<DocRead | null> {
  const head = await http.request({ method: 'GET', path: `${path}?$select=${ITEM_FIELDS}` });
  if (head.status === 404 || (missingOn400 && head.status === 400)) return null;
  if (head.status < 200 || head.status >= 300) throw failure(head, path);
  // The version the state already has: its content is not downloaded again.
  const item = head.body as Obj & { id?: string; eTag?: string };
  if (knownEtag && item?.id && item.eTag && knownEtag(item.id) === item.eTag) return { item, json: null };
  const content = await http.request({ method: 'GET', path: `${path}:/content`, responseType: 'text' });
  if (content.status === 404) return null;
  if (content.status < 200 || content.status >= 300) throw failure(content, `${path}:/content`);
  return { item: head.body as Obj, json: parseJson(content.body) };
}

async function readContent(http: GraphHttp, path: string): Promise<unknown> {
  const answer = await http.request({ method: 'GET', path, responseType: 'text' });
  if (answer.status === 404) return null;
  if (answer.status < 200 || answer.status >= 300) throw failure(answer, path);
  return parseJson(answer.body);
}

// ---------------------------------------------------------------- probing places

const teamPlace = (id: string, label: string): Place => ({ at: (name) => `/groups/${id}/drive/root:/.drovanta/${name}`, label, teamId: id });
const rootPlace = (driveId: string, label: string): Place => ({ at: (name) => `/drives/${driveId}/root:/.drovanta/${name}`, label, driveId });
const folderPlace = (driveId: string, folder: string, label: string): Place => ({
  at: (name) => `/drives/${driveId}/root:/${encodePath(folder)}/.drovanta/${name}`,
  label,
  driveId,
  folder,
});

const placeId = (p: Place) => p.teamId ?? p.driveId ?? p.label;

/** Looks for a signpost and a setup file in each place in one batch; signposts are followed first. */
export async function probePlaces(http: GraphHttp, places: readonly Place[], report: SearchReport): Promise<FoundSetup | null> {
  if (!places.length) return null;
  const paths = places.flatMap((p) => [`${p.at('wegweiser.json')}?$select=id`, `${p.at('einrichtung.json')}?$select=id`]);
  const failures: { index: number; status: number }[] = [];
  const statuses: number[] = [];
  const found = await graphBatch<{ id: string }>(http, paths, undefined, failures, statuses);
  for (const p of places) report.checked.push(p.label);
  for (const f of failures) {
    if (f.status === 401) throw new GraphError(401, 'InvalidAuthenticationToken', 'Anmeldung nötig');
    report.problems.push(`${places[Math.floor(f.index / 2)].label}: HTTP ${f.status}`);
  }
  for (let i = 0; i < places.length; i++) {
    if (!found[2 * i]) continue;
    const place = places[i];
    let sign: unknown = null;
    try {
      sign = await readContent(http, `${place.at('wegweiser.json')}:/content`);
    } catch (e) {
      if (isUnauthorized(e)) throw e;
    }
    const target = isObj(sign) && isObj(sign.einrichtung) ? sign.einrichtung : null;
    const driveId = str(target?.driveId);
    const itemId = str(target?.itemId);
    if (!driveId || !itemId) continue;
    let doc: DocRead | null = null;
    try {
      doc = await readDocAt(http, `/drives/${driveId}/items/${itemId}:/.drovanta/einrichtung.json`);
    } catch (e) {
      if (isUnauthorized(e)) throw e;
      report.problems.push(`Einrichtung hinter Wegweiser (${place.label}): ${reasonOf(e)}`);
    }
    log('info', `Wegweiser in ${place.label} ${kurz(placeId(place))} gefunden, zeigt auf ${kurz(`${driveId}/${itemId}`)}, Einrichtung ${doc ? 'gelesen' : 'nicht lesbar'}`);
    if (doc) return { doc, anchor: `${driveId}/${itemId}`, ...(place.teamId ? { teamId: place.teamId } : {}) };
  }
  for (let i = 0; i < places.length; i++) {
    if (!found[2 * i + 1]) continue;
    const place = places[i];
    let doc: DocRead | null = null;
    try {
      doc = await readDocAt(http, place.at('einrichtung.json'));
    } catch (e) {
      if (isUnauthorized(e)) throw e;
      report.problems.push(`Einrichtung in ${place.label}: ${reasonOf(e)}`);
    }
    if (!doc) continue;
    log('info', `Einrichtung in ${place.label} ${kurz(placeId(place))} gefunden`);
    if (place.teamId) return { doc, anchor: `team:${place.teamId}`, teamId: place.teamId };
    if (place.folder !== undefined && place.driveId) {
      const folder = await graphGetOrNull<{ id: string }>(http, `/drives/${place.driveId}/root:/${encodePath(place.folder)}?$select=id`);
      if (!folder) continue;
      return { doc, anchor: `${place.driveId}/${folder.id}` };
    }
    if (place.driveId) return { doc, anchor: `root:${place.driveId}` };
  }
  return null;
}

// ---------------------------------------------------------------- the search

/** Libraries of followed sites not probed yet, as places (at most 30). */
export async function followedSitesLibraries(http: GraphHttp, probedDrives: ReadonlySet<string>, report: SearchReport): Promise<Place[]> {
  const sites = await graphGetAll<{ id: string }>(http, '/me/followedSites?$select=id,webUrl', undefined, FOLLOWED_SITES);
  const places: Place[] = [];
  const seen = new Set(probedDrives);
  for (const [n, site] of sites.slice(0, FOLLOWED_SITES_READ).entries()) {
    const drives = await guarded(report, `gefolgte Seite ${n + 1}`, () => graphGetAll<{ id: string; driveType?: string }>(http, `/sites/${site.id}/drives?$select=id,driveType`));
    let a = 0;
    for (const d of drives ?? []) {
      if ((d.driveType && d.driveType !== 'documentLibrary') || seen.has(d.id)) continue;
      seen.add(d.id);
      a += 1;
      places.push(rootPlace(d.id, `Bibliothek ${a} der gefolgten Seite ${n + 1}`));
      if (places.length >= FOLLOWED_PLACES) return places;
    }
  }
  return places;
}

interface SearchHit {
  id?: string;
  name?: string;
  parentReference?: { driveId?: string; path?: string };
}

/** The Microsoft search for signposts and setup files inside ".drovanta" folders. */
export async function searchSetup(http: GraphHttp, report: SearchReport, accept: (found: FoundSetup) => boolean = () => true): Promise<FoundSetup | null> {
  const answer = await http.request({
    method: 'POST',
    path: '/search/query',
    body: {
      requests: [{
        entityTypes: ['driveItem'],
        query: { queryString: 'filename:"wegweiser.json" OR filename:"einrichtung.json"' },
        from: 0,
        size: 25,
        fields: ['id', 'name', 'parentReference'],
      }],
    },
  });
  if (answer.status < 200 || answer.status >= 300) throw failure(answer, '/search/query');
  const container = ((answer.body as { value?: { hitsContainers?: { hits?: { resource?: SearchHit }[] }[] }[] } | null)?.value?.[0]?.hitsContainers ?? [])[0];
  const hits = (container?.hits ?? [])
    .map((h) => h.resource)
    .filter((r): r is SearchHit => !!r?.id && !!r.parentReference?.driveId && /\/\.drovanta$/i.test(r.parentReference.path ?? ''));
  const signs = hits.filter((h) => (h.name ?? '').toLowerCase() === 'wegweiser.json');
  const setups = hits.filter((h) => (h.name ?? '').toLowerCase() === 'einrichtung.json');
  log('info', `Microsoft-Suche: ${signs.length} Wegweiser, ${setups.length} Einrichtungen`);
  for (const [n, s] of signs.entries()) {
    const got = await guarded(report, `Wegweiser ${n + 1} aus der Suche`, async () => {
      const sign = await readContent(http, `/drives/${s.parentReference!.driveId}/items/${s.id}/content`);
      const target = isObj(sign) && isObj(sign.einrichtung) ? sign.einrichtung : null;
      const d = str(target?.driveId);
      const i = str(target?.itemId);
      if (!d || !i) return null;
      const doc = await readDocAt(http, `/drives/${d}/items/${i}:/.drovanta/einrichtung.json`);
      return doc ? { doc, anchor: `${d}/${i}` } : null;
    });
    if (got && accept(got)) return got;
  }
  for (const [n, s] of setups.entries()) {
    const got = await guarded(report, `Einrichtung ${n + 1} aus der Suche`, async (): Promise<FoundSetup | null> => {
      const drive = s.parentReference!.driveId!;
      const path = s.parentReference!.path ?? '';
      const after = path.includes('root:') ? path.slice(path.indexOf('root:') + 5) : '';
      let folder = after;
      try {
        folder = decodeURIComponent(after);
      } catch {
        // keep it as written
      }
      folder = folder.replace(/\/\.drovanta$/i, '').replace(/^\/+/, '');
      const item = await graphGetOrNull<Obj>(http, `/drives/${drive}/items/${s.id}?$select=${ITEM_FIELDS}`);
      if (!item) return null;
      const json = await readContent(http, `/drives/${drive}/items/${s.id}/content`);
      if (!folder) return { doc: { item, json }, anchor: `root:${drive}` };
      const f = await graphGetOrNull<{ id: string }>(http, `/drives/${drive}/root:/${encodePath(folder)}?$select=id`);
      return f ? { doc: { item, json }, anchor: `${drive}/${f.id}` } : null;
    });
    if (got && accept(got)) return got;
  }
  return null;
}

/** The first place that holds the setup, in the fixed order. */
async function findSetupCandidate(http: GraphHttp, context: SetupContext, teams: readonly JoinedTeam[], report: SearchReport): Promise<FoundSetup | null> {
  const work = context.caps.account !== 'personal';
  const storage = context.projectsStorage;
  const joined = context.joinedSetup as { anchor?: string } | undefined;
  const jf = folderAnchor(joined?.anchor);
  if (jf && !(storage?.driveId === jf.drive && storage?.itemId === jf.item)) {
    report.checked.push('gemerkte Einrichtung');
    try {
      const doc = await readDocAt(http, `/drives/${jf.drive}/items/${jf.item}:/.drovanta/einrichtung.json`, false, context.known?.docEtag);
      if (doc) return { doc, anchor: `${jf.drive}/${jf.item}`, viaJoined: true };
    } catch (e) {
      if (isUnauthorized(e)) throw e;
      report.problems.push(`gemerkte Einrichtung: ${reasonOf(e)}`);
      report.joinedUnreadable = true;
    }
  }
  if (storage?.driveId && storage.itemId) {
    report.checked.push('Hauptablage');
    const doc = await guarded(report, 'Hauptablage', () => readDocAt(http, `/drives/${storage.driveId}/items/${storage.itemId}:/.drovanta/einrichtung.json`, false, context.known?.docEtag));
    if (doc) return { doc, anchor: `${storage.driveId}/${storage.itemId}` };
  }
  const known = context.teamId ? teams.find((x) => x.id === context.teamId) : undefined;
  if (known) {
    const got = await guarded(report, 'bekanntes Team', () => probePlaces(http, [teamPlace(known.id, 'Ablage des bekannten Teams')], report));
    if (got) return got;
  }
  const probedDrives = new Set<string>();
  if (known?.driveId) probedDrives.add(known.driveId);
  const got = await guarded(report, 'Teams und Bibliotheken', async () => {
    const places: Place[] = [];
    for (const [n, team] of teams.filter((x) => x !== known).slice(0, OTHER_TEAMS).entries()) {
      places.push(teamPlace(team.id, `Team-Ablage ${n + 1}`));
      if (team.driveId) probedDrives.add(team.driveId);
    }
    if (work) {
      for (const [n, url] of (context.syncedLibraries ?? []).slice(0, SYNCED_LIBRARIES).entries()) {
        const label = `synchronisierte Bibliothek ${n + 1}`;
        const lib = await guarded(report, label, () => libraryOfUrl(http, url));
        if (!lib) continue;
        if (!probedDrives.has(lib.drive.id)) {
          probedDrives.add(lib.drive.id);
          places.push(rootPlace(lib.drive.id, label));
        }
        if (lib.path) places.push(folderPlace(lib.drive.id, lib.path, `${label} (Ordner)`));
      }
    }
    return probePlaces(http, places, report);
  });
  if (got) return got;
  report.checked.push('eigener App-Ordner');
  const own = await guarded(report, 'eigener App-Ordner', () => readDocAt(http, APPROOT_SETUP, true));
  if (own) return { doc: own, anchor: 'approot' };
  if (context.searchSites && work && context.caps.sharepoint) {
    report.sitesSearched = true;
    const places = await guarded(report, 'gefolgte SharePoint-Seiten', () => followedSitesLibraries(http, probedDrives, report));
    const onSites = places?.length ? await guarded(report, 'Bibliotheken gefolgter Seiten', () => probePlaces(http, places, report)) : null;
    if (onSites) return onSites;
    report.checked.push('Microsoft-Suche');
    const searched = await guarded(report, 'Microsoft-Suche', () => searchSetup(http, report));
    if (searched) return searched;
  }
  return null;
}

/** A setup that says it moved is read at its new place; when that fails, the old one is not used. */
async function followMove(http: GraphHttp, context: SetupContext, found: FoundSetup, report: SearchReport): Promise<FoundSetup | null> {
  const json = found.doc.json as Obj | null;
  const moved = isObj(json?.movedTo) ? str((json!.movedTo as Obj).anchor) : undefined;
  if (!moved || moved === found.anchor || moved === 'approot') return found;
  const path = setupPath(moved, context.caps.account);
  let doc: DocRead | null = null;
  if (path) {
    try {
      doc = await readDocAt(http, path);
    } catch (e) {
      if (isUnauthorized(e)) throw e;
      report.problems.push(`Einrichtung verlegt, neuer Ort: ${reasonOf(e)}`);
    }
  }
  if (doc) {
    log('info', 'Einrichtung verlegt – neuer Ort gelesen');
    return { ...found, doc, anchor: moved };
  }
  log('warn', 'Einrichtung verlegt – neuer Ort nicht lesbar, alter Stand wird nicht verwendet');
  report.movedUnreadable = true;
  return null;
}

/** Finds the company setup document (pull step "setup"). */
export async function findSetup(http: GraphHttp, context: SetupContext, teams: readonly JoinedTeam[], report: SearchReport): Promise<FoundSetup | null> {
  const candidate = await findSetupCandidate(http, context, teams, report);
  const found = candidate ? await followMove(http, context, candidate, report) : null;
  if (!found) {
    if (!report.movedUnreadable) {
      const checked = report.checked.length ? report.checked.join(', ') : 'nichts';
      const counts = `(${teams.length} Teams, ${(context.syncedLibraries ?? []).length} synchronisierte Bibliotheken)`;
      log(report.problems.length ? 'warn' : 'info', `keine Einrichtung gefunden – geprüft: ${checked} ${counts}${report.problems.length ? `; nicht prüfbar: ${report.problems.join('; ')}` : ''}`);
    }
    return null;
  }
  if (report.problems.length) log('warn', `Einrichtung gefunden; nicht prüfbar waren: ${report.problems.join('; ')}`);
  const f = folderAnchor(found.anchor);
  if (context.checkSign && f) {
    found.signProbed = true;
    try {
      const got = await graphBatch<{ id: string }>(http, [`/drives/${f.drive}/root:/.drovanta/wegweiser.json?$select=id`, `/drives/${f.drive}/root:/.drovanta/einrichtung.json?$select=id`]);
      found.signMissing = !got[0] && !got[1];
    } catch (e) {
      if (isUnauthorized(e)) throw e;
      found.signMissing = false;
    }
  }
  return found;
}

// ---------------------------------------------------------------- next to the setup

/** The ids of everyone who joined the setup: the names of the join marks, decoded. */
export async function readJoinMarks(http: GraphHttp, anchor: string): Promise<{ ids: string[]; anchor: string }> {
  const f = folderAnchor(anchor);
  if (!f) return { ids: [], anchor };
  const path = `/drives/${f.drive}/items/${f.item}:/.drovanta/${JOINED_DIR}:/children?$select=name&$top=999`;
  let names: { name?: string }[];
  try {
    names = await graphGetAll<{ name?: string }>(http, path);
  } catch (e) {
    if (e instanceof GraphError && e.status === 404) return { ids: [], anchor };
    throw e;
  }
  const ids: string[] = [];
  for (const { name } of names) {
    if (!name || !/\.json$/i.test(name)) continue;
    const bare = name.slice(0, -5);
    try {
      ids.push(decodeURIComponent(bare));
    } catch {
      ids.push(bare);
    }
  }
  return { ids, anchor };
}

export interface RosterMember {
  aad: string;
  name: string;
  email: string;
  role: 'owner' | 'member';
}

export interface Roster {
  format: 1;
  source: 'team' | 'colleagues';
  teamId?: string;
  at: string;
  members: RosterMember[];
}

/** A roster document checked against its form; anything else is no roster. */
export function rosterOf(json: unknown): Roster | null {
  if (!isObj(json) || json.format !== 1 || (json.source !== 'team' && json.source !== 'colleagues') || !Array.isArray(json.members)) return null;
  if (json.source === 'team' && typeof json.teamId !== 'string') return null;
  const members = (json.members as unknown[])
    .filter((m): m is Obj => isObj(m) && typeof m.aad === 'string' && typeof m.email === 'string')
    .map((m) => ({ aad: m.aad as string, name: str(m.name) ?? '', email: m.email as string, role: m.role === 'owner' ? 'owner' as const : 'member' as const }));
  return { format: 1, source: json.source, ...(json.source === 'team' ? { teamId: json.teamId as string } : {}), at: str(json.at) ?? '', members };
}

/** The roster next to the setup: none, unchanged by its eTag, or read. */
export async function readRoster(http: GraphHttp, anchor: string, etag?: string): Promise<{ roster: null } | { etag: string } | { etag: string; roster: Roster | null }> {
  const f = folderAnchor(anchor);
  if (!f) return { roster: null };
  const item = await graphGetOrNull<{ id: string; eTag?: string; parentReference?: { driveId?: string } }>(
    http,
    `/drives/${f.drive}/items/${f.item}:/.drovanta/mitarbeiter.json?$select=id,eTag,parentReference`,
  );
  if (!item) return { roster: null };
  const tag = item.eTag ?? '';
  if (etag && tag === etag) return { etag: tag };
  const json = await readContent(http, `/drives/${item.parentReference?.driveId ?? f.drive}/items/${item.id}/content`);
  return { etag: tag, roster: rosterOf(json) };
}

export interface RivalSetup {
  anchor: string;
  company?: string;
  by?: string;
  at?: string;
}

/**
 * A second setup in the same organisation, shown to the steward: one that exists, did not move,
 * has another origin time than the one found, was not made by me while the found one was not,
 * and whose maker has not joined the found one.
 */
export async function findRivalSetup(
  http: GraphHttp,
  context: SetupContext,
  teams: readonly JoinedTeam[],
  found: FoundSetup,
  searchAllowed: boolean,
  me: { email?: string; joined?: readonly string[] },
): Promise<RivalSetup | null> {
  const reference = originOf(found.doc);
  const myAddress = (me.email ?? '').toLowerCase();
  const foundMine = !!myAddress && (reference.email ?? '').toLowerCase() === myAddress;
  const joined = new Set(me.joined ?? []);
  const rivalOf = (anchor: string, json: unknown): RivalSetup | null => {
    if (!isObj(json) || json.movedTo) return null;
    const setup = isObj(json.setup) ? json.setup : {};
    const origin = isObj(setup.origin) ? setup.origin : {};
    const at = str(origin.at);
    if (!at || at === reference.at) return null;
    if (!foundMine && myAddress && (str(origin.email) ?? '').toLowerCase() === myAddress) return null;
    const aad = str(origin.aad);
    if (aad && joined.has(aad)) return null;
    const company = isObj(json.company) ? str(json.company.name) : undefined;
    return { anchor, company, by: str(origin.name), at };
  };
  const places: Place[] = [];
  const coveredDrives = new Set<string>();
  for (const [n, team] of teams.slice(0, OTHER_TEAMS).entries()) {
    places.push(teamPlace(team.id, `Team-Ablage ${n + 1}`));
    if (team.driveId) coveredDrives.add(team.driveId);
  }
  if (context.caps.account !== 'personal') {
    for (const [n, url] of (context.syncedLibraries ?? []).slice(0, SYNCED_LIBRARIES).entries()) {
      const lib = await libraryOfUrl(http, url).catch((e) => {
        if (isUnauthorized(e)) throw e;
        return null;
      });
      if (!lib || coveredDrives.has(lib.drive.id)) continue;
      coveredDrives.add(lib.drive.id);
      places.push(rootPlace(lib.drive.id, `synchronisierte Bibliothek ${n + 1}`));
    }
  }
  const seen = new Set<string>([found.anchor]);
  if (places.length) {
    const probed = await graphBatch<{ id: string }>(http, places.flatMap((p) => [`${p.at('wegweiser.json')}?$select=id`, `${p.at('einrichtung.json')}?$select=id`]));
    for (let i = 0; i < places.length; i++) {
      const place = places[i];
      const reads: { anchor: string; path: string }[] = [];
      if (probed[2 * i]) {
        const sign = await readContent(http, `${place.at('wegweiser.json')}:/content`).catch((e) => {
          if (isUnauthorized(e)) throw e;
          return null;
        });
        const target = isObj(sign) && isObj(sign.einrichtung) ? sign.einrichtung : null;
        const d = str(target?.driveId);
        const it = str(target?.itemId);
        if (d && it) reads.push({ anchor: `${d}/${it}`, path: `/drives/${d}/items/${it}:/.drovanta/einrichtung.json` });
      }
      if (probed[2 * i + 1]) reads.push({ anchor: place.teamId ? `team:${place.teamId}` : `root:${place.driveId}`, path: place.at('einrichtung.json') });
      for (const r of reads) {
        if (seen.has(r.anchor)) continue;
        seen.add(r.anchor);
        const doc = await readDocAt(http, r.path).catch((e) => {
          if (isUnauthorized(e)) throw e;
          return null;
        });
        // The found setup seen from another address (a team's library root) is no rival.
        if (doc && found.doc.item.id && doc.item.id === found.doc.item.id) continue;
        const rival = doc && rivalOf(r.anchor, doc.json);
        if (rival) {
          log('info', `zweite Einrichtung gefunden (${place.label})`);
          return rival;
        }
      }
    }
  }
  if (!searchAllowed) return null;
  let rival: RivalSetup | null = null;
  await searchSetup(http, newReport(), (hit) => {
    if (seen.has(hit.anchor) || hit.doc.item.id === found.doc.item.id) return false;
    seen.add(hit.anchor);
    rival = rivalOf(hit.anchor, hit.doc.json);
    return !!rival;
  });
  if (rival) log('info', 'zweite Einrichtung gefunden (Microsoft-Suche)');
  return rival;
}

/** The proposals next to the setup in the projects storage: [] when there are none, nothing when unreadable. */
export async function pullProposals(http: GraphHttp, storage: { driveId?: string; itemId?: string } | undefined): Promise<(Obj & { itemId: string })[] | undefined> {
  if (!storage?.driveId || !storage.itemId) return undefined;
  try {
    const json = await readContent(http, `/drives/${storage.driveId}/items/${storage.itemId}:/.drovanta/vorschlaege.json:/content`);
    if (json === null) return [];
    if (!isObj(json) || json.format !== 1 || !isObj(json.proposals)) return undefined;
    return Object.entries(json.proposals).filter(([, p]) => isObj(p)).map(([itemId, p]) => ({ ...(p as Obj), itemId }));
  } catch (e) {
    if (isUnauthorized(e)) throw e;
    return undefined;
  }
}

// ---------------------------------------------------------------- the roster the steward writes

type PersonRef = { id?: string; email?: string };
const refOf = (v: unknown): PersonRef | undefined => (isObj(v) ? { id: str(v.id), email: str(v.email) } : undefined);

/** Whether I keep this setup: its steward, else, without a steward, the one who set it up. */
function isMySetup(state: AppState): boolean {
  const me = state.people.find((p) => p.id === state.me) ?? { id: state.me };
  const steward = refOf(state.setup?.steward);
  if (steward) return samePerson(me, steward);
  const origin = refOf(state.setup?.origin);
  return !!origin && samePerson(me, origin);
}

/** The people of the setup: once anyone's team roles are known, people in no team are left out. */
function setupPeople(state: AppState): Person[] {
  const rolesKnown = state.people.some((p) => (p.msRoles ?? []).some((r) => r === 'team-owner' || r === 'team-member' || r === 'global-admin'));
  if (!rolesKnown) return state.people;
  const rolesRead = !!state.graph?.teamRolesAt;
  return state.people.filter((p) => {
    if (p.id === state.me) return true;
    if (p.msRoles === undefined) return !rolesRead;
    return isTeamOwner(p) || isTeamMember(p);
  });
}

interface TeamMemberRead {
  userId?: string;
  displayName?: string;
  email?: string;
  roles?: string[];
}

const sameRoster = (a: Roster, b: unknown): boolean => {
  if (!isObj(b)) return false;
  const members = (list: unknown) => JSON.stringify((Array.isArray(list) ? list : []).map((m) => (isObj(m) ? [m.aad ?? '', String(m.email ?? '').toLowerCase(), m.role ?? ''] : [])));
  return a.source === b.source && (a.teamId ?? '') === (b.teamId ?? '') && members(a.members) === members(b.members);
};

/** What the steward's app should write into the setup after a pull: the picked team and the roster; null when nothing. */
export function rosterUpdate(state: AppState, snapshot: Snapshot, accountKind: string | undefined): { teamId?: string; teamName?: string; roster?: Roster } | null {
  const setup = state.setup;
  if (accountKind === 'personal' || !setup?.origin || !state.graph?.docs?.setup || !folderAnchor(snapshot.setupAnchor as string | undefined) || !isMySetup(state)) return null;
  const out: { teamId?: string; teamName?: string; roster?: Roster } = {};
  const team = snapshot.team;
  if (team && !setup.teamId && setup.teamSource !== 'none') {
    out.teamId = team.id;
    if (team.displayName) out.teamName = team.displayName;
  }
  const teamId = setup.teamId ?? out.teamId;
  let roster: Roster | undefined;
  const members = snapshot.members as TeamMemberRead[] | undefined;
  if (teamId && team && teamId === team.id && Array.isArray(members)) {
    roster = {
      format: 1,
      source: 'team',
      teamId,
      at: snapshot.at,
      members: members
        .filter((m) => m.userId)
        .map((m) => ({ aad: m.userId!, name: m.displayName || m.email || '', email: (m.email ?? '').toLowerCase(), role: (m.roles ?? []).includes('owner') ? 'owner' as const : 'member' as const }))
        .sort((a, b) => (a.aad < b.aad ? -1 : a.aad > b.aad ? 1 : 0)),
    };
  } else if (!teamId) {
    roster = {
      format: 1,
      source: 'colleagues',
      at: snapshot.at,
      members: setupPeople(state)
        .filter((p) => p.email)
        .map((p) => ({ aad: p.graph?.id ?? '', name: p.name, email: p.email.toLowerCase(), role: 'member' as const }))
        .sort((a, b) => (a.email < b.email ? -1 : a.email > b.email ? 1 : 0)),
    };
  }
  if (roster && roster.members.length && !sameRoster(roster, state.graph?.roster)) out.roster = roster;
  return Object.keys(out).length ? out : null;
}

// ---------------------------------------------------------------- the pull's steps

const originOf = (doc: DocRead | undefined): { at?: string; email?: string } => {
  const setup = isObj(doc?.json) ? (doc!.json as Obj).setup : undefined;
  const origin = isObj(setup) ? setup.origin : undefined;
  return isObj(origin) ? { at: str(origin.at), email: str(origin.email) } : {};
};

/** Step "setup": finds the setup, drops an own older one in place of an unreadable joined one, and reads the join marks. */
async function setupStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<FoundSetup | null> {
  const report = newReport();
  const joined = (snapshot.joinedSetup ?? context.joinedSetup) as { originAt?: string } | undefined;
  let found = await findSetup(http, { ...(context as SetupContext), joinedSetup: joined }, snapshot.joinedTeams ?? [], report);
  const me = String(snapshot.me.mail ?? snapshot.me.userPrincipalName ?? '').toLowerCase();
  if (found && report.joinedUnreadable && joined?.originAt) {
    const origin = originOf(found.doc);
    if (origin.at !== joined.originAt && (origin.email ?? '').toLowerCase() === me && me) {
      log('warn', 'gemerkte Einrichtung nicht lesbar – eine frühere eigene wird nicht stattdessen genommen');
      found = null;
    }
  }
  if (report.sitesSearched) snapshot.sitesSearched = true;
  if (!found) {
    const storage = context.projectsStorage;
    if (!report.joinedUnreadable && !report.movedUnreadable && storage?.driveId && storage.itemId) {
      const folder = await graphGetOrNull(http, `/drives/${storage.driveId}/items/${storage.itemId}?$select=id`).catch((e) => {
        if (isUnauthorized(e)) throw e;
        return undefined;
      });
      if (folder !== undefined) snapshot.setupLost = folder ? 'file' : 'folder';
    }
    return null;
  }
  snapshot.docs.setup = found.doc;
  snapshot.setupAnchor = found.anchor;
  if (found.viaJoined) snapshot.setupViaJoined = true;
  if (found.signProbed) snapshot.signProbed = true;
  if (found.signMissing) snapshot.signMissing = true;
  if (folderAnchor(found.anchor)) {
    try {
      snapshot.joined = (await readJoinMarks(http, found.anchor)).ids;
    } catch (e) {
      if (isUnauthorized(e)) throw e;
      log('warn', `Beitrittsmarken nicht lesbar: ${reasonOf(e)}`);
    }
  }
  return found;
}

/** Step "setupRoster": the roster next to a setup in a folder, for a work account. */
async function rosterStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<unknown> {
  const anchor = snapshot.setupAnchor as string | undefined;
  if (!anchor || !folderAnchor(anchor)) return null;
  const read = await readRoster(http, anchor, context.rosterEtag as string | undefined);
  snapshot.roster = read;
  return read;
}

/** Step "setupRival": a second setup in the organisation, for the steward. */
async function rivalStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<unknown> {
  const doc = snapshot.docs.setup as DocRead | undefined;
  const anchor = snapshot.setupAnchor as string | undefined;
  if (!doc || !anchor) return null;
  const searchAllowed = !!context.searchSites && !!context.caps.sharepoint;
  const rival = await findRivalSetup(http, context as SetupContext, snapshot.joinedTeams ?? [], { doc, anchor }, searchAllowed, {
    email: String(snapshot.me.mail ?? snapshot.me.userPrincipalName ?? ''),
    joined: snapshot.joined as string[] | undefined,
  });
  if (rival) snapshot.rivalSetup = rival;
  return rival;
}

/** Step "setupProposals": the proposals of colleagues next to the setup. */
async function proposalsStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<unknown> {
  const proposals = await pullProposals(http, context.projectsStorage);
  if (proposals) snapshot.proposals = proposals;
  return proposals ?? null;
}

/** Installs the setup's readers into the pull (again is harmless); answers a disposer. */
export function registerSetupReaders(): () => void {
  const off = [
    registerPullReader('setup', setupStep),
    registerPullReader('setupRoster', rosterStep),
    registerPullReader('setupRival', rivalStep),
    registerPullReader('setupProposals', proposalsStep),
  ];
  return () => off.forEach((f) => f());
}
