// The navigation pane: quick access, recent, the roots with their folders, Zivevuve and the trash, as a keyboard tree.
import { useMemo, useRef, useState } from 'react';
import { ChevronDown, ChevronRight, Clock, Folder, Star, Trash2, Briefcase, HardDrive, Monitor } from 'lucide-react';
import type { AppState, FileRoot } from '../../state/core/records';
import { childrenOf, rootLabel } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { sameLocation, type FilesLocation } from './location';

export function NavPane({ state, roots, projectRoots: pRoots, loc, expanded, onToggle, onGo, dropProps, trashCount, drives, onRootMenu, width }: {
  state: AppState;
  roots: readonly FileRoot[];
  projectRoots: readonly FileRoot[];
  loc: FilesLocation;
  expanded: ReadonlySet<string>;
  onToggle: (key: string) => void;
  onGo: (l: FilesLocation) => void;
  dropProps: (key: string, into: { rootId: string; parentId: string | null } | 'trash' | null) => object;
  trashCount: number;
  /** This PC and its drives (personal place only): the roots, why one is away, its menu. */
  drives?: { roots: readonly FileRoot[]; away: (root: FileRoot) => string | null; onMenu: (e: React.MouseEvent | { anchor: HTMLElement }, root: FileRoot) => void };
  /** The menu of one of the own roots (My files folders, a drive's favourite folder), where it has one. */
  onRootMenu?: (at: React.MouseEvent | { anchor: HTMLElement }, root: FileRoot) => boolean;
  /** The pane's width in pixels (the divider beside it sets it). */
  width?: number;
}) {
  const collator = useMemo(() => new Intl.Collator('de', { numeric: true, sensitivity: 'base' }), []);
  const rows: { key: string; depth: number; label: string; icon: 'quick' | 'recent' | 'root' | 'folder' | 'projects' | 'trash' | 'thispc' | 'drive'; loc: FilesLocation; expandable: boolean; drop?: { rootId: string; parentId: string | null } | 'trash'; count?: number; away?: string | null; drive?: FileRoot; root?: FileRoot }[] = [];
  const current = (l: FilesLocation) => sameLocation(l, loc);
  rows.push({ key: 'quick', depth: 0, label: t('files.quickAccess'), icon: 'quick', loc: { kind: 'quick' }, expandable: false });
  rows.push({ key: 'recent', depth: 0, label: t('files.recent'), icon: 'recent', loc: { kind: 'recent' }, expandable: false });
  const folderRows = (rootId: string, parentId: string | null, depth: number) => {
    const subs = childrenOf(state, rootId, parentId).filter((n) => n.kind === 'folder').sort((a, b) => collator.compare(a.name, b.name));
    for (const f of subs) {
      const has = childrenOf(state, rootId, f.id).some((n) => n.kind === 'folder');
      rows.push({ key: f.id, depth, label: f.name, icon: 'folder', loc: { kind: 'folder', rootId, folderId: f.id }, expandable: has, drop: { rootId, parentId: f.id } });
      if (has && expanded.has(f.id)) folderRows(rootId, f.id, depth + 1);
    }
  };
  // The own roots keep their given order (the main root, then linked or My files folders as the user
  // arranged them); Zivevuve's project roots go by name.
  const rootRows = (list: readonly FileRoot[], depth: number, byName: boolean) => {
    for (const r of byName ? [...list].sort((a, b) => collator.compare(rootLabel(state, a), rootLabel(state, b))) : list) {
      const key = `root|${r.id}`;
      rows.push({ key, depth, label: rootLabel(state, r), icon: 'root', loc: { kind: 'folder', rootId: r.id, folderId: null }, expandable: true, drop: { rootId: r.id, parentId: null }, root: r });
      if (expanded.has(key)) folderRows(r.id, null, depth + 1);
    }
  };
  rootRows(roots, 0, false);
  if (drives) {
    rows.push({ key: 'thispc', depth: 0, label: t('drives.thisPc'), icon: 'thispc', loc: { kind: 'thispc' }, expandable: drives.roots.length > 0 });
    if (expanded.has('thispc')) {
      for (const r of drives.roots) {
        const key = `root|${r.id}`;
        const away = drives.away(r);
        rows.push({ key, depth: 1, label: rootLabel(state, r), icon: 'drive', loc: { kind: 'folder', rootId: r.id, folderId: null }, expandable: !away, drop: away ? undefined : { rootId: r.id, parentId: null }, away, drive: r });
        if (!away && expanded.has(key)) folderRows(r.id, null, 2);
      }
    }
  }
  if (pRoots.length) {
    rows.push({ key: 'projects', depth: 0, label: t('common.projects'), icon: 'projects', loc: { kind: 'projects' }, expandable: true });
    if (expanded.has('projects')) rootRows(pRoots, 1, true);
  }
  rows.push({ key: 'trash', depth: 0, label: t('files.trash'), icon: 'trash', loc: { kind: 'trash' }, expandable: false, drop: 'trash', count: trashCount });

  const [focusKey, setFocusKey] = useState<string | null>(null);
  const refs = useRef(new Map<string, HTMLElement>());
  const move = (key: string, delta: number) => {
    const at = rows.findIndex((r) => r.key === key);
    const next = rows[Math.max(0, Math.min(rows.length - 1, at + delta))];
    if (next) {
      setFocusKey(next.key);
      refs.current.get(next.key)?.focus();
    }
  };
  const active = rows.find((r) => current(r.loc))?.key ?? rows[0].key;
  const tabKey = focusKey && rows.some((r) => r.key === focusKey) ? focusKey : active;
  const icons = { quick: Star, recent: Clock, root: Briefcase, folder: Folder, projects: Briefcase, trash: Trash2, thispc: Monitor, drive: HardDrive };
  return (
    <nav className="fv-nav" aria-label={t('files.navigationPane')} style={width ? { flexBasis: width } : undefined}>
      <ul role="tree" aria-label={t('files.navigationPane')}>
        {rows.map((r) => {
          const Icon = icons[r.icon];
          const open = expanded.has(r.key);
          return (
            <li
              key={r.key}
              role="treeitem"
              aria-level={r.depth + 1}
              aria-expanded={r.expandable ? open : undefined}
              aria-selected={current(r.loc)}
              tabIndex={tabKey === r.key ? 0 : -1}
              ref={(el) => {
                if (el) refs.current.set(r.key, el);
                else refs.current.delete(r.key);
              }}
              className={`fv-nav-row${current(r.loc) ? ' is-current' : ''}${r.away ? ' is-away' : ''}`}
              title={r.away ?? undefined}
              onContextMenu={(e) => {
                if (r.drive && drives) drives.onMenu(e, r.drive);
                else if (!r.root || !onRootMenu?.(e, r.root)) return;
                e.preventDefault();
                e.stopPropagation();
              }}
              style={{ paddingInlineStart: 8 + r.depth * 14 }}
              onClick={() => onGo(r.loc)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') onGo(r.loc);
                else if (e.key === 'ArrowRight' && r.expandable && !open) onToggle(r.key);
                else if (e.key === 'ArrowLeft' && r.expandable && open) onToggle(r.key);
                else if (e.key === 'ArrowDown') move(r.key, 1);
                else if (e.key === 'ArrowUp') move(r.key, -1);
                else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
                  if (r.drive && drives) drives.onMenu({ anchor: e.currentTarget }, r.drive);
                  else if (!r.root || !onRootMenu?.({ anchor: e.currentTarget }, r.root)) return;
                } else return;
                e.preventDefault();
                e.stopPropagation();
              }}
              {...(r.drop ? dropProps(`nav:${r.key}`, r.drop) : {})}
            >
              <span
                className="fv-twist"
                aria-hidden="true"
                onClick={(e) => {
                  if (!r.expandable) return;
                  e.stopPropagation();
                  onToggle(r.key);
                }}
              >
                {r.expandable ? open ? <ChevronDown size={12} /> : <ChevronRight size={12} /> : null}
              </span>
              <Icon size={15} aria-hidden="true" className="fv-nav-icon" />
              <span className="fv-nav-label">{r.label}</span>
              {r.away && <span className="fv-hidden-label">{r.away}</span>}
              {r.count ? <span className="fv-nav-count">{r.count}</span> : null}
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
