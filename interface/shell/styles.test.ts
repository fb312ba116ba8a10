import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('./styles.css', import.meta.url), 'utf8');

function block(selector: string): Map<string, string> {
  const start = css.indexOf(`${selector} {`);
  const body = css.slice(start, css.indexOf('}', start));
  return new Map([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

describe('theme tokens', () => {
  const dark = block(':root.hc-theme-dark');
  const light = block(':root.hc-theme-light:not(.hc-theme-dark)');

  it('define the same tokens in both themes', () => {
    expect(dark.size).toBeGreaterThan(70);
    expect([...light.keys()].sort()).toEqual([...dark.keys()].sort());
  });

  it.each([
    ['--ui-bg-view', '#0e0e0d', '#ffffff'],
    ['--ui-bg-chrome', '#060605', '#ecebe7'],
    ['--app-accent', '#8cb4f5', '#2b62b8'],
    ['--tag-blue', '#79a8f5', '#2b6fc0'],
    ['--tag-default', '#a3a19c', '#73716c'],
    ['--app-tip-fg', 'rgba(255, 255, 255, .92)', 'rgba(255, 255, 255, .92)'],
  ])('%s is %s dark and %s light', (token, d, l) => {
    expect(dark.get(token)).toBe(d);
    expect(light.get(token)).toBe(l);
  });

  it('applies the dark theme without any theme class', () => {
    expect(css).toMatch(/:root,\s*\n:root\.hc-theme-dark \{/);
  });
});
