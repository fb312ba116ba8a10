#!/usr/bin/env bash
# The long form of the state file's crash test: a driver appends journal lines and saves
# snapshots while it is killed with SIGKILL at random moments; after every kill a fresh load
# must give a valid snapshot and every answered line. ./test.sh runs the bounded form (200
# kills) with the host unit tests.
#   scripts/statefile-crash.sh [kills=1000] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
[ -x "$BUILD_DIR/tests/host_tests" ] || { cmake -S host -B "$BUILD_DIR" -G Ninja >/dev/null && ninja -C "$BUILD_DIR" host_tests; }
export DROVANTA_CRASH_KILLS=${1:-1000}
[ -n "${2:-}" ] && export DROVANTA_CRASH_SEED=$2
exec "$BUILD_DIR/tests/host_tests" --gtest_filter='StateFileCrash.*'
