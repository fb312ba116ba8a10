#!/usr/bin/env node
// Browser end-to-end tests: serves dist-web/ on a loopback port, starts
// Debian's chromium headless through playwright-core and runs every
// interface/e2e/*.spec.mjs (or the files named on the command line).
// Usage: node interface/e2e/run.mjs [file.spec.mjs …] [--grep text]
import { chromium } from 'playwright-core';
import { existsSync } from 'node:fs';
import { readdir, mkdtemp, rm, stat } from 'node:fs/promises';
import { availableParallelism, tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serveFolder } from '../../scripts/serve-web.mjs';
import { takeRegistered, screenshotter, slug } from './harness.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const repo = resolve(here, '../..');
const distWeb = join(repo, 'dist-web');
const resultsDir = join(repo, 'test-results');

const args = process.argv.slice(2);
let grep = null;
const files = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--grep') grep = args[++i] ?? '';
  else files.push(resolve(args[i]));
}

if (!existsSync(join(distWeb, 'index.html'))) {
  console.error('dist-web/ is not built: run `npm run build:web` first');
  process.exit(1);
}

const specs = files.length
  ? files
  : (await readdir(here)).filter((f) => f.endsWith('.spec.mjs')).sort().map((f) => join(here, f));

const executablePath = process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium';
const server = await serveFolder(distWeb, 0);
// playwright refuses --user-data-dir in launch(); a persistent context per
// test would be slow, so the browser gets one fresh profile folder per run
// and every test its own incognito-like context.
const profile = await mkdtemp(join(tmpdir(), 'drovanta-e2e-'));
const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--disk-cache-dir=${join(profile, 'cache')}`,
  ],
});

// On CI a failed test runs once more in a fresh context: the shared machine
// can stall a page past a wait. A test that passes the second time is
// reported as flaky with its first failure, so the cause stays visible.
const attempts = process.env.CI ? 2 : 1;

async function runOnce(t, prefix) {
  const context = await browser.newContext({ locale: 'de-DE', viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const screenshot = await screenshotter(resultsDir, page, prefix);
  try {
    await t.fn({
      page,
      context,
      browser,
      baseURL: server.url,
      screenshot,
      pageErrors,
      newContext: (opts) => browser.newContext({ locale: 'de-DE', ...opts }),
    });
    return null;
  } catch (err) {
    try {
      await screenshot(`failed-${slug(t.name)}`);
    } catch {
      /* the page may be gone */
    }
    return { err, pageErrors };
  } finally {
    await context.close().catch(() => {});
  }
}

const report = ({ err, pageErrors }) => {
  console.log(String(err?.stack ?? err).split('\n').map((l) => `     ${l}`).join('\n'));
  if (pageErrors.length) console.log(`     page errors: ${pageErrors.join(' | ')}`);
};

// The spec files are shared out to a few workers in one browser, the largest first; a file's own
// tests run one after another, in order. DROVANTA_BROWSER_WORKERS sets their number (one per four
// processors, at most three, by default).
const suites = [];
for (const spec of specs) {
  await import(pathToFileURL(spec).href);
  suites.push({ prefix: basename(spec, '.spec.mjs'), tests: takeRegistered(), size: (await stat(spec)).size });
}
suites.sort((a, b) => b.size - a.size);
const workers = Math.max(1, Math.min(3, Number(process.env.DROVANTA_BROWSER_WORKERS) || Math.floor(availableParallelism() / 4), suites.length));

let passed = 0;
let failed = 0;
const flaky = [];
async function runSuite({ prefix, tests }) {
  for (const t of tests) {
    if (grep !== null && !t.name.includes(grep)) continue;
    const name = `${prefix} › ${t.name}`;
    const started = Date.now();
    let first = null;
    for (let attempt = 1; attempt <= attempts; attempt++) {
      const failure = await runOnce(t, prefix);
      if (!failure) {
        passed++;
        if (first) {
          flaky.push(name);
          console.log(`ok   ${name} (${Date.now() - started} ms) FLAKY: passed on the second run; the first failed with:`);
          report(first);
        } else {
          console.log(`ok   ${name} (${Date.now() - started} ms)`);
        }
        break;
      }
      if (attempt < attempts) {
        first = failure;
        continue;
      }
      failed++;
      console.log(`FAIL ${name} (${Date.now() - started} ms)`);
      if (first) {
        console.log('     first run:');
        report(first);
        console.log('     second run:');
      }
      report(failure);
    }
  }
}
const queue = [...suites];
await Promise.all(Array.from({ length: workers }, async () => {
  for (let suite; (suite = queue.shift()); ) await runSuite(suite);
}));

await browser.close();
await server.close();
await rm(profile, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed${flaky.length ? `, ${flaky.length} flaky: ${flaky.join('; ')}` : ''}`);
process.exit(failed ? 1 : 0);
