// A class that two areas' stylesheets both define styles each area's elements with the other's
// rules too, but only once both sheets are loaded and then in the order they came: the projects
// table took the file preview's table rules after any preview had opened. Every class that a
// rule starts with belongs to one area; the bottom layers (shell, kit) and the frame define the
// shared classes that the others extend, and those few overlaps are listed here by name.
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import { expect, it } from 'vitest';
import { sourceFiles } from './sourceFiles';

const here = import.meta.dirname;

/** Classes that more than one area defines on purpose: the shared base and where it is extended. */
const SHARED: Record<string, string[]> = {
  // The application root: the frame's layout, the sign-in screen's variant of it.
  app: ['access', 'layout'],
  // The global stylesheet's controls and dialogs, completed by the kit's components.
  'app-btn': ['kit', 'shell'],
  'app-icon-btn': ['kit', 'shell'],
  'app-check': ['kit', 'shell'],
  'app-tag': ['kit', 'shell'],
  'app-input': ['kit', 'shell'],
  'app-dialog-backdrop': ['kit', 'shell'],
  'app-dialog': ['kit', 'shell'],
  'app-tooltip': ['layout', 'shell'],
  // The frame's main pane, laid out beside the project peek that the projects area puts into it.
  'main-body': ['layout', 'projects'],
};

/** Classes of a view area that the frame puts on its root, by name and the area that styles them. */
const FRAME_USES: Record<string, string> = {
  // The signed-out root shows the sign-in area's screen.
  'app-signin': 'access',
};

const BOTTOM = new Set(['shell', 'kit', 'layout']);

const cssFiles = (dir: string) => sourceFiles(dir, '.css');
const areaOf = (file: string) => relative(here, file).split('/')[0];

/** The classes a sheet's rules start with (the first simple selector of each selector). */
export function leadingClasses(css: string): Set<string> {
  const out = new Set<string>();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const m of text.matchAll(/(?:^|[{};])\s*([^{};@]+)\{/g)) {
    for (const selector of m[1].split(',')) {
      const first = /^\s*\.(-?[_a-zA-Z][\w-]*)/.exec(selector);
      if (first) out.add(first[1]);
    }
  }
  return out;
}

it('reads the class each selector starts with', () => {
  const css = '.a { x: 1 } .b .c, .d:hover > .e { y: 2 }\n@media (max-width: 760px) { .f { z: 3 } }\n/* .g { } */ :root .h { }';
  expect([...leadingClasses(css)].sort()).toEqual(['a', 'b', 'd', 'f']);
});

it('gives every class that a rule starts with to one area, apart from the shared ones', () => {
  const areas = new Map<string, Set<string>>();
  for (const file of cssFiles(here)) {
    const area = areaOf(file);
    for (const c of leadingClasses(readFileSync(file, 'utf8'))) {
      if (!areas.has(c)) areas.set(c, new Set());
      areas.get(c)!.add(area);
    }
  }
  const clashes = [...areas]
    .filter(([c, owners]) => owners.size > 1 && JSON.stringify([...owners].sort()) !== JSON.stringify(SHARED[c]))
    .map(([c, owners]) => `.${c}: ${[...owners].sort().join(', ')}`);
  expect(clashes).toEqual([]);
});

it('styles the static class names of an area\'s components in that area or in the layers below it', () => {
  const styledBy = new Map<string, Set<string>>();
  for (const file of cssFiles(here)) {
    for (const c of leadingClasses(readFileSync(file, 'utf8'))) {
      if (!styledBy.has(c)) styledBy.set(c, new Set());
      styledBy.get(c)!.add(areaOf(file));
    }
  }
  const borrowed: string[] = [];
  for (const file of sourceFiles(here, '.tsx')) {
    if (file.endsWith('.test.tsx')) continue;
    const area = areaOf(file);
    for (const m of readFileSync(file, 'utf8').matchAll(/className=(?:"([^"]*)"|\{`([^`]*)`\}|\{'([^']*)'\})/g)) {
      for (const name of (m[1] ?? m[2] ?? m[3]).replace(/\$\{[^}]*\}/g, ' ').split(/\s+/).filter(Boolean)) {
        const owners = styledBy.get(name);
        if (!owners || owners.has(area) || [...owners].some((o) => BOTTOM.has(o))) continue;
        if (area === 'layout' && owners.has(FRAME_USES[name])) continue;
        borrowed.push(`${relative(here, file)}: .${name} (styled by ${[...owners].join(', ')})`);
      }
    }
  }
  expect(borrowed).toEqual([]);
});
