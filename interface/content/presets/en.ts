// English texts of the built-in presets, applied whole-text, and the
// translation of a German preset into English.
import type { FolderTemplate } from "../../state/core/records";
import { translateRuleTokens } from "../../state/domain/mail/mailRules";
import { localizeTokens } from "../../state/domain/naming/tokens";
import type { CompanyPreset } from "./companyPresets";

const same = (...texts: string[]): [string, string][] => texts.map((x) => [x, x]);

export const PRESET_EN: Readonly<Record<string, string>> = Object.fromEntries([
  ["Vermessungsbüro (ÖbVI)", "Surveying office"],
  ["Agentur", "Agency"],
  ["Ablauf, Projektvorlagen mit Gemarkung und Flurstück, Nummern „26-014“, Ordner 01_Eingang/02_Ausgang", "Workflow, project templates with cadastral district and parcel, numbers like “26-014”, folders 01_Incoming/02_Outgoing"],
  ["Ablauf mit Freigabe beim Kunden, Kampagnen- und Social-Media-Vorlage, Nummern „NL-2026-041“", "Workflow with client approval, campaign and social media templates, numbers like “NL-2026-041”"],
  ["Neu", "New"], ["In Arbeit", "In progress"], ["Beim Kunden", "With client"], ["Fertig", "Done"], ["Wartet extern", "Waiting on others"],
  ["Backlog", "Backlog"], ["ToDo", "To do"], ["In Bearbeitung", "In progress"], ["Bearbeitung Extern", "External work"], ["Prüfung", "Review"],
  ["Abgeschlossen", "Completed"], ["Offen", "Open"], ["Außendienst", "Field work"], ["Beim Amt", "At the authority"], ["Erledigt", "Done"],
  ["Innendienst / Planung", "Office work / planning"], ["Konzept", "Concept"], ["Freigabe Kunde", "Client approval"], ["Umsetzung", "Execution"],
  ["In Produktion", "In production"], ["Freigegeben", "Approved"], ["Abgerechnet", "Invoiced"], ["Verworfen", "Discarded"], ["Ideen", "Ideas"],
  ["Geplant", "Planned"], ["Live", "Live"],
  ["Behörde", "Authority"], ["Privat", "Private"], ["Rechnung", "Invoice"], ["Termin", "Appointment"], ["Warten auf Antwort", "Waiting for reply"],
  ["Wichtig", "Important"], ["Auszeit", "Time off"], ["Buchhaltung", "Accounting"], ["Freelancer", "Freelancer"], ["Freigabe nötig", "Approval needed"],
  ["Kunde wartet", "Client waiting"], ["Pitch", "Pitch"],
  ["Vorlagen", "Templates"], ["01_Eingang", "01_Incoming"], ["02_Ausgang", "02_Outgoing"], ["03_Messung", "03_Survey"], ["04_Planung", "04_Planning"],
  ["05_Prüfung", "05_Review"], ["06_Abgabe", "06_Submission"], ["07_Bilder", "07_Images"], ["08_Rechnung", "08_Invoice"], ...same("09_Software", "10_Export"),
  ["11_Dokumente", "11_Documents"], ["12_KI", "12_AI"], ["99_Alt", "99_Archive"], ["Abgabe VA", "Submission to survey office"],
  ["Absteckdaten", "Setting-out data"], ["Beanstandungen", "Objections"], ["Beanstandungen VA", "Objections from survey office"],
  ["Bestandsaufnahme", "As-built survey"], ["Bestandsplan", "As-built plan"], ["Eigentümernachweis", "Proof of ownership"], ["FN-Bekanntgabe", "Update notice"],
  ["Flächenberechnung", "Area calculation"], ["Fortführungsnachweis", "Cadastral update record"], ["Fortführungsriss", "Survey sketch"],
  ["Katasterauszüge", "Cadastral extracts"], ["Lageplan", "Site plan"], ["Messprotokolle", "Survey logs"], ["Rechnungen", "Invoices"],
  ["Rechnungsentwurf", "Draft invoice"], ["Reservierungen", "Reservations"], ["Teilungsanzeige", "Subdivision notice"], ["Teilungsplan", "Subdivision plan"],
  ["Entwürfe", "Drafts"], ["Redaktionsplan", "Content calendar"], ["Fotos", "Photos"], ["Intern", "Internal"], ["Kunde", "Client"], ["Schriften", "Fonts"],
  ...same("Export", "Import", "Agisoft", "BricsCAD", "CloudCompare", "Cremer", "GeoTKF", "VermCAD", "Briefing", "Final", "Assets", "Posts", "Reporting", "Digital", "Logos", "Motion", "Print"),
  ["Vermessungsprojekt", "Survey project"], ["Gebäudeeinmessung", "Building survey"], ["Kampagne", "Campaign"], ["Social-Media-Betreuung", "Social media management"],
  ["Standard für Lage-, Bestands- und Absteckungsaufträge", "Default for site plans, as-built surveys and setting-out jobs"],
  ["Einmessung nach Fertigstellung, Übernahme ins Kataster", "Survey after completion, entry into the cadastre"],
  ["Print, Social und Funk – vom Briefing bis zur Abrechnung", "Print, social and radio – from briefing to invoice"],
  ["Monatliche Betreuung mit Redaktionsplan", "Monthly management with a content calendar"],
  ["Architekt", "Architect"], ["Auftraggeber", "Client"], ["Rechnungsempfänger", "Invoice recipient"], ["Vermessungsbehörde", "Surveying authority"],
  ["Art Direction", "Art direction"], ["Fotografie", "Photography"], ["Produktion", "Production"], ["Abgabetermin", "Due date"], ["Auftragswert", "Order value"],
  ["Flurstück", "Parcel"], ["Gemarkung", "Cadastral district"], ["Objektadresse", "Site address"], ["Budget", "Budget"], ["Kampagnenstart", "Campaign start"],
  ["Kanäle", "Channels"], ["Marke", "Brand"], ["Posts pro Woche", "Posts per week"],
  ["DFK/NAS einholen", "Obtain cadastral data (DFK/NAS)"], ["Baulasten und Kanalplan anfragen", "Request easements and sewer plan"],
  ["Anfrage an Baurechtsamt und Stadtwerke", "Request to the building authority and utilities"], ["Bestandsplan zeichnen", "Draw as-built plan"],
  ["Lageplan erstellen", "Create site plan"], ["Vorabsteckung", "Preliminary setting-out"], ["Schnurgerüst einschneiden", "Set out batter boards"],
  ["Gebäude einmessen", "Survey the building"], ["Fortführungsriss erstellen", "Create survey sketch"], ["Übernahme beim Amt beantragen", "Apply for entry at the authority"],
  ["Briefing aufnehmen", "Take the briefing"], ["Moodboard", "Moodboard"], ["Konzept präsentieren", "Present the concept"], ["Reinzeichnung", "Final artwork"],
  ["Druckdaten an Produktion", "Send print files to production"], ["Redaktionsplan Monat", "Monthly content calendar"], ["Reporting Vormonat", "Report on previous month"],
  ["Auftragsbestätigung f{projekt.nummer} – f{projekt.name}", "Order confirmation f{projekt.nummer} – f{projekt.name}"],
  ["Anfrage Baulasten und Kanalplan – Flst. f{variablen.flurstueck}, f{variablen.gemarkung}", "Request for easements and sewer plan – parcel f{variablen.flurstueck}, f{variablen.gemarkung}"],
  ["Briefing-Bestätigung f{projekt.name}", "Briefing confirmation f{projekt.name}"],
  ["Sehr geehrte Damen und Herren,\n\nvielen Dank für Ihren Auftrag. Hiermit bestätigen wir die Vermessung für das Objekt f{variablen.adresse} (Gemarkung f{variablen.gemarkung}, Flurstück f{variablen.flurstueck}) unter unserer Projektnummer f{projekt.nummer}.\n\nAls Abgabetermin haben wir den f{variablen.abgabe} vorgesehen. Für Rückfragen erreichen Sie mich jederzeit unter dieser Adresse.\n\nMit freundlichen Grüßen\nf{ich.name}\nf{unternehmen.name}",
    "Dear Sir or Madam,\n\nThank you for your order. We hereby confirm the survey of the property at f{variablen.adresse} (cadastral district f{variablen.gemarkung}, parcel f{variablen.flurstueck}) under our project number f{projekt.nummer}.\n\nWe have planned the delivery for f{variablen.abgabe}. If you have any questions, you can reach me at this address at any time.\n\nKind regards\nf{ich.name}\nf{unternehmen.name}"],
  ["Sehr geehrte Damen und Herren,\n\nfür eine Vermessung auf dem Flurstück f{variablen.flurstueck}, Gemarkung f{variablen.gemarkung}, bitten wir um einen Auszug aus dem Baulastenverzeichnis sowie um den aktuellen Kanalplan des Grundstücks.\n\nVielen Dank und freundliche Grüße\nf{ich.name}\nf{unternehmen.name}",
    "Dear Sir or Madam,\n\nFor a survey of parcel f{variablen.flurstueck}, cadastral district f{variablen.gemarkung}, we kindly ask for an extract from the register of easements and the current sewer plan of the plot.\n\nThank you and kind regards\nf{ich.name}\nf{unternehmen.name}"],
  ["Hallo,\n\nvielen Dank für das Briefing. Wir haben alles für f{variablen.marke} aufgenommen und starten wie besprochen mit dem Konzept; der Kampagnenstart am f{variablen.kampagnenstart} steht.\n\nViele Grüße\nf{ich.name}",
    "Hello,\n\nThank you for the briefing. We have noted everything for f{variablen.marke} and will start on the concept as agreed; the campaign start on f{variablen.kampagnenstart} stands.\n\nBest regards\nf{ich.name}"],
]);

/** German texts that were asked for and had no English entry. */
export const missingEn = new Set<string>();

function tr(text: string | undefined): string | undefined {
  if (!text) return text;
  const hit = PRESET_EN[text];
  if (hit !== undefined) return hit;
  missingEn.add(text);
  return text;
}

const folders = (tree: FolderTemplate[] | undefined): FolderTemplate[] | undefined =>
  tree?.map((f) => ({ name: tr(f.name) ?? f.name, children: folders(f.children) ?? [] }));

const scheme = (s: unknown) => (typeof s === "string" ? s.replace(/\{JJJJ\}/g, "{YYYY}").replace(/\{JJ\}/g, "{YY}") : s);

function rulePath<T extends { path?: unknown } | undefined>(rule: T): T {
  if (!rule || typeof rule.path !== "string") return rule;
  const path = rule.path.split("/").map((seg) => (/[{}]/.test(seg) ? seg : tr(seg) ?? seg)).join("/");
  return { ...rule, path: translateRuleTokens(path, "en") };
}

/** The preset in English: a copy with every text translated; one already in English is returned as it is. */
export function localizePreset(preset: CompanyPreset): CompanyPreset {
  if (preset.lang === "en") return preset;
  const p = JSON.parse(JSON.stringify(preset)) as CompanyPreset;
  p.lang = "en";
  p.name = tr(p.name) ?? p.name;
  p.description = tr(p.description);
  p.workflow = p.workflow?.map((s) => ({ ...s, name: tr(s.name) ?? s.name }));
  if (p.kindLabels) p.kindLabels = Object.fromEntries(Object.entries(p.kindLabels).map(([k, v]) => [k, tr(v) ?? v]));
  p.absenceCategories = p.absenceCategories?.map((x) => tr(x) ?? x);
  p.categories = p.categories?.map((c) => ({ ...c, displayName: tr(c.displayName) ?? c.displayName }));
  p.docTemplatesFolder = tr(p.docTemplatesFolder);
  p.numberScheme = scheme(p.numberScheme) as string | undefined;
  p.folders = folders(p.folders);
  p.attachmentRule = rulePath(p.attachmentRule);
  p.templates = p.templates?.map((tpl) => ({
    ...tpl,
    name: tr(tpl.name) ?? tpl.name,
    description: tr(tpl.description),
    buckets: tpl.buckets.map((b) => ({ ...b, name: tr(b.name) ?? b.name })),
    folders: folders(tpl.folders) ?? [],
    roles: tpl.roles.map((r) => ({ ...r, label: tr(r.label) ?? r.label })),
    variables: tpl.variables.map((v) => ({ ...v, label: tr(v.label) ?? v.label })),
    tasks: tpl.tasks.map((task) => ({ ...task, title: tr(task.title) ?? task.title, notes: tr(task.notes) ?? task.notes, ...(task.checklist ? { checklist: task.checklist.map((c) => tr(c) ?? c) } : {}) })),
    ...(tpl.budget && typeof tpl.budget === "object" ? { budget: { ...(tpl.budget as object), positions: ((tpl.budget as { positions?: { name: string }[] }).positions ?? []).map((x) => ({ ...x, name: tr(x.name) ?? x.name })) } } : {}),
    numberScheme: scheme(tpl.numberScheme),
    attachmentRule: rulePath(tpl.attachmentRule as { path?: unknown } | undefined) as typeof tpl.attachmentRule,
    mailDrafts: tpl.mailDrafts.map((d) => ({ to: localizeTokens(d.to, "en"), subject: localizeTokens(tr(d.subject) ?? d.subject, "en"), body: localizeTokens(tr(d.body) ?? d.body, "en") })),
  }));
  return p;
}
