// What the desktop tests of the files view share: writing a tree to start from, and driving the
// view's list as a user's clicks and key presses would.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Writes a file, making the folders it lies in. */
export function put(path, data = '') {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, data);
}

/** Page helpers: rows by name, and keys sent to what has the focus (else the list). */
export const rowHelpers = `
    const rowOf = (name) => [...document.querySelectorAll('.fv-row')].find((r) => r.querySelector('.fv-label')?.textContent === name);
    const key = (k, mods = {}) => (document.activeElement && document.activeElement !== document.body ? document.activeElement : document.querySelector('.fv-items') || document.querySelector('.fv-scroll'))
      .dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods }));
`;

/**
 * The list of the files view in a launched program (`appOf()` answers it once started), with
 * `more` page helpers beside the row helpers.
 */
export function filesList(appOf, more = '') {
  const helpers = rowHelpers + more;
  const page = (body, ...args) => appOf().exec(`${helpers}; const args = arguments; ${body}`, ...args);
  return {
    helpers,
    page,
    settled: () => appOf().exec('return window.__drovantaTest.mirror.settled().then(() => true)'),
    waitRow: (name, timeout = 15000) => appOf().waitFor(`${helpers}; return !!rowOf(${JSON.stringify(name)})`, timeout),
    click: (name, options = {}) =>
      page(`const r = rowOf(args[0]); r.dispatchEvent(new MouseEvent('click', { bubbles: true, ...args[1] })); return true;`, name, options),
    open: (name) => page(`rowOf(args[0]).dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); return true;`, name),
    press: (k, mods) => page(`document.querySelector('.fv-items')?.focus(); key(args[0], args[1] || {}); return true;`, k, mods),
  };
}

/** Makes `folder` the company's one storage on this device, with no files known yet, and waits for the mirror. */
export function companyRootAt(app, folder) {
  return app.exec(
    `const [folder] = arguments; const t = window.__drovantaTest; const dev = t.platform.info.deviceId;
     t.store.applyExternal((d) => {
       d.me = d.me || 'u1';
       d.fileRoots = [{ id: 'root:company', kind: 'company', label: 'Firma', localPaths: { [dev]: folder } }];
       d.files = [];
     });
     return t.mirror.settled().then(() => true);`,
    folder,
  );
}
