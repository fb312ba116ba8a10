// Building blocks the hand-written demo sets share: file nodes with the
// fixed id pattern, folder paths created on the way, mails, generated content.
import type { AppState, FileContent, FileNode, FolderTemplate, Mail, MailAddress, MailAttachment } from "../state/core/records";
import { dropped, iso, sampleText } from "./demoKit";

export type Preview = "pdf" | "plan" | "photo" | "sheet" | "doc" | "cad" | "points";

export function generated(preview: Preview, seed: number, title: string): FileContent {
  return { type: "generated", preview, seed, title };
}

/** Folder trees after the lookup with prefix "folder"; folders mapped to "-" are left out with their sub-folders. */
export function lookedUpFolders(tree: readonly FolderTemplate[]): FolderTemplate[] {
  const out: FolderTemplate[] = [];
  for (const f of tree) {
    if (dropped(f.name, "folder")) continue;
    out.push({ name: sampleText(f.name, "folder"), children: lookedUpFolders(f.children ?? []) });
  }
  return out;
}

/** A tree from a compact text form: "A(B,C(D)),E". */
export function folders(spec: string): FolderTemplate[] {
  let i = 0;
  const level = (): FolderTemplate[] => {
    const list: FolderTemplate[] = [];
    while (i < spec.length && spec[i] !== ")") {
      let name = "";
      while (i < spec.length && !"(),".includes(spec[i])) name += spec[i++];
      const node: FolderTemplate = { name: name.trim(), children: [] };
      if (spec[i] === "(") {
        i++;
        node.children = level();
        i++;
      }
      list.push(node);
      if (spec[i] === ",") i++;
    }
    return list;
  };
  return level();
}

export interface FileSpec {
  /** "/"-separated folder path below the root, German (looked up with prefix "folder"). */
  path: string;
  name: string;
  mime: string;
  size: number;
  content?: FileContent;
  created: Date;
  modified: Date;
  by?: string;
}

/** "f-", the root id, "-" and the number of file nodes at that moment. */
function nextFileId(state: AppState, rootId: string): string {
  return `f-${rootId}-${state.files.length}`;
}

/** The folder at a path below the root, created on the way; null for the root's top; undefined when the lookup drops a part. */
export function folderAt(state: AppState, rootId: string, path: string, at: Date, by: string): string | null | undefined {
  let parentId: string | null = null;
  for (const raw of path.split("/").filter(Boolean)) {
    if (dropped(raw, "folder")) return undefined;
    const name = sampleText(raw, "folder");
    let node: FileNode | undefined = state.files.find(
      (f) => f.rootId === rootId && f.kind === "folder" && (f.parentId ?? null) === parentId && f.name === name,
    );
    if (!node) {
      node = {
        id: nextFileId(state, rootId), rootId, parentId, name, kind: "folder",
        createdAt: iso(at), modifiedAt: iso(at), modifiedBy: by,
      };
      state.files.push(node);
    }
    parentId = node.id;
  }
  return parentId;
}

/** Adds a file (the name looked up; a dropped name or folder adds nothing). Answers the node or undefined. */
export function addFile(state: AppState, rootId: string, spec: FileSpec, defaultBy: string): FileNode | undefined {
  if (dropped(spec.name)) return undefined;
  const by = spec.by ?? defaultBy;
  const parentId = folderAt(state, rootId, spec.path, spec.created, by);
  if (parentId === undefined) return undefined;
  const node: FileNode = {
    id: nextFileId(state, rootId), rootId, parentId, name: sampleText(spec.name), kind: "file",
    mime: spec.mime, size: spec.size, createdAt: iso(spec.created), modifiedAt: iso(spec.modified), modifiedBy: by,
  };
  if (spec.content) node.content = spec.content.type === "blob" ? { type: "blob", key: sampleText(spec.content.key) } : spec.content;
  state.files.push(node);
  return node;
}

export const MIME = {
  pdf: "application/pdf",
  jpg: "image/jpeg",
  png: "image/png",
  csv: "text/csv",
  txt: "text/plain",
  xml: "application/xml",
  las: "application/vnd.las",
  dwg: "image/vnd.dwg",
  dxf: "image/vnd.dxf",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  svg: "image/svg+xml",
  mp4: "video/mp4",
  zip: "application/zip",
} as const;

/** An attachment of a demo mail: {id "att-" + name + "-" + size, …}; undefined when the lookup drops its name. */
export function attachment(name: string, mime: string, size: number, content?: FileContent): MailAttachment | undefined {
  if (dropped(name)) return undefined;
  const shown = sampleText(name);
  const a: MailAttachment = { id: `att-${shown}-${size}`, name: shown, mime, size };
  if (content) a.content = content;
  return a;
}

export interface MailSpec {
  id: string;
  mailboxId: string;
  direction: "in" | "out";
  from: MailAddress;
  to: MailAddress[];
  cc?: MailAddress[];
  subject: string;
  body: string;
  date: Date;
  conversationId: string;
  read?: boolean;
  done?: boolean;
  flagged?: boolean;
  draft?: boolean;
  inReplyTo?: string;
  attachments?: (MailAttachment | undefined)[];
}

export function makeMail(spec: MailSpec): Mail {
  const out = spec.direction === "out";
  const folder = spec.draft ? "drafts" : out ? "sent" : "inbox";
  const mail: Mail = {
    id: spec.id,
    mailboxId: spec.mailboxId,
    folderId: `${spec.mailboxId}:${folder}`,
    conversationId: spec.conversationId,
    direction: spec.direction,
    from: spec.from,
    to: spec.to,
    cc: spec.cc ?? [],
    subject: spec.subject,
    body: spec.body,
    date: iso(spec.date),
    read: spec.read ?? out,
    done: spec.done ?? out,
    flagged: spec.flagged ?? false,
    attachments: (spec.attachments ?? []).filter((a): a is MailAttachment => !!a),
  };
  if (spec.draft) mail.isDraft = true;
  if (spec.inReplyTo) mail.inReplyTo = spec.inReplyTo;
  return mail;
}

/** The standard mailbox folders: id mailbox id + ":" + kind. */
export const MAILBOX_FOLDERS = [
  ["Posteingang", "inbox"],
  ["Entwürfe", "drafts"],
  ["Gesendet", "sent"],
  ["Archiv", "archive"],
  ["Gelöschte Elemente", "trash"],
  ["Projekte", "projects"],
] as const;

export function addMailboxFolders(state: AppState, mailboxId: string): void {
  for (const [name, kind] of MAILBOX_FOLDERS) {
    state.mailFolders.push({ id: `${mailboxId}:${kind}`, mailboxId, parentId: null, name: sampleText(name), kind });
  }
}

/** Keeps the last n entries of the sync log. */
export function cutSyncLog(state: AppState, n = 12): void {
  if (state.sync.length > n) state.sync = state.sync.slice(-n);
}
