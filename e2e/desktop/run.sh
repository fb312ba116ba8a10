#!/usr/bin/env bash
# Runs the desktop end-to-end tests: the real executable under Xvfb with a private session bus.
# Usage: e2e/desktop/run.sh [test files…]   (from anywhere; the binary is build/drovanta-projects)
# The files are shared out to several workers, each with its own X server and session bus (every
# test makes its own profile, home and ports), the largest files first; DROVANTA_DESKTOP_WORKERS
# sets their number (one per four processors, at most three, by default). Each file's output is
# printed whole once it ends.
# On CI, files with a failed test run once more, one after another: the shared machine can stall
# a window past a wait. A file that passes then is reported as flaky, above its first failure in
# the log.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$0")/../.."
source scripts/env.sh

# A worker: takes the next file from the queue until none is left.
if [ "${1:-}" = --worker ]; then
  dir=$2
  while file=$(flock "$dir/lock" bash -c 'f=$(head -n 1 "$1"); [ -n "$f" ] && sed -i 1d "$1" && echo "$f"' _ "$dir/queue"); do
    name=$(basename "$file")
    rc=0
    node --test --test-concurrency=1 \
      --test-reporter=spec --test-reporter-destination=stdout \
      --test-reporter=tap --test-reporter-destination="$dir/$name.tap" "$file" > "$dir/$name.log" 2>&1 || rc=$?
    echo "$rc" > "$dir/$name.rc"
  done
  exit 0
fi

files=("$@")
[ "${#files[@]}" -gt 0 ] || files=(e2e/desktop/*.test.mjs)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

workers=${DROVANTA_DESKTOP_WORKERS:-$(( $(nproc) / 4 ))}
(( workers > 3 )) && workers=3
(( workers < 1 )) && workers=1
(( workers > ${#files[@]} )) && workers=${#files[@]}

# run_files ROUND FILE…: every file through the workers; ROUND names the folder of their logs.
run_files() {
  local round=$1; shift
  mkdir -p "$work/$round"
  ls -S "$@" > "$work/$round/queue"
  local k
  for (( k = 0; k < workers; k++ )); do
    # xvfb-run overwrites a variable named ARGS; its display numbers start apart per worker so
    # that workers starting together do not race for one.
    xvfb-run -a -n $(( 100 + 20 * k )) -s "-screen 0 1920x1200x24" dbus-run-session -- \
      bash "$self" --worker "$work/$round" &
  done
  wait
  local f status=0
  for f in "$@"; do
    local log="$work/$round/$(basename "$f").log"
    [ -f "$log" ] && cat "$log"
    if [ "$(cat "$work/$round/$(basename "$f").rc" 2>/dev/null)" != 0 ]; then
      echo "$f" >> "$work/$round/failed"
      status=1
    fi
  done
  local pass fail
  pass=$(cat "$work/$round"/*.tap 2>/dev/null | awk '/^# pass /{n += $3} END {print n + 0}')
  fail=$(cat "$work/$round"/*.tap 2>/dev/null | awk '/^# fail /{n += $3} END {print n + 0}')
  echo "=== desktop: $# files, $pass tests passed, $fail failed"
  return $status
}

run_files first "${files[@]}" && exit 0
[ -n "${CI:-}" ] || exit 1
mapfile -t failed < "$work/first/failed"
echo "=== desktop tests failed in ${failed[*]}: running these files once more"
workers=1
if run_files second "${failed[@]}"; then
  echo "=== FLAKY: ${failed[*]} passed on the second run; the first run's failure is above"
  exit 0
fi
exit 1
