// Demo file profiles: per demo flavour and language, the vocabulary from which
// the previews draw generated documents, plans, sheets and tables, and the
// sample files of the demo's local folders and drives.
import type { FileContent } from "../state/core/records";
import { contentText } from "./messages";
import { MIME } from "./seedParts";

export type ProfileFlavor = "standard" | "agentur" | "allgemein";

export interface SampleFile {
  name: string;
  mime: string;
  size: number;
  content?: FileContent;
  /** Age in days: 0 or negative. */
  days: number;
}

export interface SampleFolders {
  downloads: SampleFile[];
  desktop: SampleFile[];
  documents: SampleFile[];
  pictures: SampleFile[];
  custom: SampleFile[];
}

export interface DemoProfile {
  flavor: ProfileFlavor;
  locale: "de-DE" | "en-US" | "en-GB";
  sheetHead: string[];
  tagline: string;
  plan: { title: string; areaLabel: string; areas: string[]; streets: string[] };
  sentences: string[];
  positions: string[];
  units: string[];
  docTable: { head(): string[]; row(n: number, t: number): string[] };
  samples(): SampleFolders;
}

const gen = (preview: string, seed: number, title: string): FileContent => ({ type: "generated", preview, seed, title });
const plain = (locale: string, digits: number) => (x: number) =>
  new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits, useGrouping: false }).format(x);

function surveyTable(lang: "de" | "en", locale: string): DemoProfile["docTable"] {
  const f3 = plain(locale, 3);
  const f2 = plain(locale, 2);
  return {
    head: () => (lang === "en" ? ["Point", "Easting", "Northing"] : ["Punkt", "Rechtswert", "Hochwert"]).concat(contentText("files.height", lang)),
    row: (n, t) => [String(1000 + 3 * n + t), f3(32881.214 + 7.31 * t), f3(97104.882 - 4.12 * t), f2(512.34 - 0.21 * t)],
  };
}

const FORMATS: [string, number, number][] = [["Plakat 18/1", 356, 252], ["Anzeige 1/1", 210, 297], ["Post 4:5", 1080, 1350], ["Story 9:16", 1080, 1920]];
const agencyTable: DemoProfile["docTable"] = {
  head: () => ["Format", "Breite", "Höhe", "Auflage"],
  row: (n, t) => {
    const [format, w, h] = FORMATS[(n + t) % 4];
    return [format, String(w), String(h), new Intl.NumberFormat("de-DE").format(250 * t + 50 * (n % 7))];
  },
};

function generalTable(lang: "de" | "en"): DemoProfile["docTable"] {
  const services = lang === "en" ? ["Concept", "Organisation", "Equipment", "Materials"] : ["Konzept", "Organisation", "Technik", "Material"];
  const money = new Intl.NumberFormat(lang === "en" ? "en-GB" : "de-DE", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return {
    head: () => (lang === "en" ? ["No.", "Service", "Qty", "Amount £"] : ["Pos.", "Leistung", "Menge", "Betrag €"]),
    row: (n, t) => [String(t), services[(n + t) % 4], String(1 + ((n + t) % 5)), money.format(180 + 25 * ((7 * n + 13 * t) % 40))],
  };
}

function desktopAndDocuments(lang: "de" | "en", sheet: SampleFile, priceList: SampleFile): Pick<SampleFolders, "desktop" | "documents"> {
  return {
    desktop: [
      { name: contentText("files.callNotesTxt", lang), mime: MIME.txt, size: 214, content: { type: "text", text: contentText("files.callBackClientMeetingNextWeek", lang) }, days: 0 },
      sheet,
    ],
    documents: [
      { name: contentText("files.coverLetterTemplateDocx", lang), mime: MIME.docx, size: 31_204, content: gen("doc", 321, contentText("files.coverLetterTemplateDocx", lang).replace(/\.docx$/, "")), days: -30 },
      priceList,
    ],
  };
}

const GERMAN_STREETS = ["Am Rebhang", "Seestraße", "Kirchweg", "Lindenallee", "Mühlgasse", "Bahnhofstraße"];
const BRITISH_STREETS = ["Mill Lane", "Church Walk", "Station Road", "Vine Hill", "Market Place", "Harbour Road"];

const standardDe = (): DemoProfile => ({
  flavor: "standard", locale: "de-DE", sheetHead: ["Position", "Menge", "Einheit", "EP €", "GP €"],
  tagline: "Öffentlich bestellter Vermessungsingenieur",
  plan: { title: "Lageplan", areaLabel: "Gemarkung", areas: ["Talbach", "Oberweiler", "Mühlbach", "Seefeld", "Weißenau", "Großholz"], streets: GERMAN_STREETS },
  sentences: [
    "Die Aufnahme erfolgte tachymetrisch mit Anschluss an das amtliche Lagefestpunktfeld.",
    "Alle Grenzpunkte wurden örtlich überprüft und sind abgemarkt.",
    "Die Lagegenauigkeit der Neupunkte liegt innerhalb der zulässigen Toleranz von 3 cm.",
    "Höhen beziehen sich auf das Deutsche Haupthöhennetz (DHHN2016).",
    "Die Abstandsflächen nach Landesbauordnung sind im Plan dargestellt.",
    "Der Bestandsplan zeigt Gebäude, Bäume, Kanaldeckel und Geländehöhen.",
    "Die Vermessung wurde beim Vermessungsamt zur Übernahme eingereicht.",
    "Abweichungen zum Katasternachweis sind im Fortführungsriss vermerkt.",
    "Die Absteckung der Gebäudeecken erfolgte auf Schnurgerüst.",
    "Die Punktnummern wurden beim Amt reserviert.",
    "Die Nachbargrenzen wurden mit den Eigentümern im Grenztermin festgestellt.",
    "Der Lageplan ist für den Bauantrag beglaubigt.",
  ],
  positions: ["Bestandsaufnahme Gelände", "Lageplan zum Bauantrag", "Grenzfeststellung", "Absteckung Gebäude", "Schnurgerüst", "Höhenkontrolle", "Fortführungsriss", "Gebühren Katasteramt", "Fahrtkosten", "Kopien und Plots", "Nebenkosten pauschal"],
  units: ["Std", "Psch", "Stk", "km", "m²"],
  docTable: surveyTable("de", "de-DE"),
  samples: () => ({
    ...desktopAndDocuments("de", { name: "Aufmaß Stunden.xlsx", mime: MIME.xlsx, size: 18_220, content: gen("sheet", 322, "Aufmaß Stunden"), days: -1 }, { name: "Preisliste 2026.pdf", mime: MIME.pdf, size: 88_410, content: gen("pdf", 323, "Preisliste 2026"), days: -45 }),
    downloads: [
      { name: "Lageplan Entwurf.pdf", mime: MIME.pdf, size: 1_204_330, content: gen("plan", 324, "Lageplan Entwurf"), days: -1 },
      { name: "Gebührenbescheid Kataster.pdf", mime: MIME.pdf, size: 96_220, content: gen("pdf", 325, "Gebührenbescheid"), days: -2 },
      { name: "Punkte Export.csv", mime: MIME.csv, size: 96, content: { type: "text", text: "Punkt;Rechtswert;Hochwert;Höhe\n1001;32881.214;97104.882;512.34" }, days: -3 },
      { name: "Baustelle Nord.jpg", mime: MIME.jpg, size: 2_804_118, content: gen("photo", 326, "Baustelle Nord"), days: -5 },
      { name: "Grundbuchauszug.pdf", mime: MIME.pdf, size: 144_002, content: gen("doc", 327, "Grundbuchauszug"), days: -9 },
    ],
    pictures: [
      { name: "Grenzstein.jpg", mime: MIME.jpg, size: 2_402_880, content: gen("photo", 328, "Grenzstein"), days: -4 },
      { name: "Messtrupp.jpg", mime: MIME.jpg, size: 3_110_204, content: gen("photo", 329, "Messtrupp"), days: -4 },
    ],
    custom: [],
  }),
});

const standardEn = (): DemoProfile => {
  const de = standardDe();
  return {
    ...de, locale: "en-US", sheetHead: ["Item", "Qty", "Unit", "Rate €", "Total €"], tagline: "Publicly appointed surveyor",
    plan: { ...de.plan, title: "Site plan", areaLabel: "District" },
    sentences: [
      "The survey was carried out with a total station tied to the official control network.",
      "All boundary points were checked on site and are marked.",
      "The positional accuracy of the new points is within the permitted tolerance of 3 cm.",
      "Heights refer to the German main height network (DHHN2016).",
      "The setback areas under the state building code are shown on the plan.",
      "The as-built plan shows buildings, trees, manhole covers and ground levels.",
      "The survey has been submitted to the survey office for entry.",
      "Differences from the cadastral record are noted in the survey sketch.",
      "The building corners were set out on batter boards.",
      "The point numbers were reserved with the authority.",
      "The neighbouring boundaries were determined with the owners at the boundary appointment.",
      "The site plan is certified for the planning application.",
    ],
    positions: ["As-built survey of the site", "Site plan for planning application", "Boundary determination", "Setting out the building", "Batter boards", "Height check", "Survey sketch", "Cadastre office fees", "Travel costs", "Copies and plots", "Incidental costs, flat rate"],
    units: ["h", "flat", "pc", "km", "m²"],
    docTable: surveyTable("en", "en-US"),
    samples: () => {
      const s = de.samples();
      return {
        ...s,
        ...desktopAndDocuments("en", { name: "Timesheet.xlsx", mime: MIME.xlsx, size: 18_220, content: gen("sheet", 322, "Timesheet"), days: -1 }, { name: "Price list 2026.pdf", mime: MIME.pdf, size: 88_410, content: gen("pdf", 323, "Price list 2026"), days: -45 }),
        downloads: [
          { name: "Draft site plan.pdf", mime: MIME.pdf, size: 1_204_330, content: gen("plan", 324, "Draft site plan"), days: -1 },
          { name: "Cadastre fee notice.pdf", mime: MIME.pdf, size: 96_220, content: gen("pdf", 325, "Fee notice"), days: -2 },
          { name: "Points export.csv", mime: MIME.csv, size: 92, content: { type: "text", text: "Point;Easting;Northing;Height\n1001;32881.214;97104.882;512.34" }, days: -3 },
          { name: "Site north.jpg", mime: MIME.jpg, size: 2_804_118, content: gen("photo", 326, "Site north"), days: -5 },
          { name: "Land register extract.pdf", mime: MIME.pdf, size: 144_002, content: gen("doc", 327, "Land register extract"), days: -9 },
        ],
      };
    },
  };
};

const agentur = (): DemoProfile => ({
  flavor: "agentur", locale: "de-DE", sheetHead: ["Position", "Menge", "Einheit", "EP €", "GP €"], tagline: "Kommunikation und Gestaltung",
  plan: { title: "Standortplan", areaLabel: "Standort", areas: ["Hamburg", "München", "Köln", "Leipzig", "Freiburg", "Bremen"], streets: ["Speicherallee", "Marktstraße", "Hohe Brücke", "Kaistraße", "Neuer Wall", "Schanzenstraße"] },
  sentences: [
    "Der Kampagnenauftritt setzt auf einen klaren, regionalen Ton.",
    "Das Key Visual trägt alle Formate von Plakat bis Story.",
    "Social-Formate werden in 4:5 und 9:16 ausgespielt.",
    "Druckdaten liefern wir als PDF/X-4 mit 3 mm Beschnitt.",
    "Die Bildrechte sind für zwölf Monate und alle Kanäle geklärt.",
    "Der Claim wurde in drei Varianten getestet.",
    "Die Reinzeichnung erfolgt nach Freigabe des Layouts.",
    "Farbprofile und Proofs stimmen wir mit der Druckerei ab.",
    "Der Funkspot ist 20 Sekunden lang.",
    "Die Typografie folgt dem Markenhandbuch.",
    "Alle Motive liegen in RGB und CMYK vor.",
    "Das Reporting erfolgt monatlich.",
  ],
  positions: ["Konzeption und Strategie", "Key Visual", "Reinzeichnung Plakat", "Anzeigenadaption", "Social-Formate", "Text und Claim", "Bildbearbeitung", "Projektmanagement", "Druck (Fremdleistung)", "Bildrechte (Fremdleistung)", "Nebenkosten pauschal"],
  units: ["Std", "Psch", "Stk", "Tag"],
  docTable: agencyTable,
  samples: () => ({
    ...desktopAndDocuments("de", { name: "Stunden Kampagne.xlsx", mime: MIME.xlsx, size: 16_880, content: gen("sheet", 341, "Stunden Kampagne"), days: -1 }, { name: "Preisliste Agentur 2026.pdf", mime: MIME.pdf, size: 92_118, content: gen("pdf", 342, "Preisliste"), days: -60 }),
    downloads: [
      { name: "Briefing Kunde.pdf", mime: MIME.pdf, size: 620_114, content: gen("doc", 343, "Briefing"), days: -1 },
      { name: "Stockfoto Bergwiese.jpg", mime: MIME.jpg, size: 5_804_002, content: gen("photo", 344, "Bergwiese"), days: -2 },
      { name: "Rechnung Schriftlizenz.pdf", mime: MIME.pdf, size: 64_330, content: gen("doc", 345, "Schriftlizenz"), days: -3 },
    ],
    pictures: [
      { name: "Shooting 1.jpg", mime: MIME.jpg, size: 6_102_440, content: gen("photo", 346, "Shooting"), days: -4 },
      { name: "Shooting 2.jpg", mime: MIME.jpg, size: 5_880_118, content: gen("photo", 347, "Shooting"), days: -4 },
      { name: "Studio.jpg", mime: MIME.jpg, size: 4_402_118, content: gen("photo", 348, "Studio"), days: -4 },
    ],
    custom: [],
  }),
});

const generalDe = (): DemoProfile => ({
  flavor: "allgemein", locale: "de-DE", sheetHead: ["Position", "Menge", "Einheit", "EP €", "GP €"], tagline: "Projekt- und Eventmanagement",
  plan: { title: "Lageplan", areaLabel: "Standort", areas: ["Stadthalle Talbach", "Bürgerhaus Oberweiler", "Kapellenhof", "Seeterrasse", "Alte Mühle", "Kurpark"], streets: GERMAN_STREETS },
  sentences: [
    "Der Umzug der Büros erfolgt in zwei Abschnitten am Wochenende.",
    "Für die Veranstaltung sind 180 Gäste eingeplant.",
    "Drei Angebote von Caterern liegen zum Vergleich vor.",
    "Das Budget ist zu 70 Prozent gebunden.",
    "Bühne und Technik werden am Vortag aufgebaut.",
    "Die Genehmigung der Gemeinde liegt vor.",
    "Der Ablaufplan ist mit allen Dienstleistern abgestimmt.",
    "Für schlechtes Wetter steht ein Zelt bereit.",
    "Die Einladungen gehen sechs Wochen vorher raus.",
    "Parkplätze und Shuttle sind organisiert.",
    "Die Abnahme der Räume erfolgt mit dem Vermieter.",
    "Die Abrechnung folgt nach der Veranstaltung.",
  ],
  positions: ["Projektleitung", "Konzept und Ablaufplan", "Raummiete", "Catering (Fremdleistung)", "Bühne und Technik", "Dekoration", "Personal vor Ort", "Transport", "Genehmigungen", "Reisekosten", "Nebenkosten pauschal"],
  units: ["Std", "Psch", "Stk", "km", "Tag"],
  docTable: generalTable("de"),
  samples: () => ({
    ...desktopAndDocuments("de", { name: "Budget Sommerfest.xlsx", mime: MIME.xlsx, size: 21_330, content: gen("sheet", 361, "Budget"), days: -1 }, { name: "Preisliste Dienstleister.pdf", mime: MIME.pdf, size: 78_220, content: gen("pdf", 362, "Preisliste"), days: -45 }),
    downloads: [
      { name: "Raumplan Entwurf.pdf", mime: MIME.pdf, size: 904_118, content: gen("plan", 363, "Raumplan"), days: -1 },
      { name: "Angebot Catering.pdf", mime: MIME.pdf, size: 112_440, content: gen("pdf", 364, "Angebot Catering"), days: -2 },
      { name: "Gästeliste Export.csv", mime: MIME.csv, size: 58, content: { type: "text", text: "Name;Firma;Zusage\nMaria Beck;Seetal GmbH;ja" }, days: -3 },
      { name: "Location Innenhof.jpg", mime: MIME.jpg, size: 2_604_118, content: gen("photo", 365, "Innenhof"), days: -5 },
      { name: "Mietvertrag Halle.pdf", mime: MIME.pdf, size: 204_330, content: gen("doc", 366, "Mietvertrag"), days: -9 },
    ],
    pictures: [
      { name: "Aufbau Bühne.jpg", mime: MIME.jpg, size: 3_004_118, content: gen("photo", 367, "Bühne"), days: -4 },
      { name: "Festzelt.jpg", mime: MIME.jpg, size: 2_880_402, content: gen("photo", 368, "Festzelt"), days: -4 },
    ],
    custom: [],
  }),
});

const generalEn = (): DemoProfile => {
  const de = generalDe();
  return {
    ...de, locale: "en-GB", sheetHead: ["Item", "Qty", "Unit", "Rate £", "Total £"], tagline: "Project and event management",
    plan: { title: "Site plan", areaLabel: "Location", areas: ["Ashbury Town Hall", "Upper Weald Village Hall", "Chapel Yard", "Lakeside Terrace", "Old Mill", "Spa Gardens"], streets: BRITISH_STREETS },
    sentences: [
      "The office move takes place in two stages over the weekend.",
      "180 guests are planned for the event.",
      "Three catering quotes are available for comparison.",
      "70 per cent of the budget is committed.",
      "Stage and equipment are set up the day before.",
      "The council's licence has been granted.",
      "The run sheet has been agreed with all suppliers.",
      "A marquee is ready in case of bad weather.",
      "Invitations go out six weeks in advance.",
      "Parking and a shuttle are organised.",
      "The rooms are handed over with the landlord.",
      "Invoicing follows after the event.",
    ],
    positions: ["Project management", "Concept and run sheet", "Venue hire", "Catering (third party)", "Stage and equipment", "Decoration", "Staff on site", "Transport", "Licences", "Travel costs", "Incidental costs, flat rate"],
    units: ["h", "flat", "pc", "km", "day"],
    docTable: generalTable("en"),
    samples: () => {
      const s = de.samples();
      return {
        ...s,
        ...desktopAndDocuments("en", { name: "Summer party budget.xlsx", mime: MIME.xlsx, size: 21_330, content: gen("sheet", 361, "Budget"), days: -1 }, { name: "Supplier price list.pdf", mime: MIME.pdf, size: 78_220, content: gen("pdf", 362, "Price list"), days: -45 }),
        downloads: [
          { name: "Draft floor plan.pdf", mime: MIME.pdf, size: 904_118, content: gen("plan", 363, "Floor plan"), days: -1 },
          { name: "Catering quote.pdf", mime: MIME.pdf, size: 112_440, content: gen("pdf", 364, "Catering quote"), days: -2 },
          { name: "Guest list export.csv", mime: MIME.csv, size: 54, content: { type: "text", text: "Name;Company;Attending\nMary Beck;Lakeside Ltd;yes" }, days: -3 },
          { name: "Venue courtyard.jpg", mime: MIME.jpg, size: 2_604_118, content: gen("photo", 365, "Courtyard"), days: -5 },
          { name: "Hall lease.pdf", mime: MIME.pdf, size: 204_330, content: gen("doc", 366, "Lease"), days: -9 },
        ],
      };
    },
  };
};

/** The profile of a demo flavour and language; an unknown flavour is the standard one, the agency answers in German. */
export function demoProfile(flavor?: string | null, lang: string = "de"): DemoProfile | null {
  if (lang !== "de" && lang !== "en") return null;
  if (flavor === "agentur") return agentur();
  if (flavor === "allgemein") return lang === "en" ? generalEn() : generalDe();
  return lang === "en" ? standardEn() : standardDe();
}
