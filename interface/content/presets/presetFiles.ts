// The preset files of the surveying office and the agency, made from the same
// templates as the demo sets, in the company preset format.
import type { AppState, ProjectTemplate } from "../../state/core/records";
import { emptyState } from "../../state/core/records";
import { contentLang, withSampleMap } from "../demoKit";
import { templates as surveyTemplates } from "../seed";
import { templates as agencyTemplates } from "../seedAgentur";
import { folders } from "../seedParts";
import type { CompanyPreset, PresetTemplate } from "./companyPresets";

function asPresetTemplate(t: ProjectTemplate, emptyDefaults = false): PresetTemplate {
  const { id: _id, version: _v, createdAt: _c, createdBy: _b, active: _a, ...rest } = JSON.parse(JSON.stringify(t)) as ProjectTemplate;
  if (emptyDefaults) for (const v of rest.variables) v.value = "";
  return rest;
}

const CATEGORIES_SURVEY: [string, string][] = [["Rechnung", "preset4"], ["Behörde", "preset7"], ["Termin", "preset1"], ["Wichtig", "preset0"], ["Warten auf Antwort", "preset3"], ["Privat", "preset8"]];
const CATEGORIES_AGENCY: [string, string][] = [["Freigabe nötig", "preset1"], ["Kunde wartet", "preset0"], ["Pitch", "preset5"], ["Buchhaltung", "preset4"], ["Freelancer", "preset9"], ["Auszeit", "preset7"]];

export function oebviPreset(): string {
  const now = new Date(2026, 0, 1);
  const list = contentLang().withLang("de", () => withSampleMap(null, () => surveyTemplates(now)));
  const preset: CompanyPreset = {
    format: "drovanta.company-preset", version: 1, id: "oebvi", name: "Vermessungsbüro (ÖbVI)",
    description: "Ablauf, Projektvorlagen mit Gemarkung und Flurstück, Nummern „26-014“, Ordner 01_Eingang/02_Ausgang", icon: "map", lang: "de",
    kindLabels: { waiting: "Wartet extern" }, numberScheme: "{JJ}-{NNN}", folders: folders("01_Eingang,02_Ausgang"), absenceCategories: [],
    docTemplatesFolder: "Vorlagen", categories: CATEGORIES_SURVEY.map(([displayName, color]) => ({ displayName, color })),
    templates: list.map((t) => {
      const p = asPresetTemplate(t);
      if (t.id === "tpl-verm") p.budget = { hours: 40, positions: [{ name: "Außendienst", serviceTypeId: "svc-aussen", hours: 24 }, { name: "Innendienst / Planung", serviceTypeId: "svc-innen", hours: 16 }] };
      return p;
    }),
  };
  return JSON.stringify(preset);
}

export function agencyPreset(): string {
  const s: AppState = emptyState();
  contentLang().withLang("de", () => agencyTemplates(new Date(2026, 0, 1), s));
  const preset: CompanyPreset = {
    format: "drovanta.company-preset", version: 1, id: "agentur", name: "Agentur",
    description: "Ablauf mit Freigabe beim Kunden, Kampagnen- und Social-Media-Vorlage, Nummern „NL-2026-041“", icon: "palette", lang: "de",
    workflow: [
      { name: "Neu", kind: "open", isDefault: true, icon: "inbox" },
      { name: "In Arbeit", kind: "active" },
      { name: "Beim Kunden", kind: "waiting", icon: "send", color: "orange" },
      { name: "Fertig", kind: "done" },
    ],
    kindLabels: { waiting: "Beim Kunden", done: "Fertig" }, modules: { notes: false },
    behavior: { "std.task-from-mail.complete-mail": { enabled: false }, "pref.mail.counts-as-open": { enabled: false }, "pref.inbox.hide-assigned": { enabled: false } },
    numberScheme: "NL-{JJJJ}-{NNN}", folders: folders("Briefing,Entwürfe,Final"), region: { country: "none" },
    attachmentRule: { enabled: false, path: "Briefing/{Datum} {Absender}", skipInlineImages: true }, inboxPattern: "Briefing",
    links: { outlook: "owner", sharedMailbox: true, channel: true, notes: "none" }, absenceCategories: ["Auszeit"], docTemplatesFolder: "Vorlagen",
    categories: CATEGORIES_AGENCY.map(([displayName, color]) => ({ displayName, color })),
    templates: s.templates.map((t) => asPresetTemplate(t, true)),
  };
  return JSON.stringify(preset);
}
