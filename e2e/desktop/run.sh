#!/usr/bin/env bash
# Runs the desktop end-to-end tests: the real executable under Xvfb with a private session bus.
# Usage: e2e/desktop/run.sh [test files…]   (from anywhere; the binary is build/drovanta-projects)
# On CI, files with a failed test run once more: the shared machine can stall a window past a
# wait. A file that passes then is reported as flaky, above its first failure in the log.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/env.sh
files=("$@")
[ "${#files[@]}" -gt 0 ] || files=(e2e/desktop/*.test.mjs)
tap=$(mktemp)
trap 'rm -f "$tap"' EXIT

run_files() {
  # xvfb-run overwrites a variable named ARGS; the runner takes its files from the command line.
  xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \
    node --test --test-concurrency=1 \
      --test-reporter=spec --test-reporter-destination=stdout \
      --test-reporter=tap --test-reporter-destination="$tap" "$@"
}

run_files "${files[@]}" && exit 0
[ -n "${CI:-}" ] || exit 1
# The files of the failed top-level tests and suites, from their TAP location lines.
mapfile -t failed < <(awk '
  /^not ok [0-9]+ - / { bad = 1; next }
  /^(ok|not ok) / { bad = 0 }
  bad && /^  location: / { sub(/^  location: .?/, ""); sub(/:[0-9]+:[0-9]+.?$/, ""); print; bad = 0 }
' "$tap" | sort -u)
[ "${#failed[@]}" -gt 0 ] || exit 1
echo "=== desktop tests failed in ${failed[*]}: running these files once more"
if run_files "${failed[@]}"; then
  echo "=== FLAKY: ${failed[*]} passed on the second run; the first run's failure is above"
  exit 0
fi
exit 1
