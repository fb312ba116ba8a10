// Bridge benchmark (run by `make bench`, not by the tests): round trips of a small JSON command
// and of a 5 MB raw body, as a ratio to a bare fetch of the application's own scheme in the
// same web view.
import { test } from 'node:test';

import { launch } from './webdriver.mjs';

test('bridge round trips against bare custom-scheme fetches', async () => {
  const app = await launch();
  try {
    // Measure a settled page: while the interface boots, every task of the page waits.
    await app.waitFor('return !!document.querySelector("#app-ready")');
    await new Promise((r) => setTimeout(r, 3000));
    const result = await app.exec(`return (async () => {
      const time = async (n, fn) => {
        for (let i = 0; i < 5; i++) await fn();
        const t0 = performance.now();
        for (let i = 0; i < n; i++) await fn();
        return (performance.now() - t0) / n;
      };
      const shell = window.__drovantaShell;
      const big = new Uint8Array(5 * 1024 * 1024).map((_, i) => i & 255);
      const smallBare = await time(200, () => fetch('/projects-mark.svg').then((r) => r.arrayBuffer()));
      const smallBridge = await time(200, () => shell.invoke('app_info'));
      const bigBare = await time(10, () => fetch('/projects-mark.svg', { method: 'POST', body: big }).then((r) => r.arrayBuffer()));
      // state_append reads the whole body and refuses it (no journal line): a pure transport cost.
      const bigBridge = await time(10, () => shell.invoke('state_append', big).catch(() => null));
      return { smallBare, smallBridge, bigBare, bigBridge };
    })();`);
    const fmt = (ms) => `${ms.toFixed(3)} ms`;
    console.log(`small JSON: bridge ${fmt(result.smallBridge)} vs bare fetch ${fmt(result.smallBare)} ` +
      `(ratio ${(result.smallBridge / result.smallBare).toFixed(2)})`);
    console.log(`5 MB body:  bridge ${fmt(result.bigBridge)} vs bare fetch ${fmt(result.bigBare)} ` +
      `(ratio ${(result.bigBridge / result.bigBare).toFixed(2)})`);
  } finally {
    await app.close();
  }
});
