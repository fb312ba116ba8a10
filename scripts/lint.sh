#!/usr/bin/env bash
# Lints the interface: ESLint with typescript-eslint and the layer boundaries of the whole
# interface (scripts/lint/eslint.config.mjs), then the check that no modules import each other in
# a circle (scripts/lint/cycles.mjs).
# The linter is a package of its own in scripts/lint/ (typescript-eslint needs the TypeScript 5
# compiler API); it is installed there when its lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
lock_sum=$(sha256sum scripts/lint/package-lock.json | cut -d' ' -f1)
if [ "$(cat scripts/lint/node_modules/.lock-sum 2>/dev/null)" != "$lock_sum" ]; then
  npm ci --prefix scripts/lint --no-audit --no-fund >/dev/null
  echo "$lock_sum" > scripts/lint/node_modules/.lock-sum
fi
scripts/lint/node_modules/.bin/eslint --config scripts/lint/eslint.config.mjs "${@:-interface}"
node scripts/lint/cycles.mjs interface
