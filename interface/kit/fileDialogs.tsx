// The dialogs that act on single files and storages: the move/copy
// destination picker, properties, sharing with copyable links and the
// version history.
import { Fragment, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { ChevronDown, ChevronRight, Download, File, Folder, HardDrive, History, Link2, Mail, Share2, Trash2 } from 'lucide-react';
import { t } from '../shell/lang';
import type { AppState, FileNode, FileRoot, Person } from '../state/core/records';
import { formatBytes, searchMatcher } from '../state/core/format';
import { ancestorsOf, childrenOf, fullPath, isInTrash, nodeById, rootById } from '../state/domain/files/fileLookups';
import { folderStats } from '../state/domain/files/fileReads';
import { typeLabel } from '../state/domain/files/fileKinds';
import { createShare, removeShare, restoreVersion, shareLabel, shareUrl, versionContent, versionList } from '../state/domain/files/fileShares';
import { nodeWebUrl } from '../state/domain/m365/m365Links';
import { Avatar, Button, Checkbox, DialogFrame, IconButton, Segmented, useNarrow } from './primitives';
import { ExternalButton } from './fields';
import { tryMutate } from './guarded';
import { downloadAttachment, navigate, recentProjectIds, requestCompose, toast } from './shellLinks';
import { kitStore, useKitState } from './storeLink';
import { fileTime } from './fileTime';
import { appIconOr, chooseOtherApp, qualifiesForOpenWith } from './openWith';
import { fileTypeInfo, localPathOf, mirrorSettled, platformErrorText } from './shellLinks';
import { getPlatform } from '../state/platform/platform';

async function localSystemProperties(node: FileNode): Promise<void> {
  const path = localPathOf(node);
  if (!path) return;
  try {
    await mirrorSettled();
    await getPlatform()?.files?.systemProperties?.(path);
  } catch (error) {
    toast(platformErrorText(error, 'open'));
  }
}

// ---------------------------------------------------------------- destination picker

export interface DestinationTarget {
  rootId: string;
  parentId: string | null;
}

export type DestinationMode = 'copy' | 'move';

const collator = new Intl.Collator('de', { numeric: true, sensitivity: 'base' });
const rowKey = (target: DestinationTarget) => `${target.rootId}|${target.parentId ?? ''}`;

interface TreeRow {
  key: string;
  target: DestinationTarget;
  name: string;
  level: number;
  hasFolders: boolean;
  parentKey: string | null;
  isRoot: boolean;
}

/** Roots that are not project roots first, then project roots by recent use, then the other project roots. */
export function orderedRoots(roots: readonly FileRoot[], recent: readonly string[]): FileRoot[] {
  const rank = (root: FileRoot) => {
    if (root.kind !== 'project' || !root.projectId) return -1;
    const at = recent.indexOf(root.projectId);
    return at >= 0 ? at : recent.length;
  };
  return roots.map((root, i) => ({ root, i })).sort((a, b) => rank(a.root) - rank(b.root) || a.i - b.i).map((x) => x.root);
}

/** The live folders directly inside a folder (or a root's top), by name with numbers in order. */
export function foldersOf(s: AppState, rootId: string, parentId: string | null, exclude: ReadonlySet<string> = new Set()): FileNode[] {
  return childrenOf(s, rootId, parentId)
    .filter((n) => n.kind === 'folder' && !exclude.has(n.id) && !n.trashedAt)
    .sort((a, b) => collator.compare(a.name, b.name));
}

export interface DestinationPickerProps {
  s: AppState;
  roots: readonly FileRoot[];
  initial?: DestinationTarget | null;
  exclude?: readonly string[];
  count?: number;
  title?: string;
  saveLabel?: string;
  onPick: (target: DestinationTarget, mode: DestinationMode) => void;
  onNewFolder?: (target: DestinationTarget) => DestinationTarget | null | undefined | void;
  onClose: () => void;
}

export function DestinationPicker({ s, roots, initial, exclude = [], count = 1, title, saveLabel, onPick, onNewFolder, onClose }: DestinationPickerProps) {
  const [query, setQuery] = useState('');
  const [target, setTarget] = useState<DestinationTarget | null>(initial ?? null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(initial ? [rowKey({ rootId: initial.rootId, parentId: null })] : []));
  const search = useRef<HTMLInputElement>(null);
  const tree = useRef<HTMLDivElement>(null);
  const excluded = useMemo(() => new Set(exclude), [exclude]);

  const shownRoots = useMemo(() => {
    const match = searchMatcher(query);
    const blank = !query.trim();
    const numberOf = (root: FileRoot) => (root.projectId ? s.projects.find((p) => p.id === root.projectId)?.number : undefined);
    return orderedRoots(roots, recentProjectIds()).filter((root) => blank || match(root.label) || match(numberOf(root)));
  }, [roots, query, s.projects]);

  const rows = useMemo(() => {
    const out: TreeRow[] = [];
    const walk = (root: FileRoot, parentId: string | null, level: number, parentKey: string) => {
      for (const folder of foldersOf(s, root.id, parentId, excluded)) {
        const t: DestinationTarget = { rootId: root.id, parentId: folder.id };
        const key = rowKey(t);
        out.push({ key, target: t, name: folder.name, level, hasFolders: foldersOf(s, root.id, folder.id, excluded).length > 0, parentKey, isRoot: false });
        if (expanded.has(key)) walk(root, folder.id, level + 1, key);
      }
    };
    for (const root of shownRoots) {
      const t: DestinationTarget = { rootId: root.id, parentId: null };
      const key = rowKey(t);
      out.push({ key, target: t, name: root.label, level: 1, hasFolders: foldersOf(s, root.id, null, excluded).length > 0, parentKey: null, isRoot: true });
      if (expanded.has(key)) walk(root, null, 2, key);
    }
    return out;
  }, [s, shownRoots, expanded, excluded]);

  // The chosen target counts only while its root is shown.
  const chosen = target && shownRoots.some((r) => r.id === target.rootId) ? target : null;
  const selectedKey = chosen ? rowKey(chosen) : null;
  const stopKey = rows.some((r) => r.key === selectedKey) ? selectedKey : (rows[0]?.key ?? null);

  // When the selection moves while focus is in the tree, the selected row follows.
  useLayoutEffect(() => {
    const el = tree.current;
    if (!el || !el.contains(document.activeElement) || !selectedKey) return;
    [...el.querySelectorAll<HTMLElement>('[data-key]')].find((row) => row.dataset.key === selectedKey)?.focus();
  }, [selectedKey]);

  const toggle = (key: string) =>
    setExpanded((old) => {
      const next = new Set(old);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const expand = (key: string) => setExpanded((old) => (old.has(key) ? old : new Set([...old, key])));

  const mode: DestinationMode = saveLabel ? 'copy' : 'move';
  const pick = (m: DestinationMode) => {
    if (chosen) onPick(chosen, m);
  };

  const onTreeKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const at = rows.findIndex((r) => r.key === selectedKey);
    const row = at >= 0 ? rows[at] : undefined;
    const select = (r: TreeRow | undefined) => {
      if (r) setTarget(r.target);
    };
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        select(rows[Math.min(rows.length - 1, at + 1)]);
        return;
      case 'ArrowUp':
        e.preventDefault();
        if (at <= 0) search.current?.focus();
        else select(rows[at - 1]);
        return;
      case 'Home':
        e.preventDefault();
        select(rows[0]);
        return;
      case 'End':
        e.preventDefault();
        select(rows[rows.length - 1]);
        return;
      case 'ArrowRight':
        e.preventDefault();
        if (!row) return;
        if (row.hasFolders && !expanded.has(row.key)) expand(row.key);
        else if (row.hasFolders) select(rows[at + 1]);
        return;
      case 'ArrowLeft':
        e.preventDefault();
        if (!row) return;
        if (expanded.has(row.key)) toggle(row.key);
        else if (row.parentKey) select(rows.find((r) => r.key === row.parentKey));
        return;
      case 'Enter':
        e.preventDefault();
        if (!e.repeat) pick(mode);
        return;
      default:
        if (e.key.length === 1 && e.key !== ' ') {
          e.preventDefault();
          setQuery((q) => q + e.key);
          search.current?.focus();
        }
    }
  };

  const onSearchKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      const first = shownRoots[0];
      if (!first) return;
      const t: DestinationTarget = { rootId: first.id, parentId: null };
      setTarget(t);
      expand(rowKey(t));
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (!selectedKey && rows[0]) setTarget(rows[0].target);
      const text = e.currentTarget.value;
      const input = e.currentTarget;
      requestAnimationFrame(() => {
        if (document.activeElement !== input || input.value !== text) return;
        tree.current?.querySelector<HTMLElement>('[tabindex="0"]')?.focus();
      });
    }
  };

  const newFolder = () => {
    if (!chosen || !onNewFolder) return;
    const made = onNewFolder(chosen);
    if (made) {
      expand(rowKey(chosen));
      setTarget(made);
    }
  };

  return (
    <DialogFrame
      title={title ?? (count === 1 ? t('files.moveOrCopyItem') : t('files.moveOrCopyItems', { count }))}
      width={520}
      onClose={onClose}
      className="fd-dest"
      footer={
        <>
          <Button variant="ghost" disabled={!chosen || !onNewFolder} onClick={newFolder}>
            {t('common.newFolder')}
          </Button>
          <span className="fd-foot-gap" />
          {saveLabel ? (
            <Button variant="primary" disabled={!chosen} onClick={() => pick('copy')}>
              {saveLabel}
            </Button>
          ) : (
            <>
              <Button disabled={!chosen} onClick={() => pick('copy')}>
                {t('common.copy')}
              </Button>
              <Button variant="primary" disabled={!chosen} onClick={() => pick('move')}>
                {t('common.move')}
              </Button>
            </>
          )}
        </>
      }
    >
      <input
        ref={search}
        className="app-input"
        type="search"
        value={query}
        data-autofocus=""
        placeholder={t('mobil.pickSearch')}
        aria-label={t('mobil.pickSearch')}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={onSearchKey}
      />
      <div ref={tree} className="fd-tree" role="tree" aria-label={t('common.destination')} onKeyDown={onTreeKey}>
        {rows.map((row) => {
          const open = expanded.has(row.key);
          const selected = row.key === selectedKey;
          return (
            <div
              key={row.key}
              data-key={row.key}
              role="treeitem"
              aria-level={row.level}
              aria-selected={selected}
              aria-expanded={row.hasFolders ? open : undefined}
              tabIndex={row.key === stopKey ? 0 : -1}
              className="fd-row"
              style={{ paddingLeft: (row.level - 1) * 16 + 4 }}
              onClick={() => setTarget(row.target)}
              onDoubleClick={() => row.hasFolders && toggle(row.key)}
            >
              {row.hasFolders ? (
                <button
                  type="button"
                  className="fd-twisty"
                  tabIndex={-1}
                  aria-label={open ? t('common.collapse') : t('common.expand')}
                  onClick={(e) => {
                    e.stopPropagation();
                    toggle(row.key);
                  }}
                >
                  {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
                </button>
              ) : (
                <span className="fd-twisty" aria-hidden="true" />
              )}
              {row.isRoot ? <HardDrive size={15} aria-hidden="true" /> : <Folder size={15} aria-hidden="true" />}
              <span className="app-ellipsis">{row.name}</span>
            </div>
          );
        })}
      </div>
    </DialogFrame>
  );
}

// ---------------------------------------------------------------- properties

/** Totals of a storage: each top-level folder with its content and itself, each top-level file. */
export function storageStats(s: AppState, rootId: string): { files: number; folders: number; size: number } {
  const out = { files: 0, folders: 0, size: 0 };
  for (const node of childrenOf(s, rootId, null)) {
    if (node.kind === 'folder') {
      const inner = folderStats(s, node.id);
      out.files += inner.files;
      out.folders += inner.folders + 1;
      out.size += inner.size;
    } else {
      out.files += 1;
      out.size += node.size ?? 0;
    }
  }
  return out;
}

export function PropertiesDialog({ s, node, root, onClose }: { s: AppState; node?: FileNode | null; root?: FileRoot | null; onClose: () => void }) {
  const person = (id: string | undefined) => (id ? s.people.find((p) => p.id === id)?.name : undefined);
  const rows: [string, string][] = [];
  let name = '';
  if (node) {
    name = node.name;
    const folder = node.kind === 'folder';
    const stats = folder ? folderStats(s, node.id) : null;
    rows.push([t('common.type2'), typeLabel(node)]);
    rows.push([t('common.location'), fullPath(s, node)]);
    rows.push([t('files.size'), formatBytes(stats ? stats.size : (node.size ?? 0))]);
    if (stats) rows.push([t('common.content'), t('files.filesFolders', { files: stats.files, folders: stats.folders })]);
    rows.push([t('files.created2'), fileTime(node.createdAt)]);
    const by = person(node.modifiedBy);
    rows.push([t('files.modified'), `${fileTime(node.modifiedAt)}${by ? ` · ${by}` : ''}`]);
    const mail = node.sourceMailId ? s.mails.find((m) => m.id === node.sourceMailId) : undefined;
    if (mail) rows.push([t('common.source2'), t('files.emailFrom', { name: mail.from?.name || mail.from?.email || '', subject: mail.subject })]);
    if (isInTrash(s, node)) rows.push([t('common.deleted'), fileTime(node.trashedAt ?? ancestorsOf(s, node).find((a) => a.trashedAt)?.trashedAt)]);
  } else if (root) {
    name = root.label;
    const stats = storageStats(s, root.id);
    rows.push([t('common.type2'), t('common.storage')]);
    rows.push([t('common.location'), root.location || t('common.notSetUp')]);
    rows.push([t('files.size'), formatBytes(stats.size)]);
    rows.push([t('common.content'), t('files.filesFolders', { files: stats.files, folders: stats.folders })]);
  }
  const Icon = node ? (node.kind === 'folder' ? Folder : File) : HardDrive;
  // Only where the platform can open files with another app (never on the Linux desktop).
  const openWith = !!node && qualifiesForOpenWith(node);
  const info = openWith && node ? fileTypeInfo(node) : undefined;
  if (openWith && info?.typeName) rows[0] = [t('common.type2'), info.typeName];
  return (
    <DialogFrame
      title={t('common.properties')}
      width={500}
      onClose={onClose}
      className="fd-props-dialog"
      footer={
        <>
          {openWith && node && (
            <Button variant="ghost" onClick={() => void localSystemProperties(node)}>
              {t('openWith.systemProperties')}
            </Button>
          )}
          <span className="fd-foot-gap" />
          <Button variant="primary" onClick={onClose}>
            OK
          </Button>
        </>
      }
    >
      <div className="fd-props-head">
        <Icon size={32} aria-hidden="true" />
        <span className="fd-props-name">{name}</span>
      </div>
      <dl className="fd-props">
        {rows.map(([label, value]) => (
          <Fragment key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </Fragment>
        ))}
        {openWith && node && (
          <>
            <dt>{t('openWith.opensWithLabel')}</dt>
            <dd className="fd-opens-with">
              {info?.appName ? (
                <>
                  {appIconOr(node, null)} {info.appName}
                </>
              ) : (
                t('openWith.noApp')
              )}
              <Button variant="ghost" onClick={() => void chooseOtherApp(node)}>
                {t('openWith.change')}
              </Button>
            </dd>
          </>
        )}
      </dl>
    </DialogFrame>
  );
}

// ---------------------------------------------------------------- share

async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast(t('common.linkCopied'));
  } catch {
    toast(t('common.clipboardNotAvailable'));
  }
}

/** Reads the current record of the file from the live state; `s` and `node` name it. */
export function ShareDialog({ node: given, onClose }: { s?: AppState; node: FileNode; onClose: () => void }) {
  const s = useKitState();
  const narrow = useNarrow();
  const node = nodeById(s, given.id);
  const [scope, setScope] = useState<'org' | 'people'>('org');
  const [edit, setEdit] = useState(true);
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());
  if (!node) return null;
  const others = s.people.filter((p) => p.id !== s.me);
  const root = rootById(s, node.rootId);

  /** Makes (or reuses) the share and answers its link; nothing when nobody is chosen. */
  const makeLink = (): string | null => {
    const share = tryMutate(t('files.linkShared'), (d) => createShare(d, node.id, { scope, edit, peopleIds: [...chosen] }));
    if (!share) {
      toast(t('files.chooseAtLeastOnePerson'));
      return null;
    }
    const fresh = nodeById(kitStore().getState(), node.id) ?? node;
    return shareUrl(kitStore().getState(), fresh, share);
  };
  const copyLink = () => {
    const link = makeLink();
    if (link) void copyToClipboard(link);
  };
  const sendByMail = () => {
    const link = makeLink();
    if (!link) return;
    const to = scope === 'people' ? others.filter((p) => chosen.has(p.id)).map((p) => ({ name: p.name, email: p.email ?? '' })) : [];
    requestCompose({ to, subject: node.name, body: `${node.name}\n${link}\n\n`, projectId: root?.projectId ?? null });
    onClose();
    navigate({ tab: 'mail' });
  };
  const shareVia = () => {
    const link = makeLink();
    if (!link) return;
    navigator.share?.({ title: node.name, url: link }).catch(() => {});
  };
  const stop = (shareId: string) => {
    const store = kitStore();
    store.mutate(t('files.sharingStopped'), (d) => removeShare(d, node.id, shareId));
    const undo = store.undoThis();
    toast(t('files.sharingStopped'), { label: t('common.undo'), run: undo });
  };
  const webUrl = root ? nodeWebUrl(s, root, node) : '';
  return (
    <DialogFrame title={t('files.share2', { name: node.name })} width={460} onClose={onClose} className="fd-share">
      <div className="fd-share-row">
        <span className="app-form-label">{t('common.who')}</span>
        <Segmented
          value={scope}
          label={t('common.who')}
          onChange={setScope}
          options={[
            { value: 'org', label: t('files.everyoneIn', { name: s.company.name }) },
            { value: 'people', label: t('files.specificPeople') },
          ]}
        />
      </div>
      {scope === 'people' && (
        <ul className="fd-people">
          {others.map((p: Person) => (
            <li key={p.id}>
              <Checkbox
                checked={chosen.has(p.id)}
                label={p.name}
                tip=""
                onChange={(on) =>
                  setChosen((old) => {
                    const next = new Set(old);
                    if (on) next.add(p.id);
                    else next.delete(p.id);
                    return next;
                  })
                }
              />
              <Avatar person={p} size={22} title={false} />
              <span>{p.name}</span>
            </li>
          ))}
        </ul>
      )}
      <div className="fd-share-row">
        <span className="app-form-label">{t('files.permission')}</span>
        <Segmented
          value={edit ? 'edit' : 'view'}
          label={t('files.permission')}
          onChange={(v) => setEdit(v === 'edit')}
          options={[
            { value: 'edit', label: t('common.edit') },
            { value: 'view', label: t('common.show') },
          ]}
        />
      </div>
      <div className="fd-actions">
        <Button variant="primary" icon={<Link2 size={14} />} onClick={copyLink}>
          {t('common.copyLink')}
        </Button>
        <Button icon={<Mail size={14} />} onClick={sendByMail}>
          {t('files.sendByEmail')}
        </Button>
        {narrow && typeof navigator !== 'undefined' && typeof navigator.share === 'function' && (
          <Button icon={<Share2 size={14} />} onClick={shareVia}>
            {t('mobil3.shareVia')}
          </Button>
        )}
      </div>
      {!!node.shares?.length && (
        <section className="fd-shares" aria-label={t('files.sharedWith')}>
          <h3>{t('files.sharedWith')}</h3>
          <ul>
            {node.shares.map((share) => (
              <li key={share.id}>
                <span className="app-ellipsis">{shareLabel(s, share)}</span>
                <IconButton icon={<Link2 size={15} />} label={t('common.copyLink')} onClick={() => void copyToClipboard(shareUrl(s, node, share))} />
                <Button variant="ghost" className="is-danger" icon={<Trash2 size={14} />} onClick={() => stop(share.id)}>
                  {t('files.stopSharing')}
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {webUrl && (
        <div className="fd-actions">
          <ExternalButton href={webUrl} app={root?.kind === 'personal' ? 'onedrive' : 'sharepoint'} quiet>
            {t('files.manageAccess')}
          </ExternalButton>
        </div>
      )}
    </DialogFrame>
  );
}

// ---------------------------------------------------------------- versions

export function VersionsDialog({ node: given, onClose }: { s?: AppState; node: FileNode; onClose: () => void }) {
  const s = useKitState();
  const node = nodeById(s, given.id);
  if (!node) return null;
  const versions = versionList(node);
  const restore = (id: string, number: string) => {
    const text = t('files.versionRestored', { number });
    kitStore().mutate(text, (d) => restoreVersion(d, node.id, id));
    toast(text);
  };
  return (
    <DialogFrame title={t('files.versionHistory2', { name: node.name })} icon={<History size={18} />} width={560} onClose={onClose} className="fd-versions">
      <table className="fd-versions-table" aria-label={t('files.versions')}>
        <tbody>
          {versions.map((v) => {
            const author = s.people.find((p) => p.id === v.by);
            return (
              <tr key={v.id}>
                <td className="fd-version-number">{v.number}</td>
                <td>{fileTime(v.at)}</td>
                <td className="fd-version-author">
                  <Avatar person={author ?? { name: v.by || '?' }} size={20} title={false} />
                  <span className="app-ellipsis">{author?.name ?? ''}</span>
                </td>
                <td className="fd-version-size">{formatBytes(v.size)}</td>
                <td className="fd-version-actions">
                  {v.current ? (
                    <span className="app-tag">{t('files.current')}</span>
                  ) : (
                    <>
                      <button
                        type="button"
                        className="app-icon-btn is-small"
                        aria-label={`${t('common.download')} ${v.number}`}
                        data-tip={t('common.download')}
                        onClick={() => downloadAttachment({ name: node.name, mime: node.mime || 'application/octet-stream', content: versionContent(node, v.id) })}
                      >
                        <Download size={14} aria-hidden="true" />
                      </button>
                      <Button variant="ghost" onClick={() => restore(v.id, v.number)} aria-label={`${t('common.restore')} ${v.number}`}>
                        {t('common.restore')}
                      </Button>
                    </>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </DialogFrame>
  );
}
