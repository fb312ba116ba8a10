// A place typed into the path bar: the trash, quick access, recent, the
// projects, or a path, a link or a project's name found by the locator.

import type { FileRoot } from '../../state/core/records';
import { getState } from '../../state/core/store';
import { rootById } from '../../state/domain/files/fileTree';
import { t } from '../../shell/lang';
import { showToast, placeOfProject, revealProject } from '../../layout/frame';
import { openInFilesTab } from '../../kit/shellLinks';
import { locate } from './locate';
import type { FilesLocation } from './location';
import { getPlatform } from '../../state/platform/platform';

export interface PathContext {
  loc: FilesLocation;
  roots: readonly FileRoot[];
  allRoots: readonly FileRoot[];
  projectRootList: readonly FileRoot[];
  go(next: FilesLocation, options?: { select?: string | null; how?: 'go' | 'history' }): void;
  setEditingPath(on: boolean): void;
}

export function submitPath(text: string, c: PathContext): void {
  const { setEditingPath, projectRootList, go } = c;
  const trimmed = text.trim();
  setEditingPath(false);
  if (!trimmed) return;
  const first = trimmed.split(/[\\/›]/)[0].trim().toLowerCase();
  if (first === t('files.trash').toLowerCase()) return void go({ kind: 'trash' });
  if (first === t('files.quickAccess').toLowerCase()) return void go({ kind: 'quick' });
  if (first === t('files.recent').toLowerCase()) return void go({ kind: 'recent' });
  if (trimmed.toLowerCase() === t('common.projects').toLowerCase() && projectRootList.length) return void go({ kind: 'projects' });
  goToLocation(trimmed, c);
}

export function goToLocation(text: string, c: PathContext): void {
  const { loc, roots, allRoots, go } = c;
  const st = getState();
  const current = loc.kind === 'folder' ? loc.rootId : (roots[0]?.id ?? null);
  const found = locate(st, text, { currentRootId: current, projectsWord: t('common.projects') });
  if (!found) return;
  if (found.kind === 'shareLink' || found.kind === 'outside') {
    showToast(found.kind === 'outside' && found.via === 'path' ? t('files.wasnTFound', { text }) : t('locate.outside', { text }));
    return;
  }
  const root = rootById(st, found.rootId);
  const inView = allRoots.some((r) => r.id === found.rootId);
  if (found.missing.length) showToast(t('locate.notFoundBelow', { path: found.missing.join(getPlatform()?.info?.sep || '/') }));
  if (inView) {
    if (found.kind === 'project') revealProject(found.projectId, placeOfProject(st, found.projectId));
    go({ kind: 'folder', rootId: found.rootId, folderId: found.folderId }, { select: found.fileId ?? null });
    return;
  }
  if (found.kind === 'project') revealProject(found.projectId, placeOfProject(st, found.projectId));
  openInFilesTab(found.kind === 'project' ? { projectId: found.projectId } : root, found.fileId ?? found.folderId);
}
