// Public holidays of the 16 German states, computed for any year, and the
// company's state: chosen in the company setup, else found from the company's
// address. Working-time targets and the calendar ask `dayShare` and
// `holidayOn` for a day.
import type { AppState } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { regionOf } from "../tasks/workingTime";

export const GERMAN_STATES = ["BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV", "NI", "NW", "RP", "SL", "SN", "ST", "SH", "TH"] as const;
export type GermanState = (typeof GERMAN_STATES)[number];

export const HOLIDAY_KEYS = [
  "newYear", "epiphany", "womensDay", "goodFriday", "easterSunday", "easterMonday", "labourDay", "liberationDay", "ascension",
  "whitSunday", "whitMonday", "corpusChristi", "assumption", "childrensDay", "unityDay", "reformationDay", "allSaints",
  "repentanceDay", "christmas1", "christmas2",
] as const;
export type HolidayKey = (typeof HOLIDAY_KEYS)[number];

const isState = (code: unknown): code is GermanState => typeof code === "string" && (GERMAN_STATES as readonly string[]).includes(code);

/** Easter Sunday of a year (anonymous Gregorian computus), as [month 1–12, day]. */
export function easterSunday(year: number): [number, number] {
  const a = year % 19;
  const b = Math.floor(year / 100);
  const c = year % 100;
  const d = Math.floor(b / 4);
  const e = b % 4;
  const f = Math.floor((b + 8) / 25);
  const g = Math.floor((b - f + 1) / 3);
  const h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4);
  const k = c % 4;
  const l = (32 + 2 * e + 2 * i - h - k) % 7;
  const m = Math.floor((a + 11 * h + 22 * l) / 451);
  const n = h + l - 7 * m + 114;
  return [Math.floor(n / 31), (n % 31) + 1];
}

/** "MM-DD" of a day given by month and day, or by Easter and an offset in days. */
const dayKey = (month: number, day: number) => `${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;

function fromEaster(year: number, offset: number): string {
  const [month, day] = easterSunday(year);
  const d = new Date(Date.UTC(year, month - 1, day + offset));
  return dayKey(d.getUTCMonth() + 1, d.getUTCDate());
}

/** The last Wednesday on or before 22 November. */
function repentanceDay(year: number): string {
  const d = new Date(Date.UTC(year, 10, 22));
  const back = (d.getUTCDay() - 3 + 7) % 7;
  return dayKey(11, 22 - back);
}

const REFORMATION_FROM_2018: readonly GermanState[] = ["BB", "HB", "HH", "MV", "NI", "SN", "ST", "SH", "TH"];
const REFORMATION_BEFORE_2017: readonly GermanState[] = ["BB", "MV", "SN", "ST", "TH"];

/** The holidays of one state and year by "MM-DD"; on a shared day the later entry wins. */
function computeYear(region: GermanState, year: number): Map<string, HolidayKey> {
  const out = new Map<string, HolidayKey>();
  const add = (key: HolidayKey, day: string, where: boolean | readonly GermanState[] = true) => {
    if (where === true || (where !== false && where.includes(region))) out.set(day, key);
  };
  add("newYear", dayKey(1, 1));
  add("epiphany", dayKey(1, 6), ["BW", "BY", "ST"]);
  add("womensDay", dayKey(3, 8), (region === "BE" && year >= 2019) || (region === "MV" && year >= 2023));
  add("goodFriday", fromEaster(year, -2));
  add("easterSunday", fromEaster(year, 0), ["BB"]);
  add("easterMonday", fromEaster(year, 1));
  add("labourDay", dayKey(5, 1));
  add("liberationDay", dayKey(5, 8), region === "BE" && (year === 2020 || year === 2025));
  add("ascension", fromEaster(year, 39));
  add("whitSunday", fromEaster(year, 49), ["BB"]);
  add("whitMonday", fromEaster(year, 50));
  add("corpusChristi", fromEaster(year, 60), ["BW", "BY", "HE", "NW", "RP", "SL"]);
  add("assumption", dayKey(8, 15), ["BY", "SL"]);
  add("childrensDay", dayKey(9, 20), region === "TH" && year >= 2019);
  add("unityDay", dayKey(10, 3));
  add("reformationDay", dayKey(10, 31), year === 2017 ? true : year >= 2018 ? REFORMATION_FROM_2018 : REFORMATION_BEFORE_2017);
  add("allSaints", dayKey(11, 1), ["BW", "BY", "NW", "RP", "SL"]);
  add("repentanceDay", repentanceDay(year), ["SN"]);
  add("christmas1", dayKey(12, 25));
  add("christmas2", dayKey(12, 26));
  return out;
}

const years = new Map<string, Map<string, HolidayKey>>();

function holidaysOf(region: GermanState, year: number): Map<string, HolidayKey> {
  const key = `${region}:${year}`;
  let hit = years.get(key);
  if (!hit) years.set(key, (hit = computeYear(region, year)));
  return hit;
}

/** The holiday of the region on the local calendar day of `date`, if any. */
export function holidayOn(region: string | null | undefined, date: Date): HolidayKey | undefined {
  if (!isState(region) || Number.isNaN(date.getTime())) return undefined;
  return holidaysOf(region, date.getFullYear()).get(dayKey(date.getMonth() + 1, date.getDate()));
}

// ------------------------------------------------------------ the state from an address

const STATE_NAMES: Readonly<Record<string, GermanState>> = {
  "baden-württemberg": "BW", "baden-wuerttemberg": "BW", bayern: "BY", bavaria: "BY", berlin: "BE", brandenburg: "BB",
  bremen: "HB", hamburg: "HH", hessen: "HE", hesse: "HE", "mecklenburg-vorpommern": "MV", "mecklenburg-western pomerania": "MV",
  niedersachsen: "NI", "lower saxony": "NI", "nordrhein-westfalen": "NW", "north rhine-westphalia": "NW", "rheinland-pfalz": "RP",
  "rhineland-palatinate": "RP", saarland: "SL", sachsen: "SN", saxony: "SN", "sachsen-anhalt": "ST", "saxony-anhalt": "ST",
  "schleswig-holstein": "SH", "thüringen": "TH", thueringen: "TH", thuringia: "TH",
};

// Upper bounds of the postal codes' first three digits, each with its state.
const POSTAL_BOUNDS: readonly (readonly [number, GermanState])[] = [
  [29, "SN"], [39, "BB"], [48, "SN"], [49, "BB"], [69, "ST"], [79, "TH"], [99, "SN"], [141, "BE"], [169, "BB"], [192, "MV"],
  [193, "BB"], [199, "MV"], [211, "HH"], [214, "NI"], [215, "SH"], [219, "NI"], [227, "HH"], [238, "SH"], [239, "MV"], [259, "SH"],
  [274, "NI"], [275, "HB"], [279, "NI"], [287, "HB"], [319, "NI"], [339, "NW"], [349, "HE"], [363, "HE"], [369, "TH"], [371, "NI"],
  [372, "HE"], [373, "TH"], [387, "NI"], [399, "ST"], [489, "NW"], [499, "NI"], [533, "NW"], [535, "RP"], [539, "NW"], [569, "RP"],
  [574, "NW"], [576, "RP"], [599, "NW"], [636, "HE"], [639, "BY"], [659, "HE"], [667, "SL"], [679, "RP"], [684, "BW"], [686, "HE"],
  [766, "BW"], [768, "RP"], [799, "BW"], [879, "BY"], [880, "BW"], [881, "BY"], [891, "BW"], [894, "BY"], [899, "BW"], [978, "BY"],
  [979, "BW"], [999, "TH"],
];

const GERMANY = new Set(["DE", "DEU", "DEUTSCHLAND", "GERMANY"]);

export interface PostalAddress {
  street?: string;
  postalCode?: string;
  city?: string;
  state?: string;
  country?: string;
}

/** The German state of an address: its state field, else its postal code; none outside Germany. */
export function stateFromAddress(address: PostalAddress | null | undefined): GermanState | undefined {
  if (!address) return undefined;
  const country = (address.country ?? "").trim().toUpperCase();
  if (country && !GERMANY.has(country)) return undefined;
  const field = (address.state ?? "").trim();
  if (field) {
    const code = field.toUpperCase().replace(/^DE-/, "");
    if (isState(code)) return code;
    const named = STATE_NAMES[field.toLowerCase()];
    if (named) return named;
  }
  const postal = (address.postalCode ?? "").trim().replace(/^d-/i, "");
  if (!/^\d{5}$/.test(postal) || postal < "01000") return undefined;
  const first = Number(postal.slice(0, 3));
  return POSTAL_BOUNDS.find(([bound]) => bound >= first)?.[1];
}

/** Postal code and city, else the state, else the street, else empty. */
export function addressLabel(address: PostalAddress | null | undefined): string {
  if (!address) return "";
  const place = [address.postalCode, address.city].map((x) => (x ?? "").trim()).filter(Boolean).join(" ");
  return place || (address.state ?? "").trim() || (address.street ?? "").trim();
}

// ------------------------------------------------------------ the company's settings

export interface HolidaySettings {
  region: GermanState | null;
  source: "chosen" | "address" | "none";
  detected?: GermanState;
  halfDays: boolean;
}

interface StoredHolidays {
  region?: unknown;
  halfDays?: unknown;
}

/** The company's holiday region with where it comes from, and whether 24 and 31 December are half days. */
export function holidaySettings(state: AppState): HolidaySettings {
  const stored = (state.setup?.holidays ?? {}) as StoredHolidays;
  const halfDays = stored.halfDays === true;
  const country = regionOf(state).country;
  const detected = country === "DE" || country === "custom" ? stateFromAddress(state.company?.address) : undefined;
  const withDetected = detected ? { detected } : {};
  if (stored.region === "none") return { region: null, source: "chosen", ...withDetected, halfDays };
  if (isState(stored.region)) return { region: stored.region, source: "chosen", ...withDetected, halfDays };
  if (detected) return { region: detected, source: "address", detected, halfDays };
  return { region: null, source: "none", halfDays };
}

/** How much of a working day the date is: none on a holiday, half on 24 and 31 December with half days on. */
export function dayShare(settings: Pick<HolidaySettings, "region" | "halfDays">, date: Date): { share: number; holiday?: HolidayKey } {
  const holiday = holidayOn(settings.region, date);
  if (holiday) return { share: 0, holiday };
  if (settings.halfDays && date.getMonth() === 11 && (date.getDate() === 24 || date.getDate() === 31)) return { share: 0.5 };
  return { share: 1 };
}

/** Sets or clears the company's holiday region and half days; an empty record is removed. */
export function setHolidaySettings(draft: AppState, patch: { region?: string | null; halfDays?: boolean }): void {
  const next: StoredHolidays = { ...((draft.setup?.holidays ?? {}) as StoredHolidays) };
  if ("region" in patch) {
    if (patch.region) next.region = patch.region;
    else delete next.region;
  }
  if ("halfDays" in patch) {
    if (patch.halfDays) next.halfDays = true;
    else delete next.halfDays;
  }
  const setup = { ...(draft.setup ?? {}) };
  if (Object.keys(next).length) setup.holidays = next;
  else delete setup.holidays;
  draft.setup = setup as AppState["setup"];
}

export const holidayName = (key: HolidayKey | string) => msg(`holiday.name.${key}`);
export const stateName = (code: GermanState | string) => msg(`holiday.state.${code}`);
