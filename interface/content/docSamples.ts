// The Word documents behind the blob keys "sample:docx:" and a name: the
// templates with placeholders in the demo companies' template folders. Some
// placeholders are split over two runs, as word processors split text, so
// that filling a template has to join runs first.
import { buildDocx, DOCX_MIME, type DocParagraph } from "./docx";

const B = (...runs: string[]): DocParagraph => ({ runs, bold: true });
const R = (...runs: string[]): DocParagraph => ({ runs });

export const SAMPLE_DOCS: Readonly<Record<string, readonly DocParagraph[]>> = {
  anschreiben: [
    "f{unternehmen.name}", "", "f{rollen.auftraggeber.name}", "f{rollen.auftraggeber.anschrift}", "",
    B("Projekt ", "f{projekt.", "nummer}", " – f{projekt.name}"), "", "Sehr geehrte Damen und Herren,",
    R("vielen Dank für Ihre Anfrage zum Objekt ", "f{variablen.", "adresse}", "."), "Mit freundlichen Grüßen", "f{ich.name}", "f{heute}",
  ],
  auftragsbestaetigung: [
    B("Auftragsbestätigung ", "f{projekt.titel}"), "", "Auftraggeber: f{rollen.auftraggeber.name}",
    R("Gemarkung f{variablen.gemarkung}, Flurstück ", "f{variablen.flu", "rstueck}"), "Auftragswert: f{variablen.auftragswert}",
    "Voraussichtliche Abgabe: f{variablen.abgabe}", "", "Bearbeitung: f{rollen.lead.name}, f{rollen.lead.email}", "f{unternehmen.name}, f{heute}",
  ],
  briefing: [
    B("Briefing ", "f{projekt.name}"), "Kunde: f{rollen.kunde.organisation}", "Ansprechpartner: f{rollen.kunde.name}",
    "Projektleitung: f{rollen.lead.name}", "Stand: f{heute}",
  ],
  "anschreiben.en": [
    "f{company.name}", "", "f{roles.auftraggeber.name}", "f{roles.auftraggeber.address}", "",
    B("Project ", "f{project.", "number}", " – f{project.name}"), "", "Dear Sir or Madam,",
    R("Thank you for your enquiry about the property at ", "f{variables.", "adresse}", "."), "Kind regards", "f{me.name}", "f{today}",
  ],
  "auftragsbestaetigung.en": [
    B("Order confirmation ", "f{project.title}"), "", "Client: f{roles.auftraggeber.name}",
    R("Cadastral district f{variables.gemarkung}, parcel ", "f{variables.flu", "rstueck}"), "Order value: f{variables.auftragswert}",
    "Expected delivery: f{variables.abgabe}", "", "Handled by: f{roles.lead.name}, f{roles.lead.email}", "f{company.name}, f{today}",
  ],
  "anschreiben.allgemein": [
    "f{unternehmen.name}", "", "f{rollen.auftraggeber.name}", "f{rollen.auftraggeber.anschrift}", "",
    B("Projekt ", "f{projekt.", "nummer}", " – f{projekt.name}"), "", "Sehr geehrte Damen und Herren,",
    R("vielen Dank für Ihre Anfrage zum Projekt ", "f{projekt.", "name}", "."), "Mit freundlichen Grüßen", "f{ich.name}", "f{heute}",
  ],
  "auftragsbestaetigung.allgemein": [
    B("Auftragsbestätigung ", "f{projekt.titel}"), "", "Auftraggeber: f{rollen.auftraggeber.name}",
    R("Standort f{variablen.standort}, Bestellnummer ", "f{variablen.bestell", "nummer}"), "Budget: f{variablen.budget}",
    "Termin: f{variablen.termin}", "", "Ansprechpartner: f{rollen.lead.name}, f{rollen.lead.email}", "f{unternehmen.name}, f{heute}",
  ],
  "anschreiben.allgemein.en": [
    "f{company.name}", "", "f{roles.auftraggeber.name}", "f{roles.auftraggeber.address}", "",
    B("Project ", "f{project.", "number}", " – f{project.name}"), "", "Dear Sir or Madam,",
    R("Thank you for your enquiry about the project ", "f{project.", "name}", "."), "Kind regards", "f{me.name}", "f{today}",
  ],
  "auftragsbestaetigung.allgemein.en": [
    B("Order confirmation ", "f{project.title}"), "", "Client: f{roles.auftraggeber.name}",
    R("Location f{variables.standort}, PO number ", "f{variables.bestell", "nummer}"), "Budget: f{variables.budget}",
    "Date: f{variables.termin}", "", "Your contact: f{roles.lead.name}, f{roles.lead.email}", "f{company.name}, f{today}",
  ],
};

const PREFIX = "sample:docx:";

/** The Word document of a "sample:docx:" key, or null for a name not in the table. */
export function sampleBlob(key: string): { mime: string; bytes: Uint8Array } | null {
  const name = key.startsWith(PREFIX) ? key.slice(PREFIX.length) : key;
  const doc = SAMPLE_DOCS[name];
  return doc ? { mime: DOCX_MIME, bytes: buildDocx(doc) } : null;
}
