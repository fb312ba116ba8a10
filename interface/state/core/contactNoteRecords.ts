// The contact and note records of the tree.

import type { IsoTime, GraphRef } from "./recordBasics";
import type { FileContent } from "./fileRecords";

// ------------------------------------------------------------ contacts

export interface Contact {
  id: string;
  name: string;
  organization?: string;
  jobTitle?: string;
  emails: string[];
  phones: string[];
  /** One line, parts joined by ", ". */
  address?: string;
  notes?: string;
  status: "confirmed" | "suggested";
  /** A personal contact; absent: a company contact. */
  ownerId?: string;
  projectIds: string[];
  source: "manual" | "mail" | (string & {});
  createdAt: IsoTime;
  graph?: GraphRef;
}

// ------------------------------------------------------------ notes

export interface Notebook {
  id: string;
  name: string;
  scope: "company" | "personal" | "project";
  projectId?: string;
  ownerId?: string;
  graph?: GraphRef;
}

export interface Section {
  id: string;
  notebookId: string;
  name: string;
  order: number;
  graph?: GraphRef;
}

export interface PageBlock {
  id: string;
  type: "h1" | "h2" | "h3" | "p" | "bullet" | "number" | "todo" | (string & {});
  text: string;
  checked?: boolean;
  image?: FileContent;
  children?: PageBlock[];
}

export interface Page {
  id: string;
  sectionId: string;
  title: string;
  blocks: PageBlock[];
  createdAt: IsoTime;
  updatedAt: IsoTime;
  updatedBy: string;
  order: number;
  icon?: string;
  graph?: GraphRef;
}
