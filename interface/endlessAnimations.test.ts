// Every endless animation of the interface's stylesheets is one of the reviewed list
// (endlessAnimations.json): without a GPU each of its frames composites the whole window, so a
// new one is a decision, not an accident. Each reviewed one moves only what the compositor moves
// (transform, opacity), and a rule beside its own pauses it, and nothing else, while nobody
// looks. The browser test interface/e2e/rest.spec.mjs shows the pausing on the real page.
import { readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { sourceFiles } from './sourceFiles';

interface Reviewed {
  keyframes: string;
  file: string;
  markup: string;
  why: string;
}

const here = import.meta.dirname;
const reviewed = JSON.parse(readFileSync(join(here, 'endlessAnimations.json'), 'utf8')) as Reviewed[];

const cssFiles = (dir: string) => sourceFiles(dir, '.css');

const stripComments = (css: string) => css.replace(/\/\*[\s\S]*?\*\//g, '');

/** The keyframe names that a sheet's animation declarations repeat without end. */
export function endlessIn(css: string): string[] {
  const names = new Set<string>();
  for (const m of stripComments(css).matchAll(/\{([^{}]*)\}/g)) {
    const body = m[1];
    const decls = body.split(';').map((d) => d.trim());
    const shorthand = decls.filter((d) => /^animation\s*:/.test(d));
    const count = decls.find((d) => /^animation-iteration-count\s*:/.test(d));
    const nameDecl = decls.find((d) => /^animation-name\s*:/.test(d));
    for (const d of shorthand) {
      if (!/\binfinite\b/.test(d) && !(count && /\binfinite\b/.test(count))) continue;
      const words = d.replace(/^animation\s*:/, '').replace(/cubic-bezier\([^)]*\)|steps\([^)]*\)/g, '').split(/[\s,]+/).filter(Boolean);
      const keywords = /^(infinite|linear|ease|ease-in|ease-out|ease-in-out|alternate|alternate-reverse|reverse|normal|forwards|backwards|both|none|running|paused|!important|\d*\.?\d+m?s|var\(.*|\d+)$/;
      for (const w of words) if (!keywords.test(w)) names.add(w);
    }
    if (nameDecl && count && /\binfinite\b/.test(count)) {
      for (const w of nameDecl.replace(/^animation-name\s*:/, '').split(',')) names.add(w.trim());
    }
  }
  return [...names];
}

/** The properties a sheet's keyframes block of `name` changes. */
function keyframeProperties(css: string, name: string): string[] {
  const clean = stripComments(css);
  const start = clean.search(new RegExp(`@keyframes\\s+${name}\\s*\\{`));
  if (start < 0) return [];
  let depth = 0;
  let end = start;
  for (let i = clean.indexOf('{', start); i < clean.length; i++) {
    if (clean[i] === '{') depth++;
    if (clean[i] === '}' && --depth === 0) {
      end = i;
      break;
    }
  }
  const block = clean.slice(clean.indexOf('{', start) + 1, end);
  return [...block.matchAll(/([a-z-]+)\s*:/g)].map((m) => m[1]);
}

const sheets = cssFiles(here).map((path) => ({ file: relative(here, path), css: readFileSync(path, 'utf8') }));

describe('endless animations', () => {
  it('finds the endless ones of a sheet, and only those', () => {
    const cases: [string, string[]][] = [
      ['.a { animation: spin 1s linear infinite; }', ['spin']],
      ['.a { animation: fade .2s var(--motion-ease); }', []],
      ['.a { animation: pulse 2s steps(2) infinite alternate; }', ['pulse']],
      ['.a { animation-name: glow; animation-iteration-count: infinite; }', ['glow']],
      ['.a { animation: glow 1s; animation-iteration-count: infinite; }', ['glow']],
      ['/* .a { animation: x 1s infinite; } */ .b { color: red; }', []],
    ];
    for (const [css, names] of cases) expect(endlessIn(css), css).toEqual(names);
  });

  it('are all reviewed, and every reviewed one still exists', () => {
    const found = sheets.flatMap((s) => endlessIn(s.css).map((keyframes) => `${s.file} ${keyframes}`)).sort();
    expect(found).toEqual(reviewed.map((r) => `${r.file} ${r.keyframes}`).sort());
  });

  it('are each paused while nobody looks by a rule beside theirs, and nothing else is', () => {
    const rules = (css: string) => [...stripComments(css).matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((m) => ({ selector: m[1].trim(), body: m[2] }));
    const still = ":root[data-motion='still'] ";
    const paused = sheets.flatMap((s) =>
      rules(s.css)
        .filter((r) => r.selector.startsWith(still) && /animation-play-state:\s*paused/.test(r.body))
        .map((r) => `${s.file} ${r.selector.slice(still.length)}`),
    );
    const animated = sheets.flatMap((s) => rules(s.css).filter((r) => endlessIn(`x{${r.body}}`).length).map((r) => `${s.file} ${r.selector}`));
    expect(paused.sort()).toEqual(animated.sort());
  });

  it('move only what the compositor moves', () => {
    for (const r of reviewed) {
      const props = sheets.flatMap((s) => keyframeProperties(s.css, r.keyframes));
      expect(props.length, `keyframes ${r.keyframes}`).toBeGreaterThan(0);
      expect(props.filter((p) => p !== 'transform' && p !== 'opacity'), `keyframes ${r.keyframes}`).toEqual([]);
    }
  });
});
