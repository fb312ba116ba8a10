// The main-storage picker: the libraries of the user's teams and the own OneDrive, a folder chosen
// in Explorer, or a pasted link; then the confirm page with the depth of the project folders, and
// for the owner a found setup to join.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Building2, Cloud, FolderOpen, Link2 } from 'lucide-react';
import { Button, Segmented } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { appLog } from '../../shell/applog';
import { t } from '../../shell/lang';
import { getState, mutate } from '../../state/core/store';
import type { AppState, StorageLocation } from '../../state/core/records';
import { oneDriveStorage, sameUrl } from '../../state/domain/files/storage';
import { storageLabel } from '../../state/domain/files/storagePlaces';
import { detectDepth, folderLevels, setMainStorage, setProjectDepth, storageChoices, type StorageFolder } from '../../state/domain/projects/projectBases';
import { getPlatform } from '../../state/platform/platform';
import { chooseMainStorage, noteJoinedSetup, stopWaiting } from '../../state/domain/setup/einrichtung';
import { mainStorage } from '../../state/domain/setup/setup';
import { setupGraph, syncRound } from '../graphLink';
import { LockedNotice, mayChange } from './common';
import { syncRootsOf } from './DeviceSection';
import { childOf, cloudFolderTree, cloudParent, folderOwner, localFolderTree, networkParent, networkPath, resolveInM365, storageOfLocalPath, type LocalDirEntry, type Located } from './folderResolve';

export type PickerMode = 'owner' | 'join' | 'personal';

export interface StoragePickerProps {
  s: AppState;
  mode?: PickerMode;
  done?: (how: 'chosen' | 'joined') => void;
  picked?: (location: StorageLocation, depth: number) => void;
}

/** The storage's display path: its crumbs joined with " › ", else its label. */
export function storageText(storage: StorageLocation): string {
  return storage.crumbs?.length ? storage.crumbs.join(' › ') : storageLabel(storage);
}

/** The sharing endpoint's id of a link: "u!" and the unpadded base64url of its UTF-8 bytes. */
export function shareId(link: string): string {
  const bytes = new TextEncoder().encode(link.trim());
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return `u!${btoa(binary).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_')}`;
}

/** Only SharePoint and OneDrive addresses can be resolved. */
export function isCloudLink(text: string): boolean {
  try {
    const url = new URL(text.trim());
    if (url.protocol !== 'https:') return false;
    const host = url.hostname.toLowerCase();
    return host.endsWith('.sharepoint.com') || host === 'onedrive.live.com' || host === '1drv.ms';
  } catch {
    return false;
  }
}

interface DriveItem {
  id?: string;
  name?: string;
  webUrl?: string;
  folder?: unknown;
  file?: unknown;
  parentReference?: { driveId?: string; driveType?: string; path?: string };
}

export type LinkResult = { storage: StorageLocation } | { problem: string };

/** Resolves a pasted link to a folder through the sharing endpoint. */
export async function resolveLink(link: string, request: (req: { method: 'GET'; path: string }) => Promise<{ status: number; body: unknown }>): Promise<LinkResult> {
  if (!isCloudLink(link)) return { problem: t('einr.pick.linkHint') };
  let answer;
  try {
    answer = await request({ method: 'GET', path: `/shares/${shareId(link)}/driveItem?$select=id,name,webUrl,folder,file,parentReference` });
  } catch (e) {
    return { problem: t('einr.pick.failed', { error: e instanceof Error ? e.message : String(e) }) };
  }
  if (answer.status === 401 || answer.status === 403) return { problem: t('einr.pick.failed', { error: `HTTP ${answer.status}` }) };
  if (answer.status < 200 || answer.status >= 300) return { problem: t('einr.pick.failed', { error: `Microsoft 365: ${answer.status}` }) };
  const item = (answer.body ?? {}) as DriveItem;
  if (item.file || !item.folder) return { problem: t('einr.pick.failed', { error: item.name ?? '' }) };
  const personal = item.parentReference?.driveType === 'personal' || /-my\.sharepoint\.com/i.test(item.webUrl ?? '');
  const web = new URL(item.webUrl ?? link);
  const parts = decodeURIComponent(web.pathname).split('/').filter(Boolean);
  const siteAt = parts.indexOf('sites') >= 0 ? parts.indexOf('sites') + 1 : parts.indexOf('personal') >= 0 ? parts.indexOf('personal') + 1 : -1;
  const site = siteAt > 0 ? parts[siteAt] : web.hostname;
  const library = siteAt > 0 ? parts[siteAt + 1] ?? '' : '';
  const path = siteAt > 0 ? parts.slice(siteAt + 2).join('/') : '';
  const url = `${web.origin}/${parts.slice(0, siteAt + 2).map(encodeURIComponent).join('/')}`;
  const storage: StorageLocation & { driveId?: string } = {
    kind: personal ? 'onedrive' : 'sharepoint',
    site,
    library,
    path,
    url,
    ...(item.id ? { itemId: item.id } : {}),
    ...(item.parentReference?.driveId ? { driveId: item.parentReference.driveId } : {}),
    crumbs: [site, library, ...path.split('/').filter(Boolean)],
  };
  return { storage };
}

type Found = { company: string; by?: string; at?: string; originAt?: string };

async function setupAt(storage: StorageLocation): Promise<Found | null> {
  const graph = setupGraph();
  const driveId = (storage as { driveId?: string }).driveId;
  if (!graph || !driveId || !storage.itemId) return null;
  try {
    const answer = await graph.transport.request({ method: 'GET', path: `/drives/${driveId}/items/${storage.itemId}:/.drovanta/einrichtung.json:/content` });
    if (answer.status === 404 || answer.status < 200 || answer.status >= 300) return null;
    const doc = (typeof answer.body === 'string' ? JSON.parse(answer.body) : answer.body) as { company?: { name?: string }; setup?: { origin?: { name?: string; at?: string } } };
    return { company: doc?.company?.name ?? '', by: doc?.setup?.origin?.name, at: doc?.setup?.origin?.at, originAt: doc?.setup?.origin?.at };
  } catch {
    // Unreadable content counts as the setup of an unnamed company; a failed read as none.
    return null;
  }
}

/** The label of a project depth: right here, or so many levels deeper. */
export function depthLabel(depth: number): string {
  return depth ? t('einr.depth.deeper', { count: depth }) : t('einr.depth.here');
}

/** Is the picked folder the current main storage (same item, else same address and path)? */
export function isCurrentStorage(current: Located | undefined, picked: Located): boolean {
  if (!current) return false;
  if (current.itemId && picked.itemId) return current.itemId === picked.itemId;
  return sameUrl(current.url, picked.url) && (current.path ?? '') === (picked.path ?? '');
}

const failedText = (e: unknown) => {
  const error = e instanceof Error ? e.message : String(e);
  appLog('warn', 'hauptablage', error);
  return t('einr.pick.failed', { error });
};

/** The depth choice of the confirm page over the folder tree read below the picked folder. */
function DepthChoice({ tree, depth, suggested, onChange }: { tree: StorageFolder[] | null; depth: number; suggested: number | null; onChange: (d: number) => void }) {
  const levels = useMemo(() => (tree ? folderLevels(tree, depth) : null), [tree, depth]);
  return (
    <div className="su-way" data-setup-part="depth">
      <h3 className="su-sub">{t('einr.depth.title')}</h3>
      <Segmented value={depth} label={t('einr.depth.title')} options={[0, 1, 2, 3].map((d) => ({ value: d, label: depthLabel(d) }))} onChange={onChange} />
      {suggested !== null && <p className="su-hint">{t('einr.depth.suggested', { label: depthLabel(suggested) })}</p>}
      {levels && (
        <>
          <p className="su-hint" data-depth-counts="">{t('einr.depth.counts', { groups: levels.groups.length, projects: levels.projects.length })}</p>
          {levels.projects.length > 0 && (
            <>
              <p className="su-hint">{t('einr.depth.preview')}</p>
              <ul className="su-list">
                {levels.projects.slice(0, 5).map((p) => (
                  <li key={p.node.id} className="su-path">{p.path.join(' › ')}</li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
    </div>
  );
}

export function StoragePicker({ s, mode = 'owner', done, picked }: StoragePickerProps) {
  const [chosen, setChosen] = useState<Located | null>(null);
  const [found, setFound] = useState<Found | null>(null);
  const [link, setLink] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [linkFirst, setLinkFirst] = useState(false);
  const [busy, setBusy] = useState(false);
  const [tree, setTree] = useState<StorageFolder[] | null>(null);
  const [depth, setDepth] = useState(0);
  const [suggested, setSuggested] = useState<number | null>(null);
  const linkInput = useRef<HTMLInputElement | null>(null);
  const locked = mode !== 'personal' && !mayChange(s) && mode !== 'join';
  const graph = setupGraph();
  const current = s.setup?.projectsStorage as Located | undefined;
  const platform = getPlatform();
  const files = platform?.kind === 'desktop' ? platform.files : undefined;
  const storedDepth = s.setup?.projectDepth ?? 0;

  // The tree below the picked folder, read once per folder: it gives the depth suggestion and
  // the counts of the depth choice. The current main storage keeps its stored depth.
  useEffect(() => {
    setTree(null);
    setSuggested(null);
    if (!chosen) return;
    const same = isCurrentStorage(current, chosen);
    setDepth(same ? storedDepth : 0);
    let live = true;
    const read = async (): Promise<StorageFolder[] | null> => {
      if (chosen.kind === 'network') {
        const list = files?.listLocalDirs;
        if (!list) return null;
        return localFolderTree(async (p) => ((await list(p)) as LocalDirEntry[]) ?? [], networkPath(chosen));
      }
      const ref = graph;
      if (!ref || !chosen.driveId || !chosen.itemId) return null;
      return cloudFolderTree((req) => ref.transport.request(req as Parameters<typeof ref.transport.request>[0]), chosen.driveId, chosen.itemId);
    };
    read()
      .then((t) => {
        if (!live || !t) return;
        setTree(t);
        if (!same) {
          const guess = detectDepth(t).depth;
          setSuggested(guess);
          setDepth(guess);
        }
      })
      .catch((e) => live && setProblem(failedText(e)));
    return () => {
      live = false;
    };
    // The tree is read again only for another folder.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chosen]);

  useEffect(() => {
    if (linkFirst) linkInput.current?.focus();
  }, [linkFirst]);
  const choices = [...storageChoices(s)];
  if (s.me && !choices.some((c) => c.kind === 'onedrive')) choices.push(oneDriveStorage(s, s.me));

  const confirm = async (storage: Located) => {
    setProblem(null);
    let located = storage;
    // A listed library is found in Microsoft 365 first, so that its folders can be read.
    if (storage.kind !== 'network' && graph && !(storage.driveId && storage.itemId)) {
      setBusy(true);
      try {
        const resolved = await resolveInM365(storage, (req) => graph.transport.request(req as Parameters<typeof graph.transport.request>[0]));
        if ('storage' in resolved) located = resolved.storage;
        else if ('problem' in resolved) {
          setProblem(failedText(resolved.problem));
          return;
        }
      } finally {
        setBusy(false);
      }
    }
    if (located.kind !== 'network' && graph && located.driveId) {
      const me = s.people.find((p) => p.id === s.me);
      const owner = await folderOwner(located, me?.email ?? '', (req) => graph.transport.request(req as Parameters<typeof graph.transport.request>[0]));
      located = { ...located, ...owner };
      if (!owner.sharedBy) delete located.sharedBy;
    }
    setLinkFirst(false);
    setChosen(located);
    setFound(null);
    if (mode === 'personal') return;
    const at = await setupAt(located);
    if (at && at.originAt && at.originAt !== (s.setup?.origin as { at?: string } | undefined)?.at) setFound(at);
  };

  const SHOWN_FOLDERS = 12;
  const goUp = async () => {
    if (!chosen) return;
    if (chosen.kind === 'network') {
      const up = networkParent(chosen);
      if (up) await confirm(up);
      return;
    }
    if (!graph) return;
    setBusy(true);
    try {
      const up = await cloudParent(chosen, (req) => graph.transport.request(req as Parameters<typeof graph.transport.request>[0]));
      if (up) await confirm(up);
    } catch (e) {
      setProblem(failedText(e));
    } finally {
      setBusy(false);
    }
  };
  const hasParent = !!chosen && (chosen.kind === 'network' ? !!networkParent(chosen) : !!graph && !!chosen.itemId && !!(chosen.path ?? '').split('/').filter(Boolean).length);

  const explore = async () => {
    if (!files) return;
    setProblem(null);
    const path = await files.pickFolder(t('einr.pick.explorer'), null);
    if (!path) return;
    setBusy(true);
    try {
      const roots = syncRootsOf(await files.syncRoots().catch(() => []));
      const local = storageOfLocalPath(path, roots, oneDriveStorage(s, s.me));
      if (local.kind === 'network') {
        await confirm(local);
        return;
      }
      if (!graph) {
        setProblem(t('einr.pick.offline'));
        return;
      }
      const resolved = await resolveInM365(local, (req) => graph.transport.request(req as Parameters<typeof graph.transport.request>[0]));
      if ('storage' in resolved) await confirm(resolved.storage);
      else if ('ambiguous' in resolved) {
        setProblem(t('einr.pick.ambiguous'));
        setLinkFirst(true);
      } else setProblem(failedText(resolved.problem));
    } catch (e) {
      setProblem(failedText(e));
    } finally {
      setBusy(false);
    }
  };

  const use = () => {
    if (!chosen) return;
    if (mode === 'personal') {
      picked?.(chosen, depth);
      return;
    }
    const same = isCurrentStorage(current, chosen);
    const label = t('einr.sum.storage', { storage: storageText(chosen) });
    // The library's owning group becomes the company team when the user belongs to that team.
    const team = chosen.kind === 'network' ? undefined : ((s.graph?.joinedTeams ?? []) as { id?: string; name: string }[]).find((x) => x.id && x.id === chosen.groupId);
    const { groupId: _group, ...storage } = chosen;
    mutate(label, (d) => {
      if (same) setMainStorage(d, { ...mainStorage(d), ...storage });
      else chooseMainStorage(d, storage, team?.id ? { id: team.id, name: team.name } : null);
      setProjectDepth(d, depth);
      stopWaiting(d);
    });
    showToast(label);
    picked?.(chosen, depth);
    void syncRound();
    if (chosen.kind === 'network') {
      // A network folder is checked once more now that it is the main storage.
      const list = files?.listLocalDirs;
      if (list) void list(networkPath(chosen)).catch((e) => showToast(failedText(e)));
    }
    done?.('chosen');
  };

  const join = async () => {
    if (!chosen) return;
    mutate(
      t('einr.found.join'),
      (d) => {
        setMainStorage(d, chosen);
        noteJoinedSetup(d, chosen);
        stopWaiting(d);
      },
      { undoable: false },
    );
    await syncRound();
    showToast(t('einr.found.joined', { company: found?.company || getState().company.name }));
    done?.('joined');
  };

  const openLink = async () => {
    if (!graph) {
      setProblem(t('einr.pick.offline'));
      return;
    }
    setBusy(true);
    try {
      const result = await resolveLink(link, (req) => graph.transport.request(req));
      if ('problem' in result) setProblem(result.problem);
      else await confirm(result.storage);
    } finally {
      setBusy(false);
    }
  };

  if (chosen) {
    return (
      <section className="su-page" data-setup-section="storage-confirm" aria-labelledby="su-confirm-title">
        {found ? (
          <>
            <h2 className="su-title" id="su-confirm-title">{t('einr.found.title')}</h2>
            <p className="su-lead">
              {found.by
                ? t('einr.found.by', { company: found.company, name: found.by, date: found.at ? new Date(found.at).toLocaleDateString() : '' })
                : t('einr.found.byUnknown', { company: found.company, date: found.at ? new Date(found.at).toLocaleDateString() : '' })}
            </p>
            <p className="su-hint">{t('einr.found.joinHint')}</p>
            <div className="su-tags">
              <Button variant="primary" onClick={() => void join()}>{t('einr.found.join')}</Button>
              <Button onClick={() => setChosen(null)}>{t('einr.found.other')}</Button>
            </div>
          </>
        ) : (
          <>
            <h2 className="su-title" id="su-confirm-title">{t('einr.confirm.title')}</h2>
            <p className="su-path">{storageText(chosen)}</p>
            {chosen.kind === 'network' && <p className="su-warn">{t('einr.confirm.network')}</p>}
            {chosen.sharedBy && <p className="su-warn">{t('einr.confirm.sharedBy', { name: chosen.sharedBy })}</p>}
            {hasParent && (
              <div>
                <Button disabled={busy} onClick={() => void goUp()}>{t('einr.confirm.up')}</Button>
              </div>
            )}
            {tree && <p className="su-hint">{t('einr.confirm.folders', { count: tree.length })}</p>}
            {tree && tree.length > 0 && (
              <div className="su-tags" data-setup-part="subfolders">
                {tree.slice(0, SHOWN_FOLDERS).map((f) => (
                  <button key={f.id} type="button" className="su-tag su-tag-btn" disabled={busy} onClick={() => void confirm(childOf(chosen, f))}>
                    {f.name}
                  </button>
                ))}
                {tree.length > SHOWN_FOLDERS && <span className="su-hint">{t('einr.confirm.more', { count: tree.length - SHOWN_FOLDERS })}</span>}
              </div>
            )}
            <DepthChoice tree={tree} depth={depth} suggested={suggested} onChange={setDepth} />
            {problem && (
              <p className="su-warn" role="alert">
                {problem}
              </p>
            )}
            <div className="su-tags">
              <Button variant="primary" onClick={use} disabled={locked}>{t('einr.confirm.use')}</Button>
              <Button onClick={() => setChosen(null)}>{t('einr.confirm.back')}</Button>
            </div>
          </>
        )}
      </section>
    );
  }

  return (
    <section className="su-page" data-setup-section="storage" aria-labelledby="su-pick-title">
      <h2 className="su-title" id="su-pick-title">{t('einr.pick.title')}</h2>
      <p className="su-lead">{t('einr.pick.lead')}</p>
      {locked && <LockedNotice s={s} />}
      <div className="su-ways">
        <div className="su-way">
          <h3 className="su-sub">{t('einr.pick.list')}</h3>
          <p className="su-hint">{graph ? t('einr.pick.listHint') : t('einr.pick.noListsDemo')}</p>
          {graph && !(s.graph?.joinedTeams ?? []).length && <p className="su-hint">{t('einr.pick.noLists')}</p>}
          <ul className="su-list">
            {choices.map((c) => {
              const on = !!current && sameUrl(current.url, c.url) && (current.path ?? '') === (c.path ?? '');
              return (
                <li key={`${c.kind}|${c.url}|${c.path}`}>
                  <button type="button" className="su-row su-pick" disabled={locked || busy} onClick={() => void confirm(c)}>
                    {c.kind === 'onedrive' ? <Cloud size={16} aria-hidden="true" /> : <Building2 size={16} aria-hidden="true" />}
                    <span className="su-row-text">{c.kind === 'onedrive' ? t('einr.pick.ownOneDrive') : t('einr.pick.team', { name: c.site })}</span>
                    {on && <span className="su-tag">{t('einr.pick.current')}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
        {files && (
          <div className="su-way" data-setup-way="explorer">
            <h3 className="su-sub">{t('einr.pick.explorer')}</h3>
            <p className="su-hint">{t('einr.pick.explorerHint')}</p>
            <div>
              <Button icon={<FolderOpen size={14} />} disabled={locked || busy} onClick={() => void explore()}>
                {busy ? t('einr.pick.busy') : t('einr.pick.explorer')}
              </Button>
            </div>
          </div>
        )}
        <div className={`su-way${linkFirst ? ' su-way-first' : ''}`} data-setup-way="link">
          <h3 className="su-sub">{t('einr.pick.link')}</h3>
          <p className="su-hint">{t('einr.pick.linkHint')}</p>
          <div className="su-inline">
            <input
              ref={linkInput}
              className="app-input"
              type="url"
              aria-label={t('einr.pick.link')}
              placeholder={t('einr.pick.linkPlaceholder')}
              value={link}
              disabled={locked || busy}
              onChange={(e) => setLink(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void openLink();
                }
              }}
            />
            <Button icon={<Link2 size={14} />} disabled={locked || busy || !link.trim()} onClick={() => void openLink()}>
              {busy ? t('einr.pick.busy') : t('einr.pick.linkOpen')}
            </Button>
          </div>
        </div>
      </div>
      {problem && (
        <p className="su-warn" role="alert">
          {problem}
        </p>
      )}
    </section>
  );
}
