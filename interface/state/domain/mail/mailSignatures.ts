// The signature of each mailbox: the default built from the company and the
// owner, the one the user stored, and swapping one for the other in a body.

import type { AppState } from "../../core/records";
import { msg } from "../shared/domainMessages";

export function defaultSignature(state: AppState, mailboxId: string): string {
  const box = state.mailboxes.find((m) => m.id === mailboxId);
  const lines = [msg("mail.signatureGreeting")];
  if (box?.kind === "shared") {
    lines.push(state.company?.name ?? "", box.address);
  } else {
    const owner = state.people.find((p) => p.id === box?.ownerId);
    lines.push([owner?.name, owner?.title, state.company?.name].map((x) => (x ?? "").trim()).filter(Boolean).join(" · "));
    if (owner?.phone) lines.push(msg("mail.phone", { phone: owner.phone }));
  }
  return lines.filter((l) => l.trim()).join("\n");
}

export function storedSignature(state: AppState, mailboxId: string): string | undefined {
  const value = state.personalSetup?.[state.me]?.signatures?.[mailboxId];
  return typeof value === "string" ? value : undefined;
}

export function signatureOf(state: AppState, mailboxId: string): string {
  return storedSignature(state, mailboxId) ?? defaultSignature(state, mailboxId);
}

export function setSignature(state: AppState, mailboxId: string, text: string | null): void {
  state.personalSetup ??= {};
  const own = (state.personalSetup[state.me] ??= {});
  const map = { ...(own.signatures ?? {}) };
  if (text === null) delete map[mailboxId];
  else map[mailboxId] = text.replace(/\s+$/, "");
  if (Object.keys(map).length) own.signatures = map;
  else delete own.signatures;
}

export function replaceSignature(body: string, oldSignature: string, newSignature: string): string {
  const old = (oldSignature ?? "").trim();
  if (!old) return body;
  const at = body.lastIndexOf(old);
  if (at < 0) return body;
  return body.slice(0, at) + (newSignature ?? "").trim() + body.slice(at + old.length);
}
