// The interface's own source files of one kind, for the tests that read them all (end-to-end
// specs and installed packages left out).
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

export function sourceFiles(dir: string, ending: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    if (e.name === 'node_modules' || e.name === 'e2e') return [];
    const path = join(dir, e.name);
    return e.isDirectory() ? sourceFiles(path, ending) : e.name.endsWith(ending) ? [path] : [];
  });
}
