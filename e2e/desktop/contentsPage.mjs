// What the desktop tests of the content search share: typing a query into the files view's
// search box, reading the contents section and quick look's find bar as a user sees them, and
// the /proc and /sys trees that the load probe reads instead of the machine's
// (DROVANTA_E2E_PROC, DROVANTA_E2E_SYS).
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Types `query` into the files view's search box, once the view shows one. */
export async function searchFor(app, query) {
  await app.waitFor('return !!document.querySelector(".fv-search input")', 20000);
  return app.exec(
    `const i = document.querySelector('.fv-search input');
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(i, arguments[0]); i.dispatchEvent(new Event('input', { bubbles: true })); return true;`,
    query,
  );
}

/**
 * Page helpers: `contents()` reads the contents section (null while it is not shown) as
 * {heading, tip, loading, hits: [{name, badge, badgeTip, where, spots: [{pos, text, marks}]}]};
 * `findBar()` reads the find bar in quick look (null without one).
 */
export const contentsOf = `
  const spotOf = (p) => ({
    pos: p.querySelector('.fvc-pos')?.textContent ?? '',
    text: p.textContent,
    marks: [...p.querySelectorAll('mark')].map((m) => m.textContent),
  });
  const contents = () => {
    const s = document.querySelector('.fv-contents');
    if (!s) return null;
    const h = s.querySelector('h3');
    return {
      heading: h.textContent,
      tip: h.getAttribute('title') ?? '',
      loading: !!h.querySelector('.fvc-spin'),
      empty: s.querySelector(':scope > p.is-dim')?.textContent ?? null,
      hits: [...s.querySelectorAll('.fvc-hit')].map((li) => ({
        name: li.querySelector('.fvc-name').textContent,
        badge: li.querySelector('.fvc-badge')?.textContent ?? null,
        badgeTip: li.querySelector('.fvc-badge')?.getAttribute('title') ?? null,
        where: li.querySelector('.fvc-where')?.textContent ?? '',
        spots: [...li.querySelectorAll('.fvc-spot')].map(spotOf),
      })),
    };
  };
  const findBar = () => {
    const f = document.querySelector('.fv-find');
    if (!f) return null;
    return {
      of: f.querySelector('[aria-live]')?.textContent ?? '',
      pos: f.querySelector('.fvc-pos')?.textContent ?? '',
      badge: f.querySelector('.fvc-badge')?.textContent ?? null,
      context: [...f.querySelectorAll('.fv-find-context p')].map((p) => ({ text: p.textContent, marks: [...p.querySelectorAll('mark')].map((m) => m.textContent) })),
    };
  };
`;

/**
 * A /proc tree for the load probe: its processor counters stand still (no busy pause) until
 * `busy(true)` makes other processes take 90 % of every tick, and again after `busy(false)`.
 */
export function fakeProc(root) {
  const dir = join(root, 'proc');
  mkdirSync(join(dir, 'self'), { recursive: true });
  // After the name: state, then fields 2 to 11, utime 5 and stime 5, cutime and cstime 0.
  writeFileSync(join(dir, 'self', 'stat'), '4242 (drovanta-projects) S 1 1 1 0 -1 0 0 0 0 0 5 5 0 0 20 0 1 0\n');
  let busyTicks = 1000;
  let total = 100000;
  const write = () => {
    writeFileSync(join(dir, 'stat.new'), `cpu  ${busyTicks} 0 0 ${total - busyTicks} 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0\n`);
    renameSync(join(dir, 'stat.new'), join(dir, 'stat'));
  };
  write();
  let timer = null;
  return {
    dir,
    busy(on) {
      clearInterval(timer);
      timer = on ? setInterval(() => { busyTicks += 90; total += 100; write(); }, 200) : null;
    },
  };
}

/** A /sys tree with one mains supply and a battery; `mains(false)` unplugs it. */
export function fakeSys(root) {
  const dir = join(root, 'sys');
  const ac = join(dir, 'class', 'power_supply', 'AC');
  const bat = join(dir, 'class', 'power_supply', 'BAT0');
  mkdirSync(ac, { recursive: true });
  mkdirSync(bat, { recursive: true });
  writeFileSync(join(ac, 'type'), 'Mains\n');
  writeFileSync(join(bat, 'type'), 'Battery\n');
  writeFileSync(join(bat, 'capacity'), '80\n');
  const mains = (online) => writeFileSync(join(ac, 'online'), online ? '1\n' : '0\n');
  mains(true);
  return { dir, mains };
}

