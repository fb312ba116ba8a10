// The pull's OneNote reader: my notebooks and the company team's, with the sections of their
// section groups at any depth, the pages of every section in batches, and the content only of
// pages that changed since the state read them, at most 60 a pull (the rest waits for the next).
import type { GraphHttp } from './http';
import { registerPullReader, type PullContext, type Snapshot } from './pull';
import { graphBatch, graphGetAll, GraphError } from './util';

const PAGE_CONTENTS = 60;
const PAGE_SELECT = '$select=id,title,createdDateTime,lastModifiedDateTime,order,links&$top=100';

interface SectionRead {
  id: string;
  displayName?: string;
  pages?: PageRead[];
  [field: string]: unknown;
}
interface GroupRead {
  displayName?: string;
  sections?: SectionRead[];
  sectionGroups?: GroupRead[];
}
interface NotebookRead extends GroupRead {
  id: string;
  [field: string]: unknown;
}
export interface PageRead {
  id: string;
  lastModifiedDateTime?: string;
  content?: string;
  [field: string]: unknown;
}

export interface NotesRead {
  owner: string;
  notebooks: (NotebookRead & { allSections: SectionRead[] })[];
}

/** A notebook's sections: its own and those of its section groups at any depth, named with the groups in front. */
export function notebookSections(notebook: GroupRead): SectionRead[] {
  const out: SectionRead[] = [...(notebook.sections ?? [])];
  const walk = (groups: GroupRead[] | undefined, names: string[]) => {
    for (const g of groups ?? []) {
      const path = [...names, g.displayName ?? ''];
      for (const s of g.sections ?? []) out.push({ ...s, displayName: [...path, s.displayName ?? ''].join(' › ') });
      walk(g.sectionGroups, path);
    }
  };
  walk(notebook.sectionGroups, []);
  return out;
}

/** Notebooks of me and of the team's group, their sections and pages, and changed page contents. */
export async function readNotebooks(http: GraphHttp, teamGroupId: string | undefined, context: Pick<PullContext, 'known'>): Promise<NotesRead[]> {
  const owners = [{ owner: 'me', base: '/me/onenote' }, ...(teamGroupId ? [{ owner: teamGroupId, base: `/groups/${teamGroupId}/onenote` }] : [])];
  const known = (context.known as { pageModified?: (pageId: string) => string | undefined } | undefined)?.pageModified;
  const out: NotesRead[] = [];
  let contents = 0;
  for (const { owner, base } of owners) {
    let notebooks: NotebookRead[];
    try {
      notebooks = await graphGetAll<NotebookRead>(http, `${base}/notebooks?$expand=sections,sectionGroups($expand=sections,sectionGroups($levels=max;$expand=sections))`);
    } catch (e) {
      if (!(e instanceof GraphError) || e.status !== 400) throw e;
      notebooks = await graphGetAll<NotebookRead>(http, `${base}/notebooks?$expand=sections`);
    }
    const read = notebooks.map((n) => ({ ...n, allSections: notebookSections(n) }));
    const sections = read.flatMap((n) => n.allSections);
    const first = await graphBatch<{ value?: PageRead[]; '@odata.nextLink'?: string }>(http, sections.map((s) => `${base}/sections/${s.id}/pages?${PAGE_SELECT}`));
    for (const [i, page] of first.entries()) {
      if (!page) continue;
      const list = [...(page.value ?? [])];
      if (page['@odata.nextLink']) list.push(...(await graphGetAll<PageRead>(http, page['@odata.nextLink'])));
      sections[i].pages = list;
    }
    const changed = sections.flatMap((s) => s.pages ?? []).filter((p) => !known || known(p.id) !== p.lastModifiedDateTime);
    for (const p of changed) {
      if (contents >= PAGE_CONTENTS) break;
      contents += 1;
      const answer = await http.request({ method: 'GET', path: `${base}/pages/${p.id}/content`, responseType: 'text' });
      if (answer.status === 401) throw new GraphError(401, 'InvalidAuthenticationToken', 'Anmeldung nötig');
      if (answer.status >= 200 && answer.status < 300) p.content = String(answer.body ?? '');
    }
    out.push({ owner, notebooks: read });
  }
  return out;
}

async function onenoteStep(http: GraphHttp, context: PullContext, snapshot: Snapshot): Promise<NotesRead[]> {
  const notes = await readNotebooks(http, snapshot.team?.id, context);
  snapshot.notebooks = notes;
  return notes;
}

/** Installs the OneNote reader into the pull; answers a disposer. */
export function registerNoteReaders(): () => void {
  return registerPullReader('onenote', onenoteStep);
}
