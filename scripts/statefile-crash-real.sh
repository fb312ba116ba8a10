#!/usr/bin/env bash
# The long kill run against the real program (not part of ./test.sh): appends and snapshot saves
# through the bridge, SIGKILL at random moments, every answered journal line checked at the next
# start. Usage: scripts/statefile-crash-real.sh [kills, default 1000] [parallel programs, default 4]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/env.sh
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  node e2e/desktop/statefile-kill.mjs "${1:-1000}" "${2:-4}"
