// The calendar and time records of the tree.

import type { IsoTime, Day, GraphRef } from "./recordBasics";
import type { MailAddress } from "./mailChatRecords";

// ------------------------------------------------------------ calendar

export type EventResponse = "accepted" | "tentative" | "declined" | "none";
export type ShowAs = "free" | "tentative" | "busy" | "oof" | "elsewhere";

export interface Recurrence {
  freq: "daily" | "weekdays" | "weekly" | "monthly" | "yearly";
  /** ≥ 1; 1 when absent. */
  interval?: number;
  /** Weekdays 0–6 of a weekly rule. */
  days?: number[];
  /** index 1–4, or −1 for the last. */
  nth?: { index: number; weekday: number };
  until?: Day;
  /** Days without occurrence, sorted. */
  exceptions?: Day[];
  /** A Microsoft 365 pattern this model cannot express: shown, never expanded. */
  foreign?: unknown;
}

export interface CalendarEvent {
  id: string;
  ownerId: string;
  title: string;
  start: IsoTime;
  end: IsoTime;
  allDay?: boolean;
  location?: string;
  room?: string;
  resources?: unknown;
  online?: boolean;
  joinUrl?: string;
  attendeeIds: string[];
  external?: MailAddress[];
  optional?: unknown;
  extraAttendees?: unknown;
  responses?: unknown;
  isOrganizer?: boolean;
  response?: EventResponse;
  showAs?: ShowAs;
  reminderMin?: number;
  categories?: string[];
  private?: boolean;
  description?: string;
  projectId?: string;
  taskId?: string;
  fromConversation?: string;
  recurrence?: Recurrence;
  /** The series an expanded occurrence belongs to; occurrence ids are series id + "@" + day. */
  seriesId?: string;
  doneAt?: IsoTime;
  /** Done occurrences of a series: day → time. */
  doneDays?: Record<Day, IsoTime>;
  linkKey?: string;
  ownProject?: boolean;
  readOnly?: boolean;
  /** An appointment of another member, known from the project team's link file. */
  linked?: boolean;
  /** Other projects the team assigned this appointment to. */
  projectConflict?: unknown;
  linkError?: unknown;
  graph?: GraphRef;
}

// ------------------------------------------------------------ time

export interface WorkInterval {
  id: string;
  userId: string;
  start: IsoTime;
  /** Open while absent. */
  end?: IsoTime;
  closedBy?: "pause" | "out";
  graph?: GraphRef;
}

export interface Activity {
  id: string;
  userId: string;
  /** Empty while not yet placed in an interval. */
  workIntervalId: string;
  projectId: string;
  taskId?: string;
  start: IsoTime;
  /** Running while absent. */
  end?: IsoTime;
  title?: string;
  source?: string;
  serviceTypeId?: string;
  billable?: boolean;
  billing?: unknown;
  graph?: GraphRef;
}

export interface TimerMemory {
  projectId: string;
  taskId?: string;
}
