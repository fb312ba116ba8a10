// The built-in company presets, in the order they are offered. Name and
// description come from the message tables each time they are shown; the
// loaded preset keeps the name written in its file.
import { currentLang, t } from "../../shell/lang";
import { generalPreset, parsePreset, type CompanyPreset } from "./companyPresets";

export interface BuiltInPreset {
  id: string;
  name: string;
  description: string;
  icon: string;
  load(): Promise<CompanyPreset>;
}

async function fromFile(text: Promise<string>): Promise<CompanyPreset> {
  const preset = parsePreset(await text);
  if (!preset) throw new Error("preset");
  if (currentLang() !== "en") return preset;
  const { localizePreset } = await import("./en");
  return localizePreset(preset);
}

function entry(id: string, nameKey: string, descriptionKey: string, icon: string, load: () => Promise<CompanyPreset>): BuiltInPreset {
  return {
    id, icon, load,
    get name() { return t(nameKey); },
    get description() { return t(descriptionKey); },
  };
}

export const BUILT_IN_PRESETS: readonly BuiltInPreset[] = [
  entry("allgemein", "presets.generalName", "presets.generalDescription", "briefcase", async () => generalPreset()),
  entry("oebvi", "presets.oebviName", "presets.oebviDescription", "map", () => fromFile(import("./presetFiles").then((m) => m.oebviPreset()))),
  entry("agentur", "presets.agencyName", "presets.agencyDescription", "palette", () => fromFile(import("./presetFiles").then((m) => m.agencyPreset()))),
];
