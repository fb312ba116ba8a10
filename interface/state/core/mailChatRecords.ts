// The mail and chat records of the tree.

import type { IsoTime, Day, ClockTime, GraphRef } from "./recordBasics";
import type { FileContent } from "./fileRecords";

// ------------------------------------------------------------ mail

export interface MailCategory {
  displayName: string;
  /** "preset0" … "preset24", or "none". */
  color: string;
}

export interface WorkingHours {
  /** 0 = Sunday … 6. */
  days: number[];
  start: ClockTime;
  end: ClockTime;
}

export interface Mailbox {
  id: string;
  kind: "personal" | "shared";
  name: string;
  address: string;
  ownerId?: string;
  categories?: MailCategory[];
  workingHours?: WorkingHours;
  graph?: GraphRef;
}

export type MailFolderKind =
  | "inbox" | "sent" | "drafts" | "archive" | "trash" | "projects" | "project" | "custom";

export interface MailFolder {
  id: string;
  mailboxId: string;
  parentId: string | null;
  name: string;
  kind: MailFolderKind;
  projectId?: string;
  graph?: GraphRef;
}

export interface MailAddress {
  name: string;
  email: string;
}

export interface MailAttachment {
  id: string;
  name: string;
  mime: string;
  size: number;
  content?: FileContent;
  inline?: boolean;
  graph?: GraphRef;
}

export interface Mail {
  id: string;
  mailboxId: string;
  folderId: string;
  conversationId: string;
  direction: "in" | "out";
  from: MailAddress;
  to: MailAddress[];
  cc: MailAddress[];
  bcc?: MailAddress[];
  subject: string;
  /** Plain text with "\n" line ends. */
  body: string;
  date: IsoTime;
  read: boolean;
  /** Settled by the user. */
  done: boolean;
  flagged: boolean;
  flagDue?: Day;
  categories?: string[];
  attachments: MailAttachment[];
  /** A mail with isDraft false is no draft either. */
  isDraft?: boolean;
  internetMessageId?: string;
  references?: string[];
  inReplyTo?: string;
  /** "own": counted as an item of its own instead of its conversation. */
  item?: "own";
  shared?: { projectId: string; by: string; at: IsoTime; sourceMailId: string; file?: unknown };
  archivedFolderId?: string;
  templateSource?: {
    subject: string;
    body: string;
    to: string;
    /** What filling put in: the inserted values of subject and body, the recipients' addresses. */
    filled: { subject: string[]; body: string[]; to: string[] };
  };
  sendError?: unknown;
  linkedBy?: unknown;
  projectConflict?: unknown;
  linkError?: unknown;
  graph?: GraphRef;
}

// ------------------------------------------------------------ chat

export interface Channel {
  id: string;
  kind: "channel" | "chat";
  name: string;
  memberIds: string[];
  projectId?: string;
  graph?: GraphRef;
}

export interface ChatMessage {
  id: string;
  channelId: string;
  authorId: string;
  text: string;
  at: IsoTime;
  /** Thread root. */
  parentId?: string;
  reactions: { emoji: string; userIds: string[] }[];
  edited?: boolean | IsoTime;
  deleted?: boolean | IsoTime;
  attachments?: unknown[];
  cards?: unknown[];
  system?: "callStarted" | "callEnded";
  pinned?: { by: string; at: IsoTime };
  sendError?: unknown;
  graph?: GraphRef;
}
