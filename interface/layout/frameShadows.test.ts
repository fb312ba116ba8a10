// The regions of the frame that are on screen all the time carry no blurred shadow in any of the
// interface's stylesheets: painted without a GPU, a blurred shadow around a window-sized box was
// repainted every few seconds while the window was in the background, and the web process spent
// more on it than on everything else the page did at rest.
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = join(import.meta.dirname, '..');
const FRAME = ['app', 'workspace', 'sidebar-slot', 'main', 'main-body', 'view', 'titlebar', 'tabbar', 'timebar'];

function cssFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    if (e.name === 'node_modules' || e.name === 'e2e') return [];
    const path = join(dir, e.name);
    return e.isDirectory() ? cssFiles(path) : e.name.endsWith('.css') ? [path] : [];
  });
}

/** Splits at the commas that stand outside parentheses. */
function topLevel(value: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < value.length; i++) {
    if (value[i] === '(') depth++;
    else if (value[i] === ')') depth--;
    else if (value[i] === ',' && depth === 0) {
      parts.push(value.slice(from, i));
      from = i + 1;
    }
  }
  return [...parts, value.slice(from)].map((p) => p.trim()).filter(Boolean);
}

/** True when a box-shadow value draws a blurred shadow, or one this check cannot read (a custom property). */
export function blurredShadow(value: string): boolean {
  const v = value.replace(/!important/, '').trim();
  if (v === 'none' || v === '') return false;
  return topLevel(v).some((shadow) => {
    const withoutColour = shadow.replace(/\b(rgba?|hsla?|color-mix|oklab|oklch)\([^()]*(\([^()]*\)[^()]*)*\)/g, ' ');
    const lengths = withoutColour.split(/\s+/).filter((w) => /^-?(\d+\.?\d*|\.\d+)(px|rem|em)?$/.test(w));
    if (lengths.length >= 3) return parseFloat(lengths[2]) !== 0;
    // Fewer than three lengths: a custom property may stand for the blur or the whole shadow.
    return /\bvar\(/.test(withoutColour);
  });
}

/** Each rule whose selector list names one of the frame's regions on its own, with its box-shadow. */
function frameShadows(css: string): { selector: string; value: string }[] {
  const clean = css.replace(/\/\*[\s\S]*?\*\//g, '');
  const found: { selector: string; value: string }[] = [];
  for (const m of clean.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const selectors = m[1].split(',').map((s) => s.trim());
    const region = selectors.find((s) => FRAME.some((c) => new RegExp(`(^|\\s|>)(main)?\\.${c}(\\.[\\w-]+)*$`).test(s)));
    if (!region) continue;
    for (const d of m[2].matchAll(/box-shadow\s*:\s*([^;]+)/g)) found.push({ selector: region, value: d[1].trim() });
  }
  return found;
}

describe('the frame draws no blurred shadow', () => {
  it('tells blurred shadows from plain ones', () => {
    const cases: [string, boolean][] = [
      ['none', false],
      ['0 1px 0 rgba(0, 0, 0, .08)', false],
      ['inset 0 -2px 0 var(--tab-c)', false],
      ['0 1px 2px rgba(0, 0, 0, .08)', true],
      ['0 0 0 1px red, 0 8px 28px rgba(0, 0, 0, .3)', true],
      ['inset 0 0 0 2px #fff', false],
      ['0 0 0 4px color-mix(in oklab, var(--app-ok) 30%, transparent)', false],
      ['var(--ui-shadow-popover, 0 8px 28px rgba(0, 0, 0, .3))', true],
    ];
    for (const [value, blurred] of cases) expect(blurredShadow(value), value).toBe(blurred);
  });

  it('finds a region rule among the selectors of a sheet', () => {
    const css = '.main { box-shadow: 0 1px 2px #000; } .main > .app-empty { box-shadow: 0 0 9px #000; } .app.is-detail .timebar, .x { box-shadow: none; }';
    expect(frameShadows(css)).toEqual([
      { selector: '.main', value: '0 1px 2px #000' },
      { selector: '.app.is-detail .timebar', value: 'none' },
    ]);
  });

  it('in every stylesheet of the interface', () => {
    const blurred = cssFiles(root).flatMap((path) =>
      frameShadows(readFileSync(path, 'utf8'))
        .filter((s) => blurredShadow(s.value))
        .map((s) => `${relative(root, path)}: ${s.selector} { box-shadow: ${s.value} }`),
    );
    expect(blurred).toEqual([]);
  });
});
