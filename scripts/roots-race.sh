#!/usr/bin/env bash
# The long form of the roots race test: a folder inside a storage root is swapped for a link to a
# decoy folder outside in a tight loop while every file command of the real program runs against
# it; the decoy must be unchanged and nothing of it may appear in any answer. ./test.sh runs the
# short form (3 s) with the desktop tests.
#   scripts/roots-race.sh [seconds=30]
set -euo pipefail
cd "$(dirname "$0")/.."
export RACE_SECONDS=${1:-30}
exec e2e/desktop/run.sh e2e/desktop/roots_race.test.mjs
