// Writes of the JSON documents that the installations of a company share. Nobody holds a lock:
// each write reads the document with its entity tag, merges the own change into what it read and
// writes with If-Match (a new file with conflictBehavior "fail"), starting again when someone else
// was faster, at most 4 rounds. A document of a newer program version is never overwritten.
import type { AppState, GraphRef, Project } from '../state/core/records';
import { checkFormat, appVersion, docFileName } from './docFormat';
import { CLASH, merge3, overlay } from './docMerge';
import { APP_FOLDER } from './docs';
import { appLog, kurz, t } from './outside';
import type { PushContext } from './push';
import type { StateChange, SyncOp } from './queueTypes';
import { dateiOrt, etagKurz, etagWechsel, schluessel } from './teamlog';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => !!v && typeof v === 'object' && !Array.isArray(v);

export const SHARED_TRIES = 4;
const APP_PREFIX = '/me/drive/special/approot:/';
const appFallbackPrefix = () => `/me/drive/root:/${APP_FOLDER.split('/').map(encodeURIComponent).join('/')}/`;

export interface SharedWriteOptions {
  /** Turns the merged document into the form that is written. */
  finish?: (doc: Obj) => Obj;
  /** Turns a read document into the form that is merged. */
  normalize?: (doc: Obj) => Obj;
  /** The document's name in notices. */
  label?: string;
  /** A state change that forgets the known eTag (runs when a newer document refuses the write). */
  reread?: StateChange;
  /** Keys whose value is the larger of the two texts. */
  latest?: readonly string[];
  /** On clashing keys the remote value is kept and the own values are handed here. */
  keepRemote?: (own: Obj) => void;
  /** "local": on clashing keys the own value wins. */
  clash?: 'local';
}

export interface SharedWrite {
  /** The written (or read) document's Graph reference. */
  ref: GraphRef;
  /** The document as it now stands in Microsoft 365. */
  doc: Obj;
  merged: boolean;
  /** Keys that clashed and were settled by `keepRemote` or `clash`. */
  clashed: string[];
  /** Who last wrote the document that was read (the winner of a clash). */
  writer?: Head['lastModifiedBy'];
}

interface Head {
  id?: string;
  eTag?: string;
  webUrl?: string;
  lastModifiedBy?: { user?: { id?: string; displayName?: string; email?: string } } | null;
  parentReference?: { driveId?: string };
}

/** The label of a document in notices. */
export function docLabel(fileName: string, name = ''): string {
  switch (fileName) {
    case 'projekt.json':
      return t('stand.file.project', { name });
    case 'einrichtung.json':
      return t('stand.file.setup');
    case 'einstellungen.json':
      return t('stand.file.personal');
    case 'zeiten.json':
      return t('stand.file.time');
    case 'termine.json':
    case 'mails.json':
    case 'index.json':
      return t('stand.file.links', { name });
    case 'wegweiser.json':
      return t('stand.file.sign');
    case 'ansichten.json':
    case 'chat.json':
      return t('stand.file.views');
    default:
      return t('stand.file.other', { name: fileName });
  }
}

/** A notice of the state's `graph.notices`: it replaces one of the same kind. */
export function putNotice(draft: AppState, kind: string, change: (earlier: Obj | undefined) => Obj | null): void {
  const graph = (draft.graph ??= {});
  const notices = (Array.isArray(graph.notices) ? graph.notices : []) as Obj[];
  const earlier = notices.find((n) => n.kind === kind);
  const next = change(earlier);
  const rest = notices.filter((n) => n !== earlier);
  graph.notices = next ? [...rest, { id: `${kind}-${Date.now().toString(36)}`, at: new Date().toISOString(), kind, ...next }] : rest;
  if (!(graph.notices as Obj[]).length) delete graph.notices;
}

const fileOf = (path: string) => docFileName(path) ?? decodeURIComponent(path.slice(path.lastIndexOf('/') + 1));

/** One line of the file log: the document, its place, and how many rounds it took. */
function fileLog(level: 'info' | 'warn', path: string, round: number, text: string): void {
  appLog(level, 'datei', `${fileOf(path)} ${dateiOrt(path)}: ${text}${round > 1 ? `; ${round} Versuche (zwischendurch geändert, 409/412)` : ''}`);
}

function refOf(item: Head | null | undefined, merged: boolean, answerEtag?: string): GraphRef {
  const extra: Obj = {};
  if (item?.parentReference?.driveId) extra.driveId = item.parentReference.driveId;
  if (merged) extra.merged = '1';
  const ref: GraphRef = { id: String(item?.id ?? '') };
  const etag = item?.eTag ?? answerEtag;
  if (etag) ref.etag = etag;
  if (item?.webUrl) ref.webUrl = item.webUrl;
  if (Object.keys(extra).length) ref.extra = extra;
  return ref;
}

const parse = (body: unknown): Obj => {
  if (isObject(body)) return body;
  if (typeof body !== 'string') return {};
  try {
    const v = JSON.parse(body) as unknown;
    return isObject(v) ? v : {};
  } catch {
    return {};
  }
};

const without = (doc: Obj): Obj => Object.fromEntries(Object.entries(doc).filter(([, v]) => v !== undefined));
const larger = (a: unknown, b: unknown) => (String(b ?? '') > String(a ?? '') ? b : a);

/** Refuses the write of a newer document: log, result, the "newer" notice and the re-read. */
export function refuseNewer(ctx: PushContext, path: string, remote: Obj, head: Head, label: string, reread?: StateChange): never {
  const writer = head.lastModifiedBy?.user;
  const format = remote.format;
  const minApp = typeof remote.minApp === 'string' && remote.minApp ? remote.minApp : undefined;
  fileLog('warn', path, 1, `nicht geschrieben: stammt von einer neueren App-Fassung (Format ${String(format)}${minApp ? `, minApp ${minApp}` : ', neuere Bauart'}, zuletzt von ${kurz(writer?.id ?? writer?.email)}), diese ist ${appVersion() || 'Entwicklung'}`);
  const name = writer?.displayName || writer?.email || '';
  return ctx.stop({
    status: 'failed',
    text: name ? t('stand.newer', { name, items: label }) : t('stand.newerUnknown', { items: label }),
    apply: (draft) => {
      putNotice(draft, 'newer', (earlier) => {
        const items = ((earlier?.items as string[] | undefined) ?? []).filter((x) => x !== label);
        const by = name || (earlier?.by as string | undefined);
        return { items: [...items, label], ...(by ? { by } : {}) };
      });
      reread?.(draft);
    },
  });
}

/**
 * Writes `own` to `path` merged with what is stored there. A whole-document entry (no `fields`)
 * only adds what a changed remote lacks; a field entry merges its keys one by one.
 */
export async function writeSharedDoc(ctx: PushContext, path: string, own: Obj, entry: Pick<SyncOp, 'fields' | 'base'>, knownEtag: string | undefined, options: SharedWriteOptions = {}): Promise<SharedWrite> {
  const finish = options.finish ?? ((d: Obj) => d);
  const normalize = options.normalize ?? ((d: Obj) => d);
  const fileName = fileOf(path);
  const label = options.label ?? docLabel(fileName);
  let at = path;
  const app = path.startsWith(APP_PREFIX);
  const fallback = () => {
    if (!app || at !== path) return false;
    at = appFallbackPrefix() + path.slice(APP_PREFIX.length);
    appLog('warn', 'datei', `App-Ordner lehnt ab (HTTP 400), nehme ${APP_FOLDER}`);
    return true;
  };
  const body = (doc: Obj) => JSON.stringify(finish(without(doc)), null, 2);
  for (let round = 1; round <= SHARED_TRIES; round++) {
    const head = await ctx.call({ method: 'GET', path: `${at}?$select=id,eTag,lastModifiedBy` }, app ? [404, 400] : [404]);
    if (head.status === 400) {
      if (!fallback()) return ctx.stop({ status: 'failed', text: t('sync.noPermission', { text: 'HTTP 400' }) });
      round--;
      continue;
    }
    if (head.status === 404) {
      const put = await ctx.call(
        { method: 'PUT', path: `${at}:/content?@microsoft.graph.conflictBehavior=fail`, bodyText: body(own), contentType: 'application/json' },
        app ? [409, 412, 400] : [409, 412],
      );
      if (put.status === 400) {
        fallback();
        continue;
      }
      if (put.status === 409 || put.status === 412) continue;
      const item = put.body as Head;
      fileLog('info', at, round, `angelegt (gab es noch nicht), ETag ${etagKurz(item?.eTag)}${knownEtag ? `, gemerkt war ${etagKurz(knownEtag)} (Datei inzwischen gelöscht?)` : ''}; Schlüssel ${schluessel(Object.keys(without(own)))}`);
      return { ref: refOf(item, false), doc: finish(without(own)), merged: false, clashed: [] };
    }
    const item = head.body as Head;
    const content = await ctx.call({ method: 'GET', path: `${at}:/content`, responseType: 'text' });
    const stored = parse(content.body);
    const check = checkFormat(stored, fileName);
    if (check) refuseNewer(ctx, at, stored, item, label, options.reread);
    const remote = normalize(stored);
    const changedRemote = item.eTag !== knownEtag;

    let next: Obj;
    let note: string;
    const clashed: string[] = [];
    const remembered: Obj = {};
    const localWins: string[] = [];
    if (!entry.fields) {
      if (changedRemote) {
        const missing = Object.keys(own).filter((k) => own[k] !== undefined && own[k] !== null && !(k in remote));
        if (!missing.length) {
          fileLog('info', at, round, `nicht geschrieben: schon vorhanden (ETag ${etagWechsel(knownEtag, item.eTag)}), nichts zu ergänzen – übernommen beim nächsten Lesen`);
          return { ref: refOf(item, true), doc: remote, merged: true, clashed };
        }
        next = { ...remote };
        for (const k of missing) next[k] = own[k];
        note = `ergänzt: fremde Fassung behalten (gemerkt ${etagKurz(knownEtag)}, Datei ${etagKurz(item.eTag)} → {neu}), nur fehlende Schlüssel ${schluessel(missing)}`;
      } else {
        next = { ...remote, ...without(own) };
        note = 'geschrieben ETag {wechsel} (ganze eigene Fassung über die gelesene)';
      }
    } else {
      const merged: Obj = {};
      const base = entry.base ?? {};
      for (const key of Object.keys(entry.fields)) {
        const mine = own[key];
        let value: unknown;
        if (options.latest?.includes(key)) value = larger(mine, remote[key]);
        else if (!(key in remote)) value = mine;
        else value = changedRemote ? merge3(base[key], mine, remote[key]) : overlay(base[key], mine, remote[key]);
        if (value === CLASH) {
          clashed.push(key);
          if (options.keepRemote) {
            value = remote[key];
            remembered[key] = mine;
          } else if (options.clash === 'local') {
            value = mine;
            localWins.push(key);
          } else {
            fileLog('warn', at, round, `nicht geschrieben: Konflikt, dieselben Einträge gleichzeitig geändert in ${schluessel(clashed)} (gemerkt ${etagKurz(knownEtag)}, Datei ${etagKurz(item.eTag)})`);
            return ctx.stop({ status: 'conflict', text: t('sync.changedAtTheSameTime', { join: clashed.join(', ') }) });
          }
        }
        merged[key] = value;
      }
      next = { ...remote };
      for (const [k, v] of Object.entries(merged)) {
        if (v === undefined) delete next[k];
        else next[k] = v;
      }
      note = `geschrieben ETag {wechsel}; Schlüssel ${schluessel(Object.keys(merged))}; ${changedRemote ? `fremde Änderung seit eigenem Lesen (gemerkt ${etagKurz(knownEtag)}) – je Eintrag zusammengeführt, neu lesen` : 'seit eigenem Lesen unverändert'}${localWins.length ? `; Widerspruch, eigene Fassung gewinnt: ${schluessel(localWins)}` : ''}`;
    }
    const put = await ctx.call(
      { method: 'PUT', path: `${at}:/content`, bodyText: body(next), contentType: 'application/json', headers: { 'if-match': item.eTag ?? '*' } },
      [412],
    );
    if (put.status === 412) continue;
    const written = put.body as Head;
    if (Object.keys(remembered).length) options.keepRemote?.(remembered);
    const merged = changedRemote;
    fileLog('info', at, round, note.replace('{neu}', etagKurz(written?.eTag)).replace('{wechsel}', etagWechsel(item.eTag, written?.eTag)));
    return { ref: refOf(written, merged), doc: finish(without(next)), merged, clashed, writer: item.lastModifiedBy };
  }
  fileLog('warn', at, SHARED_TRIES, `nicht geschrieben: ändert sich gerade (${SHARED_TRIES}× 409/412) – später erneut`);
  return ctx.stop({ status: 'retry', text: t('sync.fileIsChangingRightNow') });
}

/** The address of a document in a project folder's ".drovanta" sub-folder. */
export const projectDocPath = (project: Pick<Project, 'graph'>, name: string): string | undefined => {
  const extra = project.graph?.extra ?? {};
  if (typeof extra.driveId !== 'string' || typeof extra.folderId !== 'string') return undefined;
  return `/drives/${extra.driveId}/items/${extra.folderId}:/.drovanta/${name}`;
};
