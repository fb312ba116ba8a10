#!/usr/bin/env bash
# Builds the command-boundary fuzz target with clang's libFuzzer and runs it for a bounded time.
#   host/fuzz/run.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
src="$here/../src"
out="${FUZZ_OUT:-$here/../../build-fuzz}"
seconds="${1:-60}"
mkdir -p "$out/corpus"

# clang with its sanitizer and fuzzer runtimes; the development machines have it, a bare one not.
if ! command -v clang++ >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$here/boundary_fuzz.cpp" "$src/lib/command.cpp" "$src/i18n.cpp" "$src/lib/unicode_text.cpp" \
  $(pkg-config --cflags --libs icu-uc fmt) -o "$out/boundary_fuzz"

# A few seeds of the forms the boundary sees.
printf '%s' '{"path":"/a","offset":5,"rels":["a"],"lines":[{"name":"x","size":1}]}' > "$out/corpus/args.json"
printf '%s' '[0,255,256]' > "$out/corpus/array.json"
printf '%s' '{"text":"h\u00e9"}' > "$out/corpus/text.json"
printf '%s' '%2Fhome%2Fa%C3%A9%' > "$out/corpus/percent.txt"

"$out/boundary_fuzz" -max_total_time="$seconds" -print_final_stats=1 "$out/corpus"
