// The file layer through the real host's bridge: storage roots, the desktop trash, writes.
// Run with: e2e/desktop/run.sh e2e/desktop/files.test.mjs
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

// Writes `text` to `path` with `files_write`, the body as raw bytes as the interface sends it.
function write(app, path, text, createOnly = false) {
  return app.exec(
    `const [path, text, createOnly] = arguments;
     const headers = { 'x-drovanta-path': encodeURIComponent(path) };
     if (createOnly) headers['x-drovanta-new'] = '1';
     const body = new TextEncoder().encode(text).buffer;
     return window.__drovantaShell.invoke('files_write', body, { headers })
       .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));`,
    path, text, createOnly,
  );
}

const trashOp = (id, path) => ({ op: 'trash', id, path, members: [`${id}:inner`], confirmed: true });

describe('file roots and operations', () => {
  const profile = freshProfile();
  const home = profile.dirs.home;
  const firma = join(home, 'Firma');
  const trashFiles = join(home, '.local/share/Trash/files');
  let app;

  before(async () => {
    mkdirSync(join(firma, 'Projekte/P1'), { recursive: true });
    mkdirSync(join(home, 'Ich'), { recursive: true });
    app = await launch({ profile });
  });
  after(async () => {
    await app?.close();
  });

  test('files_set_roots answers where nested roots lie', async () => {
    const r = await app.invoke('files_set_roots', {
      roots: [
        { id: 'root:p1', path: join(firma, 'Projekte/P1') },
        { id: 'root:company', path: firma },
        { id: 'root:personal:me', path: join(home, 'Ich') },
        { id: 'drive:usb', path: '/media/usb', browse: true },
      ],
    });
    assert.deepEqual(r, {
      ok: true,
      value: [
        { id: 'root:company', place: firma, prefix: '' },
        { id: 'root:p1', place: firma, prefix: 'Projekte/P1' },
        { id: 'root:personal:me', place: join(home, 'Ich'), prefix: '' },
      ],
    });
  });

  test('a trashed file lies in the desktop trash, comes back, and a purge removes it', async () => {
    const file = join(firma, 'Bericht.txt');
    writeFileSync(file, 'Bericht');
    let r = await app.invoke('files_apply', { ops: [trashOp('t1', file)] });
    assert.deepEqual(r, { ok: true, value: [{ ok: true }] });
    assert.ok(!existsSync(file));
    assert.equal(readFileSync(join(trashFiles, 'Bericht.txt'), 'utf8'), 'Bericht');
    assert.deepEqual(await app.invoke('files_trash_index'), { ok: true, value: { t1: ['t1:inner'] } });

    r = await app.invoke('files_apply', { ops: [{ op: 'restore', id: 't1', to: file }] });
    assert.deepEqual(r, { ok: true, value: [{ ok: true }] });
    assert.equal(readFileSync(file, 'utf8'), 'Bericht');
    assert.deepEqual(await app.invoke('files_trash_index'), { ok: true, value: {} });

    await app.invoke('files_apply', { ops: [trashOp('t2', file)] });
    assert.ok(readdirSync(trashFiles).includes('Bericht.txt'));
    r = await app.invoke('files_apply', { ops: [{ op: 'purge', id: 't2', confirmed: true }] });
    assert.deepEqual(r, { ok: true, value: [{ ok: true }] });
    assert.ok(!readdirSync(trashFiles).includes('Bericht.txt'));
    assert.ok(!existsSync(file));
    assert.deepEqual(await app.invoke('files_trash_index'), { ok: true, value: {} });
  });

  test('files_write keeps a 0600 file private and leaves no temporary file', async () => {
    const file = join(firma, 'geheim.txt');
    writeFileSync(file, 'alt');
    chmodSync(file, 0o600);
    const r = await write(app, file, 'neu und länger');
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.equal(r.value.size, Buffer.byteLength('neu und länger'));
    assert.equal(readFileSync(file, 'utf8'), 'neu und länger');
    assert.equal(statSync(file).mode & 0o777, 0o600);
    assert.deepEqual(readdirSync(firma).filter((n) => n.endsWith('.drovanta-part')), []);
    assert.deepEqual(await write(app, file, 'überschrieben', true), { ok: false, error: 'exists' });
    assert.equal(readFileSync(file, 'utf8'), 'neu und länger');
  });
});

describe('with deleting on disk switched off', () => {
  const profile = freshProfile();
  const firma = join(profile.dirs.home, 'Firma');
  let app;

  before(async () => {
    mkdirSync(firma, { recursive: true });
    writeFileSync(join(firma, 'bleibt.txt'), 'x');
    app = await launch({ profile, env: { DROVANTA_NO_DISK_DELETE: '1' } });
    const r = await app.invoke('files_set_roots', { roots: [{ id: 'root:company', path: firma }] });
    assert.equal(r.ok, true, JSON.stringify(r));
    await app.invoke('set_locale', { lang: 'en' });
  });
  after(async () => {
    await app?.close();
  });

  test('trash and purge are refused, other operations still run', async () => {
    const off = 'Deleting on disk is switched off (DROVANTA_NO_DISK_DELETE).';
    const r = await app.invoke('files_apply', {
      ops: [
        trashOp('t', join(firma, 'bleibt.txt')),
        { op: 'purge', id: 'any', confirmed: true },
        { op: 'mkdir', path: join(firma, 'Neu') },
      ],
    });
    assert.deepEqual(r, { ok: true, value: [{ ok: false, error: off }, { ok: false, error: off }, { ok: true }] });
    assert.ok(existsSync(join(firma, 'bleibt.txt')));
    assert.ok(existsSync(join(firma, 'Neu')));
  });
});
