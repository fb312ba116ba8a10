// The small types every record uses: times, days and the link to a record's Microsoft 365 copy.
// They stand apart so that each group of records can take them without importing the whole tree.

export type IsoTime = string;
/** "YYYY-MM-DD", a local calendar day. */
export type Day = string;
/** "HH:MM". */
export type ClockTime = string;

/** Reference to the Microsoft 365 copy of a record. Absent: the record exists only here. */
export interface GraphRef {
  id: string;
  etag?: string;
  webUrl?: string;
  clientUrl?: string;
  detailsEtag?: string;
  extra?: Record<string, unknown>;
  conflict?: unknown;
}
