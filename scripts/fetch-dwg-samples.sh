#!/usr/bin/env bash
# Places public DWG drawings made by AutoCAD into the folder given as the first argument, for the
# tests that convert real drawings (none is committed). They come from Debian's source archive:
# the test drawings of ezdxf and of QGIS, R2000 (AC1015) and R2013 (AC1027). Each source tarball
# is checked against the SHA-256 that Debian's signed Sources index gives for it, and each drawing
# against its own pinned SHA-256; drawings already in place and intact are not fetched again.
# Exits 3 when Debian's archive cannot be reached, 1 on any other fault.
set -euo pipefail
out=${1:?usage: fetch-dwg-samples.sh OUTPUT_FOLDER}
archive=${DROVANTA_DEBIAN_ARCHIVE:-http://deb.debian.org/debian}

# tarball path in the pool | its sha256 | the drawings taken from it
SOURCES=(
  "pool/main/e/ezdxf/ezdxf_1.4.1.orig.tar.gz|e687ccbb2eab5eff4fe4df134c23d69d5b2dffe8d8126ad3ab47a15fb8351e3d"
  "pool/main/q/qgis/qgis_3.22.16+dfsg.orig.tar.xz|81dc07a63dde1bbbeea3703e1e23f4e8858a5e001a67cdaae98180b65af3c976"
)
# the drawing's path in its tarball | its sha256
DRAWINGS=(
  "ezdxf-1.4.1/tests/test_08_addons/807_1.dwg|5707f16f18013b0a163f2506128d8f8204377e39d2854ccf1382c0115017af53"
  "ezdxf-1.4.1/docs/graphics/dim_linear_tutorial.dwg|88037b595bd46d81c5c98ce7aa428ce6b8506d1aa4602e976811cfb154005155"
  "ezdxf-1.4.1/docs/graphics/dim_radial_tutorial.dwg|1ee2e2d9ea37b87db1afc105b8315aca09813878c35b8cc9cff65f7acd60bb1c"
  "ezdxf-1.4.1/docs/graphics/dimstyle-vars.dwg|91dbcb2ed42d965a97698cb85db34b7cc5b7d0dee8227bf0a275fe8deaa84465"
  "ezdxf-1.4.1/docs/graphics/dimtad-dimjust.dwg|715e69ecb440ebc774227f03d5d456d12a04eb1e618833726cec11c04198659b"
  "qgis-3.22.16/tests/testdata/dwg/entities.dwg|aa486b50e430b6c99a09aa63e16d5a94131345153d58e7557e5178e4b1695224"
)

intact() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

mkdir -p "$out"
missing=0
for entry in "${DRAWINGS[@]}"; do
  member=${entry%%|*}
  intact "$out/$(basename "$member")" "${entry##*|}" || missing=1
done
[ "$missing" = 0 ] && exit 0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for source in "${SOURCES[@]}"; do
  path=${source%%|*} sum=${source##*|}
  tarball="$tmp/$(basename "$path")"
  if ! curl -fsS --retry 2 --max-time 600 -o "$tarball" "$archive/$path"; then
    echo "fetch-dwg-samples.sh: $archive/$path could not be fetched" >&2
    exit 3
  fi
  if [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$sum" ]; then
    echo "fetch-dwg-samples.sh: $path does not have the SHA-256 $sum" >&2
    exit 1
  fi
  members=()
  prefix=$(basename "$path" | sed -E 's/_([0-9.]+)(\+dfsg)?\.orig\.tar\..*/-\1/')
  for entry in "${DRAWINGS[@]}"; do
    member=${entry%%|*}
    [ "${member%%/*}" = "$prefix" ] && members+=("$member")
  done
  tar -xf "$tarball" -C "$tmp" "${members[@]}"
  rm -f "$tarball"
done
for entry in "${DRAWINGS[@]}"; do
  member=${entry%%|*}
  if ! intact "$tmp/$member" "${entry##*|}"; then
    echo "fetch-dwg-samples.sh: $member does not have the SHA-256 ${entry##*|}" >&2
    exit 1
  fi
  mv "$tmp/$member" "$out/$(basename "$member")"
done
