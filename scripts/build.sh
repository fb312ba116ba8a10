#!/usr/bin/env bash
# Installs what is missing, then builds the interface (dist-desktop/, dist-web/) and the host
# (build/drovanta-projects with the desktop interface embedded, and the unit tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/env.sh

# npm ci only when the lock file differs from the one the installed packages came from (by
# content: a fresh checkout's lock file is always newer). A node_modules that is a link to another
# checkout's is never reinstalled through the link.
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.lock-sum 2>/dev/null)" != "$lock_sum" ]; then
  if [ -L node_modules ]; then
    echo "build: node_modules links to packages of another lock file; run npm ci here without the link" >&2
    exit 1
  fi
  npm ci --no-audit --no-fund
  echo "$lock_sum" > node_modules/.lock-sum
fi
# The licence list of the about dialog; the host's linked libraries come from the last host build.
node scripts/licenses.mjs
npm run --silent build

cmake -S host -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
ninja -C build drovanta-projects host_tests
# A first build (or a changed library) learns the host's libraries only now: list them and embed
# the list.
licenses_before=$(sha256sum interface/public/third-party-licenses.json | cut -d' ' -f1)
node scripts/licenses.mjs
if [ "$(sha256sum interface/public/third-party-licenses.json | cut -d' ' -f1)" != "$licenses_before" ]; then
  npm run --silent build:desktop
  ninja -C build drovanta-projects
fi
