// What the mail operations use of the sync engine: whether a sent mail still
// waits in the outbound queue. The main window's engine hands it in when it
// starts (shell/start.tsx); without an engine nothing is handed to Microsoft
// 365, so a sent mail can always come back as a draft.

export interface MailServices {
  /** Whether the send of the mail still waits for its delay (not yet started). */
  sendPending?(mailId: string): boolean | Promise<boolean>;
}

let services: MailServices = {};

export function setMailServices(next: MailServices): void {
  services = next;
}

export function mailServices(): MailServices {
  return services;
}
