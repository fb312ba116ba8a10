// What the steps of the demo set share: the builder's context, the ids of the staff the
// data refers to, the lookups of people, addresses and tasks, and texts used in more than one place.
import type { AppState, MailAddress, Person, Task } from "../state/core/records";
import { sampleText as T } from "./demoKit";

export const LEAD = "u-jonas", TECH = "u-lea", FIELD = "u-timo", OFFICE = "u-sabine", DIRECTOR = "u-martin";

export interface Ctx {
  s: AppState;
  now: Date;
  /** Demo clock: mails, chat, files, devices and notes. */
  demo: Date;
  /** Working days back on the demo clock → calendar days. */
  wd: (n: number) => number;
  /** Working days on the real clock → calendar days. */
  wdReal: (n: number) => number;
}

export function person(s: AppState, id: string): Person {
  return s.people.find((p) => p.id === id)!;
}

export function addr(s: AppState, id: string): MailAddress {
  const p = s.people.find((x) => x.id === id);
  if (p) return { name: p.name, email: p.email };
  const c = s.contacts.find((x) => x.id === id)!;
  return { name: c.name, email: c.emails[0] ?? "" };
}

export function task(s: AppState, projectId: string, title: string): Task {
  const t = s.tasks.find((x) => x.projectId === projectId && x.title === T(title));
  if (!t) throw new Error(`Beispieldaten: Aufgabe ${title} fehlt in ${projectId}`);
  return t;
}

export function bucketOf(s: AppState, projectId: string, index: number): string {
  return s.buckets.filter((b) => b.projectId === projectId).sort((a, b) => a.order - b.order)[index].id;
}

export const CADASTRAL_XML = `<?xml version="1.0" encoding="UTF-8"?>
<AX_Bestandsdatenauszug>
  <AX_Flurstueck gml:id="DEBWL0010000abcd">
    <gemarkung>Talbach</gemarkung>
    <flurstuecksnummer>1184/3</flurstuecksnummer>
    <amtlicheFlaeche>642</amtlicheFlaeche>
    <lage>Am Rebhang 9</lage>
  </AX_Flurstueck>
</AX_Bestandsdatenauszug>`;
