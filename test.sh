#!/usr/bin/env bash
# Installs, builds and runs every test: host units (ctest), the interface's type check and lint,
# interface units (vitest), the browser end-to-end tests on demo data, and the desktop end-to-end
# tests under Xvfb.
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh || { echo "test.sh: build failed" >&2; exit 1; }
source scripts/env.sh

failed=()
step() {
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

step "host unit tests" ctest --test-dir build --output-on-failure -j"$(nproc)"
step "interface type check" npm run --silent typecheck
step "interface lint" bash scripts/lint.sh
step "interface unit tests" npx vitest run
step "browser end-to-end tests" npm run --silent test:browser
step "desktop end-to-end tests" e2e/desktop/run.sh

if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}"
  exit 1
fi
echo "test.sh: all tests passed"
