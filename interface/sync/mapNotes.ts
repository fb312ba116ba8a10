// The mapper's OneNote part: notebooks of me and of the company team, their sections and pages.
// A page's blocks change only when its content was read this time; what an owner that was read
// no longer has is removed.
import { stableId } from '../state/core/ids';
import type { Notebook, Page, Section } from '../state/core/contactNoteRecords';
import { msg } from '../state/domain/shared/domainMessages';
import { count, defined, isObj, removeWhere, str, writeIfChanged, type Obj, type Run } from './mapRun';
import type { NotesRead } from './noteReaders';
import { pageBlocks } from './util';

const href = (links: unknown, key: string): string | undefined => {
  const l = isObj(links) ? links[key] : undefined;
  return isObj(l) ? str(l.href) : undefined;
};

const ownerOf = (r: { graph?: { extra?: Record<string, unknown> } }) => String(r.graph?.extra?.owner ?? '');

export function mapNotes(run: Run, reads: readonly NotesRead[]): void {
  const { state } = run;
  for (const read of reads) {
    const personal = read.owner === 'me';
    const seen = new Set<string>();
    for (const nb of read.notebooks) {
      seen.add(nb.id);
      let notebook = state.notebooks.find((x) => x.graph?.id === nb.id);
      if (!notebook) {
        notebook = { id: stableId('nb', nb.id), name: String(nb.displayName ?? ''), scope: personal ? 'personal' : 'company' };
        state.notebooks.push(notebook);
        count(run, 'notebooks');
      }
      if (!run.pending.has(notebook.id)) {
        // A notebook linked to a project keeps that link; the run links it again further on.
        const linked = notebook.scope === 'project' && !!notebook.projectId;
        writeIfChanged(run, 'notebooks', notebook, defined({
          ...notebook,
          name: String(nb.displayName ?? notebook.name),
          scope: linked ? 'project' : personal ? 'personal' : 'company',
          ownerId: personal ? state.me : linked ? notebook.ownerId : undefined,
          graph: defined({ ...(notebook.graph ?? {}), id: nb.id, webUrl: href(nb.links, 'oneNoteWebUrl'), clientUrl: href(nb.links, 'oneNoteClientUrl'), extra: { owner: read.owner } }),
        } as Notebook));
      }
      nb.allSections.forEach((s, position) => {
        seen.add(s.id);
        let section = state.sections.find((x) => x.graph?.id === s.id);
        if (!section) {
          section = { id: stableId('sec', s.id), notebookId: notebook.id, name: String(s.displayName ?? ''), order: position };
          state.sections.push(section);
          count(run, 'sections');
        }
        if (!run.pending.has(section.id)) {
          writeIfChanged(run, 'sections', section, defined({
            ...section,
            notebookId: notebook.id,
            name: String(s.displayName ?? section.name),
            order: position,
            graph: defined({ ...(section.graph ?? {}), id: s.id, webUrl: href(s.links, 'oneNoteWebUrl'), clientUrl: href(s.links, 'oneNoteClientUrl'), extra: { owner: read.owner } }),
          } as Section));
        }
        (s.pages ?? []).forEach((p: Obj, i) => {
          const gid = String(p.id);
          seen.add(gid);
          let page = state.pages.find((x) => x.graph?.id === gid);
          const created = str(p.createdDateTime) ?? run.at;
          if (!page) {
            page = { id: stableId('pg', gid), sectionId: section.id, title: '', blocks: [], createdAt: created, updatedAt: str(p.lastModifiedDateTime) ?? created, updatedBy: state.me, order: i };
            state.pages.push(page);
            count(run, 'pages');
          }
          if (run.pending.has(page.id)) return;
          const content = typeof p.content === 'string' ? p.content : undefined;
          writeIfChanged(run, 'pages', page, defined({
            ...page,
            sectionId: section.id,
            title: str(p.title) || msg('common.untitledPage'),
            order: typeof p.order === 'number' ? p.order : i,
            createdAt: created,
            updatedBy: page.updatedBy || state.me,
            updatedAt: content !== undefined ? str(p.lastModifiedDateTime) ?? page.updatedAt : page.updatedAt,
            blocks: content !== undefined ? pageBlocks(content, page.id) : page.blocks,
            graph: defined({ ...(page.graph ?? {}), id: gid, webUrl: href(p.links, 'oneNoteWebUrl'), clientUrl: href(p.links, 'oneNoteClientUrl'), extra: { owner: read.owner } }),
          } as Page));
        });
      });
    }
    const gone = (r: { id: string; graph?: { id: string; extra?: Record<string, unknown> } }) =>
      !!r.graph?.id && ownerOf(r) === read.owner && !seen.has(r.graph.id) && !run.pending.has(r.id);
    state.pages = removeWhere(run, 'pages', state.pages, gone);
    state.sections = removeWhere(run, 'sections', state.sections, gone);
    state.notebooks = removeWhere(run, 'notebooks', state.notebooks, gone);
  }
}
