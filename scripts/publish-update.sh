#!/usr/bin/env bash
# Signs a release for the update server: the package's signature names the release's version in
# its trusted comment, and the manifest is signed beside it (latest.json → latest.json.minisig),
# so that neither a package nor a manifest of another release passes for this one.
# Usage: scripts/publish-update.sh SECRET_KEY MANIFEST PACKAGE
#   MANIFEST: the release manifest (JSON with "version", "channel" and "stateVersions");
#   its linux-x86_64 "signature" is filled in with the package's signature (base64).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SECRET_KEY MANIFEST PACKAGE" >&2; exit 2; }
key=$1 manifest=$2 package=$3
command -v minisign >/dev/null || { echo "minisign is not installed" >&2; exit 1; }
version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$manifest")
# A release whose readable state formats are unknown could be rolled back to without a check.
python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
sv = m.get("stateVersions")
if not isinstance(sv, list) or not sv or not all(isinstance(v, int) and v >= 0 for v in sv):
    sys.exit("the manifest has no \"stateVersions\" (a list of state-format versions)")
' "$manifest"
minisign -S -s "$key" -m "$package" -t "version:$version" -x "$package.minisig" >/dev/null
python3 - "$manifest" "$package.minisig" <<'PY'
import base64, json, sys
path, sig = sys.argv[1], sys.argv[2]
m = json.load(open(path))
m.setdefault("platforms", {}).setdefault("linux-x86_64", {})["signature"] = base64.b64encode(open(sig, "rb").read()).decode()
with open(path, "w") as f:
    json.dump(m, f, indent=2)
    f.write("\n")
PY
minisign -S -s "$key" -m "$manifest" -t "manifest version:$version" -x "$manifest.minisig" >/dev/null
echo "signed $version: $package.minisig, $manifest.minisig"
