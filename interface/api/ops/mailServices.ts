// What the mail operations use of the sync engine: whether a sent mail still
// waits in the outbound queue, and the MIME text of a mail that exists only
// here. The entry hands them in (shell/start.tsx); without an engine nothing
// is handed to Microsoft 365, so a sent mail can always come back as a draft.
import type { Mail } from '../../state/core/records';

export interface MailServices {
  /** Whether the send of the mail still waits for its delay (not yet started). */
  sendPending?(mailId: string): boolean | Promise<boolean>;
  /** The mail as MIME text, with its internet message id, the way it goes to Microsoft 365. */
  mimeText?(mail: Mail): string | Promise<string>;
}

let services: MailServices = {};

/** Replaces the services named in `next`, keeping the others. */
export function setMailServices(next: MailServices): void {
  services = { ...services, ...next };
}

export function mailServices(): MailServices {
  return services;
}
