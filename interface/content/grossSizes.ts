// The sizes of the large demo set and of its synthetic disk, shared by the
// builder and the disk without loading either.
export const GROSS = { projects: 300, people: 20, mails: 30000, tasks: 8000, events: 15000, contacts: 3000, pages: 2000, chat: 20000, files: 200000 } as const;
/** The project whose folder on the synthetic disk holds the heavy point-cloud export folder. */
export const GROSS_PROJECT = `p-g${GROSS.projects - 1}`;
/** The base path of the synthetic disk. */
export const GROSS_DISK = "/gross";
