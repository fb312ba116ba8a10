// Reads the state tree that the browser build saved: its snapshot in browser
// storage (the tree's JSON) or, for the large set, in its IndexedDB database
// (the envelope line and the section lines of the lazy lists, joined here). The layout
// does not draw the demo data yet; the saved tree is what the store installed.
export async function storedState(page, db = null, timeout = 30000) {
  const until = Date.now() + timeout;
  for (;;) {
    const lines = await page.evaluate(async (name) => {
      if (!name) {
        const text = localStorage.getItem('drovanta-projects:v3');
        return text ? { tree: text } : null;
      }
      const open = indexedDB.open(name);
      const d = await new Promise((ok, fail) => {
        open.onsuccess = () => ok(open.result);
        open.onerror = () => fail(open.error);
      });
      if (!d.objectStoreNames.contains('snapshot')) return null;
      const store = d.transaction('snapshot').objectStore('snapshot');
      const get = (req) => new Promise((ok, fail) => {
        req.onsuccess = () => ok(req.result);
        req.onerror = () => fail(req.error);
      });
      const head = await get(store.get('state'));
      if (!head || !head.count) return null;
      const keys = Array.from({ length: head.count }, (_, n) => `p:${head.gen}:${String(n).padStart(6, '0')}`);
      const decoder = new TextDecoder();
      const out = [];
      for (const key of keys) out.push(decoder.decode(await get(store.get(key))));
      d.close();
      return out;
    }, db);
    if (lines?.tree) {
      // An account's state is kept in its envelope, sample data as the bare tree.
      const saved = JSON.parse(lines.tree);
      return saved && saved.format && saved.state ? saved.state : saved;
    }
    if (lines) {
      const [envelope, ...sections] = lines.filter((l) => l.trim());
      const env = JSON.parse(envelope);
      for (const line of sections) {
        const { k, v } = JSON.parse(line);
        env.state[k] = [...(env.state[k] ?? []), ...v];
      }
      return env.state;
    }
    if (Date.now() > until) throw new Error(`no saved state in ${db ?? 'browser storage'}`);
    await page.waitForTimeout(200);
  }
}

/**
 * Makes `tree` the saved state the page starts from, and loads the page again on it: the
 * snapshot in browser storage, with the journal database of earlier changes dropped.
 * The storage is written from another document of the same origin: the application saves
 * what it still holds when it unloads, and written beside it, the tree could be overwritten
 * by that save.
 */
export async function saveTree(page, tree) {
  const at = page.url();
  await page.goto(new URL('/projects-mark.svg', at).href);
  await page.evaluate(async (t) => {
    localStorage.setItem('drovanta-projects:v3', JSON.stringify(t));
    await new Promise((ok, fail) => {
      const r = indexedDB.deleteDatabase('drovanta-projects-state');
      r.onsuccess = () => ok();
      r.onerror = () => fail(r.error);
      // Blocked only while the page left is still closing; the delete goes on once it has.
      r.onblocked = () => setTimeout(() => fail(new Error('the journal database stays open')), 10000);
    });
  }, tree);
  await page.goto(at);
}

/**
 * Puts blobs ({key, type, bytes}) into the page's blob store, as the program's uploads leave them.
 * The bytes travel as base64, which stays small for files of many megabytes.
 */
export async function putBlobs(page, blobs) {
  await page.evaluate(async (list) => {
    const db = await new Promise((resolve, reject) => {
      const req = indexedDB.open('drovanta-projects-blobs', 1);
      req.onupgradeneeded = () => req.result.objectStoreNames.contains('blobs') || req.result.createObjectStore('blobs');
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    await new Promise((resolve, reject) => {
      const tx = db.transaction('blobs', 'readwrite');
      for (const b of list) tx.objectStore('blobs').put({ type: b.type, data: new Blob([Uint8Array.from(atob(b.base64), (c) => c.charCodeAt(0))], { type: b.type }) }, b.key);
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, blobs.map((b) => ({ key: b.key, type: b.type, base64: Buffer.from(b.bytes).toString('base64') })));
}

/**
 * The demo data as the page at `baseURL` saved it, and its first open project that has a file
 * root: {s (the tree), project, root (the root's id)}.
 */
export async function demoProjectWithRoot(page, baseURL) {
  await page.goto(`${baseURL}#/company/projects`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  const s = await storedState(page);
  const project = s.projects.find((p) => !p.archived && s.fileRoots.some((r) => r.id === `root:${p.id}`));
  return { s, project, root: `root:${project.id}` };
}

/**
 * The demo data with `files` ([id, name, mime, bytes]) as the only files of the first project
 * that has a file root, their bytes in the blob store and the files view in details with its
 * preview pane; answers that project's id.
 */
export async function projectWithBlobFiles(page, baseURL, files) {
  const ready = () => page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.setViewportSize({ width: 1440, height: 900 });
  const { s, project, root } = await demoProjectWithRoot(page, baseURL);
  s.files = s.files.filter((f) => f.rootId !== root);
  for (const [id, name, mime, bytes] of files) s.files.push({ id, rootId: root, parentId: null, name, kind: 'file', mime, size: bytes.length, modifiedAt: '2026-03-02T08:00:00.000Z', content: { type: 'blob', key: `blob-${id}` } });
  await putBlobs(page, files.map(([id, , type, bytes]) => ({ key: `blob-${id}`, type, bytes })));
  await page.evaluate(() => localStorage.setItem('files:prefs', JSON.stringify({ ...JSON.parse(localStorage.getItem('files:prefs') ?? '{}'), view: 'details', preview: true })));
  await saveTree(page, s);
  await ready();
  return project.id;
}
