// Writes every text the standard builder looks up, in the order it asks, to
// the file named by DUMP_SAMPLE_KEYS; gen.py builds the text maps from it:
//   DUMP_SAMPLE_KEYS=/tmp/keys.json npx vitest run interface/content/maps/src/sampleKeys.test.ts
//   (cd interface/content/maps/src && python3 gen.py /tmp/keys.json)
import { test } from "vitest";
import { writeFileSync } from "node:fs";
import { setContentLang, type SampleTextMap } from "../../demoKit";
import { seed } from "../../seed";

const target = process.env.DUMP_SAMPLE_KEYS;

test.skipIf(!target)("dump the looked-up texts", () => {
  const asked: string[] = [];
  const seen = new Set<string>();
  const record = (key: string) => {
    if (!seen.has(key)) {
      seen.add(key);
      asked.push(key);
    }
    return undefined;
  };
  setContentLang({
    currentLang: () => "de",
    withLang: (_lang, fn) => fn(),
    sampleMap: () => new Proxy({}, { get: (_t, k) => record(String(k)) }) as SampleTextMap,
  });
  seed("allgemein", "en", new Date(2026, 2, 11, 11, 0));
  writeFileSync(target!, JSON.stringify(asked, null, 1));
});
