// The main-storage picker: the libraries of the user's teams and the own OneDrive, or a pasted
// link; then the confirm page, and for the owner a found setup to join.
import { useState } from 'react';
import { Building2, Cloud, Link2 } from 'lucide-react';
import { Button } from '../../kit/primitives';
import { showToast } from '../../layout/frame';
import { t } from '../../shell/lang';
import { getState, mutate } from '../../state/core/store';
import type { AppState, StorageLocation } from '../../state/core/records';
import { oneDriveStorage, sameUrl } from '../../state/domain/files/storage';
import { storageLabel } from '../../state/domain/files/storagePlaces';
import { setMainStorage, storageChoices } from '../../state/domain/projects/projectBases';
import { chooseMainStorage, noteJoinedSetup, stopWaiting } from '../../state/domain/setup/einrichtung';
import { mainStorage } from '../../state/domain/setup/setup';
import { setupGraph, syncRound } from '../graphLink';
import { LockedNotice, mayChange } from './common';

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

export function StoragePicker({ s, mode = 'owner', done, picked }: StoragePickerProps) {
  const [chosen, setChosen] = useState<StorageLocation | null>(null);
  const [found, setFound] = useState<Found | null>(null);
  const [link, setLink] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const locked = mode !== 'personal' && !mayChange(s) && mode !== 'join';
  const graph = setupGraph();
  const current = s.setup?.projectsStorage;
  const choices = [...storageChoices(s)];
  if (s.me && !choices.some((c) => c.kind === 'onedrive')) choices.push(oneDriveStorage(s, s.me));

  const confirm = async (storage: StorageLocation) => {
    setProblem(null);
    setChosen(storage);
    setFound(null);
    if (mode === 'personal') return;
    const at = await setupAt(storage);
    if (at && at.originAt && at.originAt !== (s.setup?.origin as { at?: string } | undefined)?.at) setFound(at);
  };

  const use = () => {
    if (!chosen) return;
    if (mode === 'personal') {
      picked?.(chosen, 0);
      return;
    }
    const same = current && sameUrl(current.url, chosen.url) && (current.path ?? '') === (chosen.path ?? '');
    mutate(t('einr.confirm.saved'), (d) => {
      if (same) setMainStorage(d, { ...mainStorage(d), ...chosen });
      else chooseMainStorage(d, chosen);
      stopWaiting(d);
    });
    showToast(t('einr.confirm.saved'));
    picked?.(chosen, s.setup?.projectDepth ?? 0);
    void syncRound();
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
                  <button type="button" className="su-row su-pick" disabled={locked} onClick={() => void confirm(c)}>
                    {c.kind === 'onedrive' ? <Cloud size={16} aria-hidden="true" /> : <Building2 size={16} aria-hidden="true" />}
                    <span className="su-row-text">{c.kind === 'onedrive' ? t('einr.pick.ownOneDrive') : t('einr.pick.team', { name: c.site })}</span>
                    {on && <span className="su-tag">{t('einr.pick.current')}</span>}
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
        <div className="su-way">
          <h3 className="su-sub">{t('einr.pick.link')}</h3>
          <p className="su-hint">{t('einr.pick.linkHint')}</p>
          <div className="su-inline">
            <input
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
