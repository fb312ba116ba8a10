// A returning user's profile for the desktop benchmarks: the sample data chosen once on the
// sign-in screen and the tour put aside, saved, so that a start on a copy opens the main window on
// the standard demo set as a user's second start does, without the driver.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { freshProfile, launch, putTourAside } from './webdriver.mjs';

/** A profile in which the sample data was chosen on the sign-in screen, as a user's first start leaves it. */
export async function sampleDataProfile() {
  const profile = freshProfile();
  const app = await launch({ profile });
  try {
    await app.waitFor('return !!document.querySelector(".view") && !document.querySelector(".view-loading")', 60000);
    await putTourAside(app, { flush: true });
    // The state file is written a moment after the last change.
    await new Promise((r) => setTimeout(r, 3000));
  } finally {
    await app.close();
  }
  // A start on this profile opens the main window, not the sign-in screen.
  assert.match(readFileSync(join(profile.dirs.data, 'state.json'), 'utf8'), /"signedIn":\s*true/, 'the sample data were not kept');
  return profile;
}

/** A copy of `template` in a folder of its own, shaped as `freshProfile()` answers, so that one run changes nothing of the next. */
export function copyProfile(template) {
  const root = mkdtempSync(join(tmpdir(), 'drovanta-stored-'));
  cpSync(template.dirs.root, root, { recursive: true });
  const moved = (p) => p.replace(template.dirs.root, root);
  return {
    dirs: Object.fromEntries(Object.entries(template.dirs).map(([k, v]) => [k, moved(v)])),
    env: Object.fromEntries(Object.entries(template.env).map(([k, v]) => [k, moved(v)])),
  };
}
