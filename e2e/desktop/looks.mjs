// How a desktop test looks at a view: the theme switched as the account menu does, and axe-core
// run once the dialog's fade has ended, keeping only serious and critical findings.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export const theme = (app, name) =>
  app.exec(`const r = document.documentElement.classList; r.remove('hc-theme-dark', 'hc-theme-light'); r.add('hc-theme-' + arguments[0]); return true;`, name);

/** The serious and critical axe findings of the page, each with its elements. */
export async function serious(app) {
  await app.waitFor(`const d = document.querySelector('[role=dialog]');
    if (!d) return true;
    for (let e = d; e; e = e.parentElement) if (getComputedStyle(e).opacity !== '1') return false;
    return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity);`, 5000);
  await app.exec('return new Promise((r) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => r(true))), 250));');
  return app.exec(`${axeSource}; return axe.run(document, { rules: { 'color-contrast': { enabled: true } } })
    .then((r) => r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ') + ' ' + JSON.stringify(n.any[0]?.data ?? {})).join(', ')));`);
}
