// A new Word document in a project folder from a company or project template:
// the template's bytes filled with the project's token values, stored as a
// blob and created in one labelled change. Tokens without a value stay in the
// document as written and are answered so the caller can name them.
import type { AppState, FileNode } from '../../state/core/records';
import { createFile, nodeById } from '../../state/domain/files/fileTree';
import { docFileName, tokenValueFor } from '../../state/domain/projects/docTemplates';
import { t } from '../../shell/lang';
import { docxTokens, fillDocx } from './docxFill';

export const DOCX_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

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
  const filled = fillDocx(bytes, tokenValueFor(ctx.state(), req.projectId));
  const given = req.name?.trim().replace(/\.(docx|dotx)$/i, '');
  const name = given ? `${given}.docx` : docFileName(ctx.state(), template, req.projectId);
  const key = await ctx.putBlob(new Blob([filled.bytes as BlobPart], { type: DOCX_TYPE }));
  let fileId = '';
  ctx.mutate(t('docTemplates.created', { name }), (d) => {
    fileId = createFile(d, { ...req.target, name, mime: DOCX_TYPE, size: filled.bytes.length, content: { type: 'blob', key } });
  });
  return { fileId, missing: filled.missing };
}
