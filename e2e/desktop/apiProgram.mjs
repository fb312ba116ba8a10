// The program started with its local API switched on, as a user's "api.json" says, at a port
// that is free on this machine (the stored port stands for the one a user chose).
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

import { freshProfile, launch } from './webdriver.mjs';

/** A port nobody listens on now. */
export const freePort = () => new Promise((res) => {
  const s = createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => res(port));
  });
});

/** Starts the program on `profile` (a fresh one by default) with the API enabled; English texts unless `env` says otherwise. */
export async function launchWithApi({ profile = freshProfile(), env = {} } = {}) {
  mkdirSync(profile.dirs.data, { recursive: true });
  writeFileSync(join(profile.dirs.data, 'api.json'), '{\n  "enabled": true,\n  "port": 47821\n}');
  const port = await freePort();
  const app = await launch({ profile, env: { DROVANTA_API_PORT: String(port), LANGUAGE: 'en', ...env } });
  return { app, port, profile };
}
