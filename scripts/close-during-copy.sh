#!/usr/bin/env bash
# Long run kept out of CI: closes the main window during a copy of 300,000 files with the
# watcher busy, again and again; every run must end with exit code 0 and no crash.
# Usage: scripts/close-during-copy.sh [runs]   (default 20; DROVANTA_CLOSE_FILES sets the size)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-20}"
files="${DROVANTA_CLOSE_FILES:-300000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source scripts/env.sh
echo "close-during-copy: writing $files source files"
node --input-type=module -e "
  import { mkdirSync, writeFileSync } from 'node:fs';
  import { join } from 'node:path';
  for (let d = 0; d < $files / 1000; d++) {
    const dir = join('$work/Firma/quelle', 'd' + d);
    mkdirSync(dir, { recursive: true });
    for (let i = 0; i < 1000; i++) writeFileSync(join(dir, 'f' + i + '.txt'), 'x');
  }"
for i in $(seq 1 "$runs"); do
  echo "close-during-copy: run $i/$runs"
  DROVANTA_CLOSE_SOURCE="$work/Firma/quelle" DROVANTA_CLOSE_ONLY_COPY=1 \
    e2e/desktop/run.sh e2e/desktop/process_close.test.mjs
done
echo "close-during-copy: $runs runs, every one exited 0"
