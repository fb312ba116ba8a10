#!/usr/bin/env bash
# Runs the desktop end-to-end tests: the real executable under Xvfb with a private session bus.
# Usage: e2e/desktop/run.sh [test files…]   (from anywhere; the binary is build/drovanta-projects)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/env.sh
files=("$@")
[ "${#files[@]}" -gt 0 ] || files=(e2e/desktop/*.test.mjs)
# xvfb-run overwrites a variable named ARGS; the runner takes its files from the command line.
exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \
  node --test --test-concurrency=1 --test-reporter=spec "${files[@]}"
