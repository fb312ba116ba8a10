#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program. Without a display it runs
# the program under a virtual one (Xvfb) and says so, and also serves the browser build on a
# loopback port so the program can be looked at in a browser at once.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  source scripts/env.sh
  echo "run.sh: no display found; starting drovanta Zivevuve under Xvfb (a virtual display, nothing is shown)."
  echo "run.sh: the browser build with the same demo data is served on this machine only (PORT=… to choose the port):"
  # Port 0 lets the system pick a free one; the server prints its address.
  node scripts/serve-web.mjs "${PORT:-0}" &
  web=$!
  trap 'kill "$web" 2>/dev/null || true' EXIT
  xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- build/drovanta-projects "$@"
  exit $?
fi
exec build/drovanta-projects "$@"
