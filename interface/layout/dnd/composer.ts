// The bridge between drops and the mail composer: the one open composer of
// the page (for the place it belongs to), drafts kept per place while no
// composer is open, and a new draft handed over to the mail view, which
// opens it when its tab shows.
import type { Scope } from '../../shell/page';
import { currentRoute } from '../../shell/navigation';

export interface ComposerAttachment {
  id: string;
  name: string;
  [field: string]: unknown;
}

export interface ComposerRecipient {
  name: string;
  email: string;
}

export interface OpenComposer {
  ctx: string;
  addAttachments(list: ComposerAttachment[]): void;
  addRecipients(list: ComposerRecipient[]): void;
  insertText(text: string): void;
  revert(): void;
}

export interface StoredDraft {
  id?: string;
  to?: ComposerRecipient[];
  attachments?: ComposerAttachment[];
  body?: string;
  [field: string]: unknown;
}

/** "project:" and the project id, or the scope. */
export function placeContext(scope: Scope, projectId: string | null): string {
  return projectId ? `project:${projectId}` : scope;
}

export function currentPlaceContext(): string {
  const r = currentRoute();
  return placeContext(r.scope, r.projectId);
}

let composer: OpenComposer | null = null;
const drafts = new Map<string, StoredDraft>();
let handed: StoredDraft | null = null;

/** The open composer; only one at a time. Answers the removal. */
export function registerComposer(next: OpenComposer): () => void {
  composer = next;
  return () => {
    if (composer === next) composer = null;
  };
}

/** The open composer when it belongs to the current place. */
export function openComposer(ctx: string = currentPlaceContext()): OpenComposer | null {
  return composer && composer.ctx === ctx ? composer : null;
}

export function storeComposerDraft(ctx: string, draft: StoredDraft): void {
  drafts.set(ctx, draft);
}

export function composerDraft(ctx: string = currentPlaceContext()): StoredDraft | null {
  return drafts.get(ctx) ?? null;
}

export function takeComposerDraft(ctx: string): StoredDraft | null {
  const d = drafts.get(ctx) ?? null;
  drafts.delete(ctx);
  return d;
}

export function dropComposerDraft(ctx: string): void {
  drafts.delete(ctx);
}

export function handOverDraft(draft: StoredDraft): void {
  handed = draft;
}

/** The pending new draft, once; taking it clears it. */
export function takeHandedDraft(): StoredDraft | null {
  const d = handed;
  handed = null;
  return d;
}

/**
 * Adds attachments, recipients and text to the open composer of the place,
 * else to the place's stored draft (recipients whose address is there
 * already are left out; the text goes above the old body). Answers whether
 * one of them took it, and the undo for the toast.
 */
export function addToComposer(data: { attachments?: ComposerAttachment[]; to?: ComposerRecipient[]; text?: string }, ctx: string = currentPlaceContext()): { undo: () => void } | null {
  const open = openComposer(ctx);
  if (open) {
    if (data.attachments?.length) open.addAttachments(data.attachments);
    if (data.to?.length) open.addRecipients(data.to);
    if (data.text) open.insertText(data.text);
    return { undo: () => open.revert() };
  }
  const stored = drafts.get(ctx);
  if (!stored) return null;
  const have = new Set((stored.to ?? []).map((r) => r.email.toLowerCase()));
  const next: StoredDraft = {
    ...stored,
    attachments: [...(stored.attachments ?? []), ...(data.attachments ?? [])],
    to: [...(stored.to ?? []), ...(data.to ?? []).filter((r) => !have.has(r.email.toLowerCase()))],
    body: data.text ? `${data.text}\n${stored.body ?? ''}` : stored.body,
  };
  drafts.set(ctx, next);
  return { undo: () => void drafts.set(ctx, stored) };
}
