# Sourced by the other scripts: puts the pinned Node (when install-deps fetched one) on PATH.
_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -x "$_root/tools/node/bin/node" ]; then
  export PATH="$_root/tools/node/bin:$PATH"
fi
unset _root
