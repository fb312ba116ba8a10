// Attachments of mails, chat messages and tasks meet the project's files
// here: local files and project files become attachments, the project file
// picker lets the user choose files of a project, and the chip shows one
// attachment with its icon, name and size.
import { useMemo, useState } from 'react';
import { ChevronRight, File as FileIcon, FileSpreadsheet, FileText, Folder, Image, X } from 'lucide-react';
import { DialogFrame } from '../../kit/primitives';
import { kitStore, useKitState } from '../../kit/storeLink';
import { formatBytes, searchMatcher } from '../../state/core/format';
import { uid } from '../../state/core/ids';
import type { AppState, FileNode, MailAttachment } from '../../state/core/records';
import { ancestorsOf, childrenOf, nodeById, projectRootId } from '../../state/domain/files/fileTree';
import { projectTitle } from '../../state/domain/naming/naming';
import { t } from '../../shell/lang';
import { registerFilesMessages } from '../messages';
import { putBlob } from '../blobs';
import './attach.css';
import { extOf, mimeFor } from '../../state/domain/files/fileKinds';

registerFilesMessages();

const OCTET = 'application/octet-stream';

/** A browser file as an attachment; its bytes go into the blob store. */
export async function fileToAttachment(file: File): Promise<MailAttachment> {
  const key = await putBlob(file);
  return { id: uid('att'), name: file.name, mime: file.type || mimeFor(file.name) || OCTET, size: file.size, content: { type: 'blob', key } };
}

/** A project file as an attachment under a new id. */
export function nodeToAttachment(node: FileNode): MailAttachment {
  return { id: uid('att'), name: node.name, mime: node.mime || mimeFor(node.name) || OCTET, size: node.size ?? 0, ...(node.content ? { content: node.content } : {}) };
}

export interface NodesDeps {
  /** Fetches an online-only file's bytes (the mirror's local download); null when it cannot. */
  download?(node: FileNode): Promise<Blob | null>;
  toast(text: string): void;
}

/** Project files as attachments; online-only files are fetched first and left out when that fails. */
export async function nodesToAttachments(nodes: readonly FileNode[], deps: NodesDeps): Promise<MailAttachment[]> {
  const online = nodes.filter((n) => !!n.cloud && n.content?.type === 'blob');
  if (online.length) deps.toast(online.length === 1 ? t('mail.downloading', { name: online[0].name }) : t('mail.downloadingFiles', { count: online.length }));
  const out: MailAttachment[] = [];
  for (const node of nodes) {
    if (!online.includes(node)) {
      out.push(nodeToAttachment(node));
      continue;
    }
    try {
      const blob = deps.download ? await deps.download(node) : null;
      if (!blob) throw new Error('not fetched');
      const key = await putBlob(blob);
      out.push({ ...nodeToAttachment(node), size: blob.size, content: { type: 'blob', key } });
    } catch {
      deps.toast(t('common.couldnTDownload', { name: node.name }));
    }
  }
  return out;
}

/** Opens the browser's file picker and hands over the chosen files. */
export function pickFiles(onPick: (files: File[]) => void, multiple = true, options: { accept?: string; capture?: string } = {}): void {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = multiple;
  if (options.accept) input.accept = options.accept;
  if (options.capture) input.setAttribute('capture', options.capture);
  // The picker's input stays in the page until it is answered (one at a time): a detached input
  // may be collected before its answer comes, and a test driver reaches it there.
  for (const old of document.querySelectorAll('input[data-file-pick]')) old.remove();
  input.hidden = true;
  input.setAttribute('data-file-pick', '');
  document.body.append(input);
  input.addEventListener('change', () => {
    input.remove();
    const files = Array.from(input.files ?? []);
    if (files.length) onPick(files);
  });
  input.click();
}

export interface PickRules {
  /** Tells the user about a file that was not attached. */
  toast(text: string): void;
  /** Files larger than `bytes` are refused with `text` before anything of them is stored. */
  limit?: { bytes: number; text(name: string): string };
}

/**
 * Browser files as attachments, in their order. A file over the size limit, or one the blob store
 * cannot take, is left out with a toast that names it; the others are attached all the same.
 */
export async function filesToAttachments(files: readonly File[], rules: PickRules): Promise<MailAttachment[]> {
  const out: MailAttachment[] = [];
  for (const file of files) {
    if (rules.limit && file.size > rules.limit.bytes) {
      rules.toast(rules.limit.text(file.name));
      continue;
    }
    try {
      out.push(await fileToAttachment(file));
    } catch (e) {
      // IndexedDB rejects with a DOMException, which need not be an Error.
      const message = (e as { message?: unknown } | null)?.message;
      const reason = typeof message === 'string' && message ? message : String(e);
      rules.toast(t('mail.attachmentNotStored', { name: file.name, reason }));
    }
  }
  return out;
}

/** Opens the browser's file picker and hands over the chosen files as attachments (see `filesToAttachments`). */
export function pickUpload(onPick: (attachments: MailAttachment[]) => void, rules: PickRules, multiple = true, options: { accept?: string; capture?: string } = {}): void {
  pickFiles((files) => void filesToAttachments(files, rules).then((picked) => {
    if (picked.length) onPick(picked);
  }), multiple, options);
}

type IconKind = 'image' | 'sheet' | 'document' | 'file';

export function attachmentIconKind(name: string, mime: string): IconKind {
  const ext = extOf(name);
  if (mime.startsWith('image/') || ['jpg', 'jpeg', 'png', 'gif', 'webp'].includes(ext)) return 'image';
  if (['xls', 'xlsx', 'csv', 'ods'].includes(ext) || mime.includes('sheet')) return 'sheet';
  if (['pdf', 'doc', 'docx', 'txt', 'xml', 'md'].includes(ext)) return 'document';
  return 'file';
}

export function AttachmentIcon({ name, mime, size = 16 }: { name: string; mime: string; size?: number }) {
  const kind = attachmentIconKind(name, mime);
  const Icon = kind === 'image' ? Image : kind === 'sheet' ? FileSpreadsheet : kind === 'document' ? FileText : FileIcon;
  return <Icon size={size} aria-hidden="true" />;
}

export function AttachmentChip({ attachment, onOpen, onRemove }: { attachment: MailAttachment; onOpen?: () => void; onRemove?: () => void }) {
  return (
    <span className="att-chip" data-attachment={attachment.id}>
      <button type="button" className="att-chip-open" onClick={onOpen} disabled={!onOpen} title={onOpen ? t('common.preview') : undefined}>
        <AttachmentIcon name={attachment.name} mime={attachment.mime} />
        <span className="dv-ellipsis">{attachment.name}</span>
        <span className="att-chip-size">{formatBytes(attachment.size)}</span>
      </button>
      {onRemove && (
        <button type="button" className="att-chip-remove" aria-label={t('common.removeAttachment')} title={t('common.removeAttachment')} onClick={onRemove}>
          <X size={13} aria-hidden="true" />
        </button>
      )}
    </span>
  );
}

const collator = new Intl.Collator('de', { numeric: true, sensitivity: 'base' });

/** The picker's rows: the folder's items (folders first, by name), or every file matching all words. */
export function pickerItems(state: AppState, projectId: string, folderId: string | null, query: string): FileNode[] {
  const rootId = projectRootId(projectId);
  if (query.trim()) {
    const match = searchMatcher(query);
    const out: FileNode[] = [];
    const walk = (parent: string | null) => {
      for (const n of childrenOf(state, rootId, parent)) {
        if (n.kind === 'folder') walk(n.id);
        else if (match(n.name)) out.push(n);
      }
    };
    walk(null);
    return out.sort((a, b) => collator.compare(a.name, b.name));
  }
  return childrenOf(state, rootId, folderId)
    .slice()
    .sort((a, b) => (a.kind === b.kind ? collator.compare(a.name, b.name) : a.kind === 'folder' ? -1 : 1));
}

export function ProjectFilePicker({ projectId, onPick, onClose }: { projectId: string; onPick: (nodes: readonly FileNode[]) => void; onClose: () => void }) {
  const state = useKitState();
  const project = state.projects.find((p) => p.id === projectId);
  const [folder, setFolder] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<string[]>([]);
  const items = useMemo(() => pickerItems(state, projectId, folder, query), [state, projectId, folder, query]);
  const trail = folder ? [...ancestorsOf(state, nodeById(state, folder)!).reverse(), nodeById(state, folder)!] : [];
  const toggle = (id: string) => setChosen((c) => (c.includes(id) ? c.filter((x) => x !== id) : [...c, id]));
  const attach = () => {
    const nodes = chosen.map((id) => nodeById(kitStore().getState(), id)).filter((n): n is FileNode => !!n);
    if (!nodes.length) return;
    onPick(nodes);
  };
  return (
    <DialogFrame
      title={t('mail.attachProjectFile')}
      width={560}
      className="att-picker"
      onClose={onClose}
      footer={
        <>
          <span className="att-picker-count">{t('mail.selected', { count: chosen.length })}</span>
          <button type="button" className="app-btn" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="app-btn is-primary" disabled={!chosen.length} onClick={attach}>
            {t('common.attach')}
          </button>
        </>
      }
    >
      <input className="att-picker-search app-input" type="search" value={query} placeholder={t('mail.searchFiles')} aria-label={t('mail.searchFiles')} onChange={(e) => setQuery(e.target.value)} />
      {!query.trim() && (
        <nav className="att-picker-path" aria-label={t('mail.attachProjectFile')}>
          <button type="button" className="app-link" onClick={() => setFolder(null)}>
            {project ? `${project.number ? project.number + ' ' : ''}${projectTitle(project)}` : projectId}
          </button>
          {trail.map((n) => (
            <span key={n.id}>
              <ChevronRight size={12} aria-hidden="true" />
              <button type="button" className="app-link" onClick={() => setFolder(n.id)}>
                {n.name}
              </button>
            </span>
          ))}
        </nav>
      )}
      <ul className="att-picker-list" aria-label={t('mail.attachProjectFile')}>
        {items.length === 0 && <li className="att-picker-empty">{query.trim() ? t('common.noResults') : t('mail.folderIsEmpty')}</li>}
        {items.map((n) =>
          n.kind === 'folder' ? (
            <li key={n.id}>
              <button type="button" className="att-picker-row" onClick={() => setFolder(n.id)}>
                <Folder size={16} aria-hidden="true" />
                <span className="dv-ellipsis">{n.name}</span>
              </button>
            </li>
          ) : (
            <li key={n.id}>
              <label className="att-picker-row">
                <input type="checkbox" checked={chosen.includes(n.id)} onChange={() => toggle(n.id)} />
                <AttachmentIcon name={n.name} mime={n.mime ?? ''} />
                <span className="dv-ellipsis">{n.name}</span>
                <span className="att-chip-size">{formatBytes(n.size ?? 0)}</span>
              </label>
            </li>
          ),
        )}
      </ul>
    </DialogFrame>
  );
}
