// A new Word document in a project folder from a company or project template:
// the template's bytes filled with the project's token values, stored as a
// blob and created in one labelled change. Tokens without a value stay in the
// document as written and are answered so the caller can name them.
import type { AppState, FileNode } from '../../state/core/records';
import { nodeById } from '../../state/domain/files/fileTree';
import { createDocxFile, DOCX_MIME, documentTemplateFolders, fileNameTokens, fillFileName } from '../../state/domain/projects/docTemplates';
import { t } from '../../shell/lang';
import { docxTokens, fillDocx } from './docxFill';

export interface FromTemplateRequest {
  templateId: string;
  projectId: string;
  name?: string;
  target: { rootId: string; parentId: string | null };
}

export interface FromTemplateContext {
  state: () => AppState;
  mutate: (label: string, recipe: (draft: AppState) => void) => void;
  bytesOf: (node: FileNode) => Promise<Uint8Array | null>;
  putBlob: (blob: Blob) => Promise<string>;
}

/** A template's bytes wherever they are: the blob store, a file on this device, or a generated demo document. */
export async function templateBytes(node: FileNode): Promise<Uint8Array | null> {
  const { fileBlob } = await import('../download');
  const bytes = new Uint8Array(await (await fileBlob(node)).blob.arrayBuffer());
  return bytes.length ? bytes : null;
}

export interface FolderLister {
  isListed: (rootId: string, folderId: string | null) => boolean;
  ensure: (rootId: string, folderId: string | null) => unknown;
}

const MOST_TEMPLATE_FOLDERS = 500;

/**
 * Asks the file mirror to list the template folders and the folders below them that it has not
 * listed yet. A folder on disk that was never shown has no records of its contents, so its
 * templates would be missing; called again as the state grows, it goes one level deeper each time.
 * `asked` holds the folders asked for already, so one that cannot be listed is not asked again.
 */
export function listTemplateFolders(state: AppState, projectId: string, lister: FolderLister, asked: Set<string>): void {
  const sources = documentTemplateFolders(state, projectId);
  if (!sources.length) return;
  const subfolders = new Map<string, FileNode[]>();
  for (const f of state.files) {
    if (f.kind !== 'folder' || f.trashedAt || !f.parentId) continue;
    const list = subfolders.get(f.parentId);
    if (list) list.push(f);
    else subfolders.set(f.parentId, [f]);
  }
  const seen = new Set<string>();
  const walk = (folder: FileNode) => {
    if (seen.size >= MOST_TEMPLATE_FOLDERS || seen.has(folder.id)) return;
    seen.add(folder.id);
    if (!lister.isListed(folder.rootId, folder.id)) {
      if (!asked.has(folder.id)) {
        asked.add(folder.id);
        void lister.ensure(folder.rootId, folder.id);
      }
      return;
    }
    for (const child of subfolders.get(folder.id) ?? []) walk(child);
  };
  for (const source of sources) walk(source.folder);
}

export async function templateTokens(templateId: string, ctx: Pick<FromTemplateContext, 'state' | 'bytesOf'>): Promise<string[]> {
  const node = nodeById(ctx.state(), templateId);
  const bytes = node && node.kind === 'file' ? await ctx.bytesOf(node) : null;
  return bytes ? docxTokens(bytes) : [];
}

export async function createFromTemplate(req: FromTemplateRequest, ctx: FromTemplateContext): Promise<{ fileId: string; missing: string[] }> {
  const template = nodeById(ctx.state(), req.templateId);
  if (!template || template.kind !== 'file' || template.trashedAt) throw new Error(t('docTemplates.notFound'));
  const bytes = await ctx.bytesOf(template);
  if (!bytes) throw new Error(t('docTemplates.notFound'));
  const filled = fillDocx(bytes, fileNameTokens(ctx.state(), req.projectId));
  const given = req.name?.trim().replace(/\.(docx|dotx)$/i, '');
  const name = given ? `${given}.docx` : fillFileName(ctx.state(), template, req.projectId);
  const key = await ctx.putBlob(new Blob([filled.bytes as BlobPart], { type: DOCX_MIME }));
  let fileId = '';
  ctx.mutate(t('docTemplates.created', { name }), (d) => {
    fileId = createDocxFile(d, req.target, name, key, filled.bytes.length);
  });
  return { fileId, missing: filled.missing };
}
