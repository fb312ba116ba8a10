#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program. Without a display it runs
# the program under a virtual one (Xvfb) and says so.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting drovanta Zivevuve under Xvfb (a virtual display, nothing is shown)."
  exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- build/drovanta-projects "$@"
fi
exec build/drovanta-projects "$@"
