#!/usr/bin/env node
// Serves a built interface folder (dist-web/ by default) on the loopback
// address for a plain browser and for the browser end-to-end tests.
// Usage: node scripts/serve-web.mjs [port] [folder]
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webm': 'video/webm',
  '.woff2': 'font/woff2',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain; charset=utf-8',
};

async function fileAt(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  const full = normalize(join(root, decoded));
  // Never serve anything outside the folder, whatever the request says.
  if (full !== root && !full.startsWith(root + sep)) return null;
  try {
    const st = await stat(full);
    return st.isFile() ? full : null;
  } catch {
    return null;
  }
}

/**
 * Starts the server. Port 0 picks a free port. Resolves with
 * { server, port, url, close() }.
 */
export async function serveFolder(folder, port = 0, host = '127.0.0.1') {
  const root = resolve(folder);
  const indexPath = join(root, 'index.html');
  const server = createServer(async (req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    // A request target that is no path ("//", "//host/x") is refused instead of being read as an
    // address of another host, which URL parsing would do or throw on.
    const target = req.url ?? '/';
    if (!target.startsWith('/') || target.startsWith('//')) {
      res.writeHead(400, { 'Content-Type': 'text/plain' }).end('bad request\n');
      return;
    }
    const path = new URL(target, 'http://x').pathname;
    // Like the desktop shell: any path that names no file yields the entry page.
    const file = (path !== '/' && (await fileAt(root, path))) || indexPath;
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
      });
      res.end(req.method === 'HEAD' ? undefined : body);
    } catch {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not built: run npm run build:web\n');
    }
  });
  await new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, host, ok);
  });
  const actual = server.address().port;
  return {
    server,
    port: actual,
    url: `http://${host}:${actual}/`,
    close: () => new Promise((ok) => server.close(() => ok())),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = Number(process.argv[2] ?? 5178);
  const folder = process.argv[3] ?? fileURLToPath(new URL('../dist-web', import.meta.url));
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`invalid port: ${process.argv[2]}`);
    process.exit(2);
  }
  const { url } = await serveFolder(folder, port);
  console.log(`serving ${folder} at ${url}`);
}
