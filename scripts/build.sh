#!/usr/bin/env bash
# Installs what is missing, then builds the interface (dist-desktop/, dist-web/) and the host
# (build/drovanta-projects with the desktop interface embedded, and the unit tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/env.sh

# npm ci only when the installed packages are older than the lock file.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run --silent build

cmake -S host -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
ninja -C build drovanta-projects host_tests
