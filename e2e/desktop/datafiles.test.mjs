// Start-up of the real program with the files of the data folder that it reads replaced, all at
// once, by a FIFO, a link to a file outside, or a folder: the page comes up, and the sign-in's
// account and the diagnostic bundle answer within 5 s; the file outside stays as it was.
// Run with: e2e/desktop/run.sh e2e/desktop/datafiles.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { freshProfile, launch } from './webdriver.mjs';

const FILES = ['graph-auth.json', 'graph-account.json', 'graph-pending.json', 'auth.log', 'app.log', 'app.1.log',
  'update.json', 'api.json', 'api-clients.json', 'trash-index.json', 'state.json', 'state.journal'];
const OUTSIDE = '{"clientId":"outside","email":"outside@example.org"}\n';

const kinds = {
  FIFO: (path) => execFileSync('mkfifo', [path]),
  'link to outside': (path, outside) => symlinkSync(outside, path),
  folder: (path) => mkdirSync(join(path, 'inner'), { recursive: true }),
};

// Settles within `ms` or answers a time-out of its own.
const within = (ms, promise) => Promise.race([
  promise,
  new Promise((resolve) => setTimeout(() => resolve({ timedOut: true }), ms)),
]);

describe('data-folder files that are no regular files', { concurrency: 3 }, () => {
  for (const [kind, make] of Object.entries(kinds)) {
    test(`${kind} in place of every file: the page comes up, account and bundle answer`, async () => {
      const profile = freshProfile();
      const { data, root } = profile.dirs;
      mkdirSync(data, { recursive: true });
      const outside = join(root, 'outside.json');
      writeFileSync(outside, OUTSIDE);
      for (const name of FILES) make(join(data, name), outside);

      const started = Date.now();
      const app = await launch({ profile });
      try {
        await app.waitFor('return !!(window.__drovantaTest && window.__drovantaTest.store)');
        const up = Date.now() - started;
        assert.ok(up < 15000, `page up after ${up} ms`);
        for (const [command, args] of [['graph_auth_account', {}], ['app_log_bundle', { summary: '{}' }]]) {
          const t0 = Date.now();
          const answer = await within(5000, app.invoke(command, args));
          assert.ok(!answer.timedOut, `${command} answered within 5 s`);
          if (command === 'graph_auth_account') assert.deepEqual(answer, { ok: true, value: null });
          else assert.ok(answer.ok || typeof answer.error === 'string', JSON.stringify(answer));
          assert.ok(Date.now() - t0 < 5000, `${command} took ${Date.now() - t0} ms`);
        }
      } finally {
        await app.close();
      }
      assert.equal(readFileSync(outside, 'utf8'), OUTSIDE);
    });
  }
});
