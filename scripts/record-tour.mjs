#!/usr/bin/env node
// Records the guided tour's clips and stills from the built interface on the
// demo data: every scene runs in headless chromium at 960 × 600, frame by
// frame on a clock of its own (one screenshot every 50 ms of scene time, so a
// slow machine gives the same film), with a drawn pointer on top. Debian's
// ffmpeg turns the frames into a silent VP9 WebM at 20 fps and one frame into
// the baseline JPEG poster. The still for the IT guide shows the full-access
// dialog at 720 × 578.
// Usage: npm run build:web && node scripts/record-tour.mjs [--only topic] [--lang de|en]
// Writes interface/public/tour/{de,en}/.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveFolder } from './serve-web.mjs';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
const distWeb = join(repo, 'dist-web');
const outRoot = join(repo, 'interface/public/tour');
const FPS = 20;
const FRAME_MS = 1000 / FPS;
const WIDTH = 960;
const HEIGHT = 600;
// Clips last between 5.9 and 11.9 seconds.
const MIN_FRAMES = 122;
const MAX_FRAMES = 236;

const args = process.argv.slice(2);
const pick = (flag) => {
  const i = args.indexOf(flag);
  return i >= 0 ? args[i + 1] : null;
};
const only = pick('--only');
const langs = pick('--lang') ? [pick('--lang')] : ['de', 'en'];

if (!existsSync(join(distWeb, 'index.html'))) {
  console.error('dist-web/ is not built: run `npm run build:web` first');
  process.exit(1);
}

// The drawn pointer: an arrow that follows the recorder's own position and
// shows a ring while a button is down. It takes no events.
const POINTER = `
(() => {
  const install = () => {
    if (document.getElementById('rec-pointer')) return;
    const el = document.createElement('div');
    el.id = 'rec-pointer';
    el.style.cssText = 'position:fixed;left:0;top:0;width:22px;height:22px;pointer-events:none;z-index:2147483647;transform:translate(-100px,-100px)';
    el.innerHTML = '<span style="position:absolute;left:-11px;top:-11px;width:22px;height:22px;border-radius:50%;background:rgba(140,180,245,.45);display:none"></span>' +
      '<svg width="22" height="22" viewBox="0 0 22 22" style="position:absolute;left:0;top:0;overflow:visible"><path d="M1 1 L1 17 L5.5 13 L8.5 20 L11.5 18.7 L8.6 12 L14.5 12 Z" fill="#fff" stroke="#111" stroke-width="1.4" stroke-linejoin="round"/></svg>';
    document.documentElement.append(el);
  };
  window.__recPointer = (x, y, down) => {
    install();
    const el = document.getElementById('rec-pointer');
    el.style.transform = 'translate(' + x + 'px,' + y + 'px)';
    el.firstChild.style.display = down ? 'block' : 'none';
  };
})();
`;

function encoder(file) {
  const ff = spawn(
    'ffmpeg',
    ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'image2pipe', '-c:v', 'png', '-framerate', String(FPS), '-i', '-', '-an',
      '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuv420p', '-s', `${WIDTH}x${HEIGHT}`, '-b:v', '0', '-crf', '44', '-deadline', 'good', '-cpu-used', '4', '-row-mt', '1', '-g', '120', file],
    { stdio: ['pipe', 'inherit', 'inherit'] },
  );
  const done = new Promise((ok, fail) => ff.on('close', (code) => (code === 0 ? ok() : fail(new Error(`ffmpeg ended with ${code} for ${file}`)))));
  return {
    write: (png) => new Promise((ok) => (ff.stdin.write(png) ? ok() : ff.stdin.once('drain', ok))),
    end: () => {
      ff.stdin.end();
      return done;
    },
  };
}

/** A PNG still as a baseline JPEG of the given size (ffmpeg's JPEG encoder writes baseline JFIF). */
function jpeg(png, file, size) {
  return new Promise((ok, fail) => {
    const ff = spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'png_pipe', '-i', '-', '-vf', `scale=${size}:flags=lanczos,setsar=1,format=yuvj420p`, '-q:v', '5', '-bitexact', '-frames:v', '1', file], {
      stdio: ['pipe', 'inherit', 'inherit'],
    });
    ff.on('close', (code) => (code === 0 ? ok() : fail(new Error(`ffmpeg ended with ${code} for ${file}`))));
    ff.stdin.end(png);
  });
}

/** The scene's film: the pointer's moves, presses and keys, each taking whole frames. */
function recorder(page, out) {
  let x = WIDTH * 0.62;
  let y = HEIGHT * 0.55;
  let down = false;
  let frames = 0;
  let poster = null;
  let posterAt = -1;
  const frame = async () => {
    await page.evaluate(([px, py, d]) => window.__recPointer?.(px, py, d), [x, y, down]);
    const png = await page.screenshot({ type: 'png', animations: 'allow', caret: 'initial' });
    if (frames === posterAt || (posterAt < 0 && poster === null)) poster = png;
    frames++;
    if (frames > MAX_FRAMES) throw new Error(`scene longer than ${MAX_FRAMES / FPS} s`);
    await out.write(png);
    // The page's own clock runs on while the screenshot is taken; the scene's clock moves by one frame.
    await page.waitForTimeout(Math.max(0, FRAME_MS - 30));
  };
  const target = async (where) => {
    if (Array.isArray(where)) return { x: where[0], y: where[1] };
    const loc = typeof where === 'string' ? page.locator(where).first() : where;
    await loc.waitFor({ state: 'visible', timeout: 10000 });
    const box = await loc.boundingBox();
    if (!box) throw new Error(`no box for ${where}`);
    return { x: box.x + Math.min(box.width / 2, 60), y: box.y + box.height / 2 };
  };
  const ease = (t) => (t < 0.5 ? 2 * t * t : 1 - (-2 * t + 2) ** 2 / 2);
  const api = {
    hold: async (ms) => {
      for (let i = 0; i < Math.round(ms / FRAME_MS); i++) await frame();
    },
    move: async (where, ms = 700) => {
      const to = await target(where);
      const from = { x, y };
      const n = Math.max(1, Math.round(ms / FRAME_MS));
      for (let i = 1; i <= n; i++) {
        const k = ease(i / n);
        x = from.x + (to.x - from.x) * k;
        y = from.y + (to.y - from.y) * k;
        await page.mouse.move(x, y);
        await frame();
      }
    },
    click: async (button = 'left') => {
      down = true;
      await page.mouse.down({ button });
      await frame();
      await frame();
      await page.mouse.up({ button });
      down = false;
      await frame();
    },
    drag: async (where, ms = 1400) => {
      down = true;
      await page.mouse.down();
      await frame();
      const to = await target(where);
      const from = { x, y };
      const n = Math.max(1, Math.round(ms / FRAME_MS));
      for (let i = 1; i <= n; i++) {
        const k = ease(i / n);
        x = from.x + (to.x - from.x) * k;
        y = from.y + (to.y - from.y) * k;
        await page.mouse.move(x, y, { steps: 2 });
        await frame();
      }
      await api.hold(500);
      await page.mouse.up();
      down = false;
      await frame();
    },
    key: async (keys) => {
      await page.keyboard.press(keys);
      await frame();
    },
    type: async (text, perChar = 2) => {
      for (const ch of text) {
        await page.keyboard.type(ch);
        for (let i = 0; i < perChar; i++) await frame();
      }
    },
    /** The poster is the next frame. */
    poster: () => {
      posterAt = frames;
    },
    finish: async () => {
      while (frames < MIN_FRAMES) await frame();
      return { frames, poster };
    },
  };
  return api;
}

const FULL_ACCESS = { de: 'Vollen Umfang freischalten', en: 'Unlock full access' };

// What each clip shows, on the demo data.
const SCENES = {
  // A project and its folder tree in the file view.
  projects: { hash: '#/personal/files', run: async (r, page) => {
    await r.hold(600);
    await r.move('.project-row >> nth=0', 900);
    await r.hold(300);
    await r.click();
    await r.hold(900);
    await r.move('.tab[data-tab="files"]', 700);
    await r.click();
    await r.hold(700);
    await r.move('.project-row >> nth=1', 900);
    await r.click();
    await r.poster();
    await r.hold(1200);
    await r.move('.project-row >> nth=0', 700);
    await r.click();
    await r.hold(1200);
  } },
  // The count next to the person's name: mail without a project and files in inbox folders.
  intake: { hash: '#/personal/files', run: async (r) => {
    await r.hold(500);
    await r.move('.area-row >> nth=0', 900);
    await r.hold(600);
    await r.click();
    await r.hold(700);
    await r.move('.tab[data-tab="mail"]', 800);
    await r.click();
    await r.hold(1400);
    await r.poster();
    await r.hold(100);
    await r.move('.tab[data-tab="files"]', 800);
    await r.click();
    await r.hold(1500);
  } },
  // A project's progress and its place in the status flow.
  work: { hash: '#/personal/files', run: async (r) => {
    await r.hold(400);
    await r.move('.project-row >> nth=0', 900);
    await r.click();
    await r.hold(800);
    await r.move('.project-row >> nth=2', 900);
    await r.hold(300);
    await r.click('right');
    await r.poster();
    await r.hold(1500);
    await r.key('Escape');
    await r.hold(900);
  } },
  // Dragging a file from the files onto the Mail tab.
  drag: { hash: '#/personal/files', run: async (r, page) => {
    await r.hold(700);
    const row = page.locator('.fv-row').last();
    await r.move(row, 1000);
    await r.click();
    await r.hold(300);
    await r.poster();
    await r.drag('.tab[data-tab="mail"]', 1500);
    await r.hold(1600);
  } },
  // The context menu of a row and the search over everything.
  commands: { hash: '#/personal/files', run: async (r) => {
    await r.move('.project-row >> nth=1', 800);
    await r.click('right');
    await r.hold(1300);
    await r.key('Escape');
    await r.hold(300);
    await r.move('.titlebar-search', 900);
    await r.click();
    await r.hold(400);
    await r.type('Berger', 3);
    await r.poster();
    await r.hold(1500);
    await r.key('Escape');
    await r.hold(500);
  } },
  // Project mail for the team: a new mail in a project.
  sharedMail: { hash: '#/personal/mail', run: async (r, page) => {
    await r.move('.project-row >> nth=0', 800);
    await r.click();
    await r.hold(700);
    await r.move('.tab[data-tab="mail"]', 700);
    await r.click();
    await r.hold(900);
    const compose = page.locator('.main button.app-btn.is-primary').first();
    await r.move(compose, 800);
    await r.click();
    await r.poster();
    await r.hold(1800);
    await r.key('Escape');
    await r.hold(600);
  } },
  // The working time at the bottom and the activity beside it.
  time: { hash: '#/personal/files', run: async (r, page) => {
    await r.hold(400);
    await r.move('.timebar .activity-target, .timebar', 1000);
    await r.hold(900);
    const buttons = page.locator('.timebar button');
    const count = await buttons.count();
    await r.move(buttons.nth(Math.max(0, count - 1)), 900);
    await r.click();
    await r.poster();
    await r.hold(1500);
    await r.key('Escape');
    await r.hold(900);
  } },
  // The new-project dialog with a template.
  templates: { hash: '#/personal/files', run: async (r, page, lang) => {
    await r.hold(400);
    await r.move('.sidebar-new', 1000);
    await r.click();
    await r.hold(1000);
    const other = page.locator('[role="dialog"] .np-radio').nth(1);
    await r.move(other, 900);
    await r.click();
    await r.hold(900);
    await r.move(page.locator('[role="dialog"] .np-radio').first(), 800);
    await r.click();
    await r.hold(500);
    await r.move(page.locator('[role="dialog"] button', { hasText: lang === 'en' ? 'Next' : 'Weiter' }).first(), 900);
    await r.click();
    await r.poster();
    await r.hold(2200);
    await r.key('Escape');
    await r.hold(800);
  } },
};

async function openDemo(page, baseURL, lang, hash) {
  await page.goto(`${baseURL}?lang=${lang}${hash}`);
  await page.waitForSelector('#app-ready', { state: 'attached', timeout: 30000 });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => performance.getEntriesByName('dv:first-view').length > 0 && !document.querySelector('.view-loading'));
  await page.waitForTimeout(600);
}

const server = await serveFolder(distWeb, 0);
const browser = await chromium.launch({
  executablePath: process.env.DROVANTA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', '--no-first-run', '--disable-background-networking'],
});

try {
  for (const lang of langs) {
    const dir = join(outRoot, lang);
    await mkdir(dir, { recursive: true });
    for (const [topic, scene] of Object.entries(SCENES)) {
      if (only && only !== topic) continue;
      const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1, locale: lang === 'en' ? 'en-US' : 'de-DE', timezoneId: 'Europe/Berlin' });
      await context.addInitScript(POINTER);
      const page = await context.newPage();
      await openDemo(page, server.url, lang, scene.hash);
      const out = encoder(join(dir, `${topic}.webm`));
      const r = recorder(page, out);
      try {
        await scene.run(r, page, lang);
      } finally {
        const { frames, poster } = await r.finish();
        await out.end();
        await jpeg(poster, join(dir, `${topic}.jpg`), `${WIDTH}:${HEIGHT}`);
        console.log(`${lang}/${topic}: ${frames} frames, ${(frames / FPS).toFixed(2)} s`);
        await context.close();
      }
    }
    if (!only || only === 'guide-access') {
      const context = await browser.newContext({ viewport: { width: 720, height: 578 }, deviceScaleFactor: 1, locale: lang === 'en' ? 'en-US' : 'de-DE' });
      // The guide is printed on white: the light theme.
      await context.addInitScript(() => localStorage.setItem('drovanta-projects:theme', 'light'));
      const page = await context.newPage();
      await openDemo(page, server.url, lang, '#/personal/files');
      await page.click('.titlebar-account');
      await page.getByRole('menuitem', { name: FULL_ACCESS[lang] }).click();
      await page.waitForSelector('[role="dialog"]');
      await page.waitForTimeout(800);
      await jpeg(await page.screenshot({ type: 'png' }), join(dir, 'guide-access.jpg'), '720:578');
      console.log(`${lang}/guide-access`);
      await context.close();
    }
  }
} finally {
  await browser.close();
  server.close?.();
}
process.exit(0);
