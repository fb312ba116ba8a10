// The file operations of the catalog in the running program over real folders: curl through the
// local API writes, copies, makes folders, trashes and purges, and the file mirror carries each
// change to the disk; each change toasts "client: label" and one undo takes it off the disk.
// Run with: e2e/desktop/run.sh e2e/desktop/catalog_files.test.mjs
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { put } from './filesPage.mjs';
import { launchWithApi } from './apiProgram.mjs';
import { freshProfile, startMirror } from './webdriver.mjs';

const run = promisify(execFile);

async function curl(base, token, method, path, body) {
  const args = ['-s', '-o', '-', '-w', '\n%{http_code}', '-X', method, '-H', `Authorization: Bearer ${token}`];
  if (body !== undefined) args.push('-H', 'Content-Type: application/json', '--data-binary', JSON.stringify(body));
  const { stdout } = await run('curl', [...args, `${base}${path}`]);
  const cut = stdout.lastIndexOf('\n');
  return { status: Number(stdout.slice(cut + 1)), json: JSON.parse(stdout.slice(0, cut)) };
}

const waitDisk = async (what, check, timeout = 20000) => {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error(`on disk: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
};

// Python's own reading of a text file, as another program on the machine sees it.
const pythonRead = (path, encoding) => execFileSync('python3', ['-c', 'import sys; sys.stdout.write(open(sys.argv[1], encoding=sys.argv[2]).read())', path, encoding]).toString();

test('file operations through the local API reach the disk through the file mirror', async () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const firma = join(home, 'Firma');
  const mine = join(home, 'Meine');
  put(join(mine, 'a.txt'), Buffer.from([0xff, 0xfe, 0x41, 0x00]));
  put(join(firma, 'Vorlagen', 'Vorlage.txt'), 'Vorlage');
  const { app, port } = await launchWithApi({ profile, env: { LANG: 'en_US.UTF-8' } });
  try {
    await app.waitFor('return window.__drovantaShell.invoke("api_status").then((s) => s.attached)', 30000);
    await startMirror(app);
    await app.exec(
      `const [firma, mine] = arguments; const t = window.__drovantaTest; const dev = t.platform.info.deviceId;
       t.store.applyExternal((d) => {
         d.fileRoots = [
           { id: 'root:company', kind: 'company', label: 'Firma', location: firma, localPaths: { [dev]: firma } },
           { id: 'root:personal:' + d.me, kind: 'personal', ownerId: d.me, label: 'Meine', location: mine, localPaths: { [dev]: mine } },
         ];
         d.files = [];
       });
       return true;`,
      firma,
      mine,
    );
    const settled = () => app.exec('return window.__drovantaTest.mirror.settled().then(() => true)');
    await settled();
    // The mirror's first scan of the two storages has found their top levels.
    await app.waitFor('const f = window.__drovantaTest.store.getState().files; return ["a.txt", "Vorlagen"].every((n) => f.some((x) => x.name === n))', 20000);
    const made = await app.invoke('api_client_create', { name: 'Writer', scopes: ['read', 'write'], confirm: 'none' });
    assert.equal(made.ok, true, made.error);
    const token = made.value.token;
    const base = `http://127.0.0.1:${port}/api/v1`;
    // Without a status asked for, any success (200, or 201 for a made item).
    const call = async (method, path, body, status) => {
      const r = await curl(base, token, method, path, body);
      if (status === undefined) assert.ok(r.status === 200 || r.status === 201, `${method} ${path}: ${r.status} ${JSON.stringify(r.json)}`);
      else assert.equal(r.status, status, `${method} ${path}: ${JSON.stringify(r.json)}`);
      return r.json;
    };
    const bytes = (p) => [...readFileSync(p)];

    // Text into a UTF-16LE file with a mark keeps both; "utf-8" given writes UTF-8 and keeps the mark.
    const written = await call('POST', '/files/content', { path: 'a.txt', text: 'Grüße' });
    assert.equal(written.created, false);
    await settled();
    await waitDisk('UTF-16LE with mark', () => bytes(join(mine, 'a.txt'))[0] === 0xff && bytes(join(mine, 'a.txt')).length === 12);
    assert.deepEqual(bytes(join(mine, 'a.txt')).slice(0, 2), [0xff, 0xfe]);
    assert.equal(pythonRead(join(mine, 'a.txt'), 'utf-16'), 'Grüße');
    await call('POST', '/files/content', { path: 'a.txt', text: 'Grüße', encoding: 'utf-8' });
    await settled();
    await waitDisk('UTF-8 with mark', () => bytes(join(mine, 'a.txt'))[0] === 0xef);
    assert.deepEqual(bytes(join(mine, 'a.txt')).slice(0, 3), [0xef, 0xbb, 0xbf]);
    assert.equal(pythonRead(join(mine, 'a.txt'), 'utf-8-sig'), 'Grüße');

    assert.deepEqual(await call('POST', '/files/content', { path: 'a.txt', text: 'x', base64: 'eA==' }, 400), { error: 'Give exactly one of text or base64.' });
    assert.deepEqual(await call('POST', '/files/content', { path: 'a.txt', text: 'x', ifExists: 'error' }, 409), { error: 'a.txt already exists.' });

    // Folders from a path with a backslash and a blank segment: three of them, one change each.
    const before = await app.exec('return window.__drovantaTest.store.getState().files.length');
    const folder = await call('POST', '/files/folders', { path: 'a\\b/ /c' });
    assert.equal(folder.path, 'a/b/c');
    await settled();
    await waitDisk('a/b/c', () => existsSync(join(mine, 'a', 'b', 'c')));
    assert.equal(await app.exec('return window.__drovantaTest.store.getState().files.length'), before + 3);

    // A copy without a source storage comes from the company storage.
    const copied = await call('POST', '/files/copy', { from: 'Vorlagen/Vorlage.txt', to: 'a' });
    assert.equal(copied.path, 'a/Vorlage.txt');
    await settled();
    await waitDisk('the copy', () => existsSync(join(mine, 'a', 'Vorlage.txt')));
    assert.equal(readFileSync(join(mine, 'a', 'Vorlage.txt'), 'utf8'), 'Vorlage');

    // Each change toasts the client's name and its label.
    const toasts = await app.exec('return [...document.querySelectorAll(".app-toast")].map((t) => t.textContent)');
    assert.ok(toasts.some((x) => x.includes('Writer: Copied Vorlagen/Vorlage.txt to a')), JSON.stringify(toasts));

    // One undo of the copy's toast takes the copy off the disk.
    await app.exec(
      `const t = [...document.querySelectorAll('.app-toast')].filter((e) => e.textContent.includes('Writer: Copied')).pop();
       [...t.querySelectorAll('button')].find((b) => /Undo/.test(b.textContent)).click(); return true;`,
    );
    await settled();
    await waitDisk('the undone copy gone', () => !existsSync(join(mine, 'a', 'Vorlage.txt')));

    // Trash newest first, and a purged trashed folder is gone from the disk.
    const listed = await call('GET', '/files?path=a');
    assert.equal(listed.source === 'state' || listed.source === 'index', true);
    await call('POST', '/files/trash', { paths: ['a/b'] });
    await new Promise((r) => setTimeout(r, 20));
    await call('POST', '/files/trash', { paths: ['a.txt'] });
    const trash = await call('GET', '/files/trash');
    assert.deepEqual(trash.items.map((i) => i.name), ['a.txt', 'b']);
    const b = trash.items.find((i) => i.name === 'b');
    await call('POST', '/files/purge', { ids: [b.id] });
    await settled();
    await waitDisk('the purged folder gone', () => !existsSync(join(mine, 'a', 'b')));
  } finally {
    await app.close();
  }
});
