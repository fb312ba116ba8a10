// What the interface's benchmark runners share: the TypeScript sources loaded through Vite's
// module runner (no build step), with the machine's load average printed before and after, since
// the machine may be shared and the load tells how far the figures can be trusted.
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { loadavg } from 'node:os';

const root = fileURLToPath(new URL('..', import.meta.url));
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');

/** Runs `body` with `load(path)` importing a module of the repository by its path from the root. */
export async function withTsModules(body) {
  const server = await createServer({ root, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
  try {
    console.log(`load average before: ${load()}`);
    await body((path) => server.ssrLoadModule(path));
    console.log(`load average after: ${load()}`);
  } finally {
    await server.close();
  }
}
