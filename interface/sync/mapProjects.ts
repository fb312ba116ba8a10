// The mapper's project storage: group folders become project groups, each project folder its
// project (from its projekt.json, else a folder-only project) with its file root, and projects
// whose folders are gone are archived — unless so many vanish at once that the listing itself is
// more likely wrong than the storage, then nothing is archived and the log says so.
import { stableId } from '../state/core/ids';
import type { StorageLocation } from '../state/core/fileRecords';
import type { AppState, FolderCandidate, Project } from '../state/core/records';
import { childStorageRaw, itemKey, storageKey } from '../state/domain/files/storage';
import { forgetRoots } from '../state/domain/files/fileForget';
import { setStorageOf } from '../state/domain/files/storagePlaces';
import { ensureFolderProject, isBareFolderProject, isReleased, massVanish, takeOutProjects } from '../state/domain/projects/folderProjects';
import { syncProjectGroups, type FolderLevel } from '../state/domain/projects/projectBases';
import { checkFormat } from './docFormat';
import { fromProjectDoc, PROJECT_DOC } from './docs';
import { noteNewer } from './mapDocs';
import { count, defined, isObj, str, writeIfChanged, type Obj, type Run } from './mapRun';
import { appLog, t } from './outside';
import type { DocRead } from './pull';
import type { DriveItem, ProjectsDriveRead } from './projectReaders';

const extraOf = (p: { graph?: { extra?: Record<string, unknown> } }): Record<string, unknown> => p.graph?.extra ?? {};

/** The project whose graph.extra[key] equals value. */
export function projectByExtra(state: AppState, key: string, value: unknown): Project | undefined {
  return state.projects.find((p) => extraOf(p)[key] === value);
}

function dropProjects(run: Run, ids: readonly string[]): void {
  if (!ids.length) return;
  const n = takeOutProjects(run.state, ids).projects.length;
  if (n) count(run, 'projects', n);
}

/**
 * One project storage (the main one, or a personal base with `baseId`). Answers nothing; renamed
 * projects are added to `renamed`.
 */
export function mapProjectsDrive(run: Run, drive: ProjectsDriveRead, storage: StorageLocation, baseId: string | undefined, renamed: { projectId: string; from: string }[]): void {
  const { state } = run;
  const main = baseId === undefined;
  const ofRun = (p: Project) => (p.baseId ?? undefined) === baseId;

  // 1. Group folders, by the path of names from the storage root.
  const groupById = new Map(drive.groups.map((g) => [g.id, g]));
  const pathOf = (item: DriveItem): string[] => {
    const names = [item.name];
    let parent = item.parentReference?.id;
    for (let guard = 0; parent && groupById.has(parent) && guard < 10; guard++) {
      const g = groupById.get(parent)!;
      names.unshift(g.name);
      parent = g.parentReference?.id;
    }
    return names;
  };
  const levels: FolderLevel[] = drive.groups.map((g) => ({
    node: { id: g.id, name: g.name, webUrl: str(g.webUrl) },
    parentId: g.parentReference?.id && groupById.has(g.parentReference.id) ? g.parentReference.id : null,
    path: pathOf(g),
  }));
  const groupsBefore = JSON.stringify(state.projectGroups ?? null);
  const groupOf = syncProjectGroups(state, storage, levels, (id) => run.pending.has(id), drive.driveId, baseId);
  if (JSON.stringify(state.projectGroups ?? null) !== groupsBefore) count(run, 'projectGroups');
  const unread = new Set(drive.unread);
  const readable = new Set([drive.folderId, ...drive.groups.filter((g) => !unread.has(g.id)).map((g) => g.id)]);

  const listed = new Set<string>();
  const candidates: FolderCandidate[] = [];
  for (const folder of drive.folders) {
    listed.add(folder.id);
    const parentId = folder.parentReference?.id && groupById.has(folder.parentReference.id) ? folder.parentReference.id : drive.folderId;
    const path = pathOf(folder);
    const place = path.reduce((s, name) => childStorageRaw(s, name), storage);
    // a. A folder I released leaves the state with its projects.
    if (isReleased(state, [itemKey(drive.driveId, folder.id), storageKey(place)])) {
      dropProjects(run, state.projects.filter((p) => extraOf(p).folderId === folder.id).map((p) => p.id));
      continue;
    }
    let project = state.projects.find((p) => extraOf(p).folderId === folder.id);
    const nameBefore = project?.name;
    const meta = drive.metas[folder.id];
    const json = meta && isObj(meta.json) ? (meta.json as Obj) : undefined;
    const check = json ? checkFormat(json, PROJECT_DOC) : undefined;
    if (check && json) noteNewer(run, check, t('stand.file.project', { name: project?.name ?? folder.name }), meta as unknown as DocRead, json.format);
    const refresh = (p: Project | undefined, etag: string | undefined) => {
      if (!p || !meta?.item || run.pending.has(p.id)) return;
      writeIfChanged(run, 'projects', p, { ...p, graph: defined({ ...(p.graph ?? {}), id: meta.item.id, etag, webUrl: str(folder.webUrl) }) });
    };
    // c. A newer projekt.json: only where it lies is remembered.
    if (check?.unreadable) {
      refresh(project, project?.graph?.etag);
      continue;
    }
    if (json && meta?.item) {
      // d. A readable projekt.json.
      project ??= state.projects.find((p) => p.id === json.id);
      if (project && run.pending.has(project.id)) {
        // Kept as it is until the local change is sent.
      } else {
        const next = fromProjectDoc(json, project, state.me);
        if (next) {
          next.name = folder.name;
          delete next.folderOnly;
          const m365 = isObj(json.m365) ? json.m365 : {};
          const extra: Obj = { folderId: folder.id, driveId: drive.driveId, parentId, mainId: drive.folderId };
          for (const [k, v] of Object.entries(m365)) if (typeof v === 'string') extra[k] = v;
          if (isObj(m365.outlookFolders)) for (const [address, id] of Object.entries(m365.outlookFolders)) if (typeof id === 'string') extra[`outlook:${address.toLowerCase()}`] = id;
          // Links found by this program (a plan or list matched by title, the team document) stay
          // until the document names its own; Outlook folders are the document's alone.
          for (const [k, v] of Object.entries(extraOf(next))) if (extra[k] === undefined && !k.startsWith('outlook:')) extra[k] = v;
          next.graph = defined({ id: meta.item.id, etag: meta.item.eTag, webUrl: str(folder.webUrl), extra });
          if (baseId) next.baseId = baseId;
          if (project) writeIfChanged(run, 'projects', project, next);
          else {
            state.projects.push(next);
            project = next;
            count(run, 'projects');
          }
        }
      }
    } else if (meta?.item) {
      // e. Unchanged projekt.json: only its item.
      refresh(project, meta.item.eTag);
    } else if (!project) {
      // f. A plain folder: an ignored candidate stays one, else a folder-only project.
      const ignored = main && (state.folderCandidates ?? []).find((c) => c.ignored && (c.id === folder.id || storageKey(c.storage) === storageKey(place)));
      if (ignored) {
        candidates.push(defined({
          id: ignored.id, name: folder.name, storage: place, modifiedAt: str(folder.lastModifiedDateTime) ?? ignored.modifiedAt,
          modifiedBy: ignored.modifiedBy, folders: ignored.folders, files: ignored.files, ignored: true,
        }) as FolderCandidate);
        continue;
      }
      const parentStorage = path.slice(0, -1).reduce((s, name) => childStorageRaw(s, name), storage);
      const before = state.projects.length;
      project = ensureFolderProject(state, parentStorage, {
        projectId: stableId('pf', folder.id), name: folder.name, modifiedAt: str(folder.lastModifiedDateTime),
        graph: { folderId: folder.id, driveId: drive.driveId, parentId, webUrl: str(folder.webUrl) },
      }, run.at);
      if (baseId) project.baseId = baseId;
      if (state.projects.length !== before) count(run, 'projects');
    }
    if (!project || run.pending.has(project.id)) continue;
    // g. Name, group and place follow the folder.
    if (nameBefore !== undefined && nameBefore !== folder.name) renamed.push({ projectId: project.id, from: nameBefore });
    const groupId = parentId !== drive.folderId ? groupOf.get(parentId) : undefined;
    const next: Project = { ...project, name: folder.name, graph: { ...(project.graph ?? { id: '' }), extra: { ...extraOf(project), parentId, mainId: drive.folderId } } };
    if (groupId) next.groupId = groupId;
    else delete next.groupId;
    // h. Its file root; a vanished project is back.
    if (next.vanishedAt) {
      next.archived = false;
      delete next.vanishedAt;
      delete next.vanishSeen;
    }
    writeIfChanged(run, 'projects', project, next);
    const rootId = `root:${project.id}`;
    let root = state.fileRoots.find((r) => r.id === rootId);
    if (!root) {
      root = { id: rootId, kind: 'project', projectId: project.id, label: project.name };
      state.fileRoots.push(root);
      count(run, 'fileRoots');
    }
    const nextRoot = { ...root, label: project.name, graph: defined({ ...(root.graph ?? {}), id: folder.id, webUrl: str(folder.webUrl), extra: { driveId: drive.driveId } }) };
    setStorageOf(nextRoot, place);
    writeIfChanged(run, 'fileRoots', root, nextRoot);
  }

  // 3. The ignored candidates of the main storage.
  if (main) {
    const before = JSON.stringify(state.folderCandidates ?? []);
    if (JSON.stringify(candidates) !== before) {
      state.folderCandidates = candidates;
      count(run, 'folderCandidates');
    }
  }

  const withFolder = (p: Project) => ofRun(p) && typeof extraOf(p).folderId === 'string';
  const onDrive = (p: Project) => withFolder(p) && extraOf(p).driveId === drive.driveId;
  // 4. Bare folder-only projects whose parent this drive could not show: made again once it can.
  const orphans = state.projects.filter((p) => withFolder(p) && !listed.has(String(extraOf(p).folderId)) && isBareFolderProject(state, p) && !readable.has(String(extraOf(p).parentId ?? '')) && !run.pending.has(p.id));
  if (orphans.length) {
    forgetRoots(state, state.fileRoots.filter((r) => orphans.some((p) => r.projectId === p.id)).map((r) => r.id));
    const drop = new Set(orphans.map((p) => p.id));
    state.projects = state.projects.filter((p) => !drop.has(p.id));
    count(run, 'projects', drop.size);
  }

  // 5. Projects whose folder was not listed although its parent was readable.
  const mine = state.projects.filter((p) => onDrive(p) && !p.archived && (readable.has(String(extraOf(p).parentId ?? '')) || (!extraOf(p).parentId && extraOf(p).mainId === drive.folderId)));
  const missing = mine.filter((p) => !listed.has(String(extraOf(p).folderId)) && !run.pending.has(p.id));
  if (!missing.length) return;
  if (massVanish(mine.length, missing.length)) {
    appLog('warn', 'projektordner', `${missing.length} von ${mine.length} Projektordnern fehlen auf einmal – nicht archiviert`);
    return;
  }
  const drop: string[] = [];
  for (const p of missing) {
    if (isBareFolderProject(state, p) && !p.graph?.id) drop.push(p.id);
    else {
      writeIfChanged(run, 'projects', p, { ...p, archived: true, vanishedAt: run.at });
    }
  }
  dropProjects(run, drop);
}

/** Projects find their channel and notebook: by the Graph id their document names, else by name. */
export function linkProjects(run: Run): void {
  const { state } = run;
  for (const p of state.projects) {
    const extra = extraOf(p);
    const hasDoc = !!p.graph?.id && !p.folderOnly;
    let channel = typeof extra.channelId === 'string' ? state.channels.find((c) => c.graph?.id === extra.channelId) : undefined;
    if (!channel && hasDoc && !extra.channelId) channel = state.channels.find((c) => c.kind === 'channel' && !c.projectId && c.name === p.name);
    if (channel) {
      if (channel.projectId !== p.id) writeIfChanged(run, 'channels', channel, { ...channel, projectId: p.id });
      if (p.teamsChannelId !== channel.id) writeIfChanged(run, 'projects', p, { ...p, teamsChannelId: channel.id });
    }
    const section = typeof extra.sectionId === 'string' ? state.sections.find((s) => s.graph?.id === extra.sectionId) : undefined;
    if (section) {
      if (p.noteSectionId !== section.id || p.notebookId !== section.notebookId) writeIfChanged(run, 'projects', p, { ...p, noteSectionId: section.id, notebookId: section.notebookId });
      continue;
    }
    let notebook = typeof extra.notebookId === 'string' ? state.notebooks.find((n) => n.graph?.id === extra.notebookId) : undefined;
    if (!notebook && hasDoc && !extra.notebookId && !extra.sectionId) notebook = state.notebooks.find((n) => n.scope !== 'personal' && !n.projectId && n.name === p.name);
    if (notebook) {
      if (notebook.scope !== 'project' || notebook.projectId !== p.id) writeIfChanged(run, 'notebooks', notebook, { ...notebook, scope: 'project', projectId: p.id });
      if (p.notebookId !== notebook.id) writeIfChanged(run, 'projects', p, { ...p, notebookId: notebook.id });
    }
  }
}
