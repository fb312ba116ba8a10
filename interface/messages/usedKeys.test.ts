// A key the code asks for that no table holds shows up on screen as the bare
// key ("shell.undone") in one language or both. The pair checks only compare
// the tables with each other; this one holds the code against them.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { MessageTable } from './types';

const root = fileURLToPath(new URL('..', import.meta.url));

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'e2e' ? [] : files(path);
    return [path];
  });
}

const all = files(root);
// Sample-data translation maps are keyed by demo texts, not message keys.
const tableFile = (lang: 'de' | 'en') => (path: string) =>
  (path.endsWith(`.${lang}.ts`) || path.endsWith(`/messages/${lang}.ts`)) && !path.includes('/content/maps/');

async function keysOf(lang: 'de' | 'en'): Promise<Set<string>> {
  const keys = new Set<string>();
  for (const path of all.filter(tableFile(lang))) {
    const mod = (await import(/* @vite-ignore */ path)) as Record<string, unknown>;
    for (const table of Object.values(mod)) {
      if (table && typeof table === 'object') for (const key of Object.keys(table as MessageTable)) keys.add(key);
    }
  }
  return keys;
}

/** Literal keys of t('area.name' …) calls, with the files that name them. */
function namedKeys(): Map<string, string[]> {
  const named = new Map<string, string[]>();
  for (const path of all) {
    if (!/\.(ts|tsx)$/.test(path) || /\.test\.tsx?$/.test(path) || /(\.|\/)(de|en)\.ts$/.test(path)) continue;
    for (const m of readFileSync(path, 'utf8').matchAll(/\bt\(\s*(['"])([A-Za-z0-9]+\.[A-Za-z0-9._]+)\1/g)) {
      named.set(m[2], [...(named.get(m[2]) ?? []), relative(root, path)]);
    }
  }
  return named;
}

describe('message keys named in the code', () => {
  it('stand in the German and in the English tables', async () => {
    const [de, en] = await Promise.all([keysOf('de'), keysOf('en')]);
    const named = namedKeys();
    expect(named.size).toBeGreaterThan(1000);
    const missing = [...named]
      .filter(([key]) => !de.has(key) || !en.has(key))
      .map(([key, where]) => `${key}${de.has(key) ? '' : ' (no German)'}${en.has(key) ? '' : ' (no English)'} in ${[...new Set(where)].join(', ')}`);
    expect(missing).toEqual([]);
  });
});

describe('message tables', () => {
  // Side tables are merged into one lookup, so a key in two tables with two
  // texts shows whichever table was registered last.
  it('give no key two different texts', async () => {
    for (const lang of ['de', 'en'] as const) {
      const seen = new Map<string, { text: string; where: string }>();
      const clashes: string[] = [];
      for (const path of all.filter(tableFile(lang))) {
        const mod = (await import(/* @vite-ignore */ path)) as Record<string, unknown>;
        for (const table of Object.values(mod)) {
          if (!table || typeof table !== 'object') continue;
          for (const [key, value] of Object.entries(table as MessageTable)) {
            const text = JSON.stringify(value);
            const before = seen.get(key);
            if (before && before.text !== text) clashes.push(`${key}: ${before.where} and ${relative(root, path)}`);
            else seen.set(key, { text, where: relative(root, path) });
          }
        }
      }
      expect(clashes).toEqual([]);
    }
  });
});
