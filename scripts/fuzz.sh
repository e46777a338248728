#!/usr/bin/env bash
# Builds every fuzz/*.cpp as a libFuzzer target (clang, address sanitizer)
# against the table engine in build/fuzz, and runs each for a bounded time
# (FUZZ_SECONDS, default 20, all targets side by side). Prints one line per
# target; exits non-zero when a target crashes.
set -uo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}
OUT=build/fuzz
CXX=${FUZZ_CXX:-clang++}
FLAGS=(-std=c++20 -O1 -gline-tables-only -fno-omit-frame-pointer -Isrc)

if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found, skipped"
  exit 0
fi
mkdir -p "$OUT/obj" "$OUT/corpus"

# Engine objects, rebuilt only when their source (or any engine header) is
# newer: the engine and the UTF-8 codec of the platform layer that it uses.
engine_sources() { ls src/xbase/*.cpp src/platform/utf8.cpp; }
newest_header=$(ls -t src/xbase/*.h src/platform/utf8.h | head -1)
build_object() {
  src=$1
  obj="$OUT/obj/$(basename "${src%.cpp}").o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ "$newest_header" -nt "$obj" ]; then
    "$CXX" "${FLAGS[@]}" -fsanitize=fuzzer-no-link,address -c "$src" -o "$obj" || return 1
  fi
}
export -f build_object
export CXX OUT newest_header
export FLAGS_STR="${FLAGS[*]}"
build_object_wrapper() { FLAGS=($FLAGS_STR); build_object "$1"; }
export -f build_object_wrapper
if ! engine_sources | xargs -P 4 -I{} bash -c 'build_object_wrapper "$@"' _ {}; then
  echo "fuzz: building the engine failed"
  exit 1
fi
# Objects of sources that no longer exist must not be linked.
for obj in "$OUT"/obj/*.o; do
  engine_sources | grep -q "/$(basename "${obj%.o}").cpp$" || rm -f "$obj"
done

# Seeds: the shared test vectors, in each target's input form where known.
seed() {
  target=$1
  dir="$OUT/corpus/$target"
  mkdir -p "$dir"
  [ -n "$(ls -A "$dir" 2>/dev/null)" ] && return
  vectors=tests/data/xbase
  case "$target" in
    fuzz_table)
      for dbf in "$vectors"/*.dbf; do
        memo="${dbf%.dbf}.fpt"; [ -f "$memo" ] || memo="${dbf%.dbf}.dbt"
        /usr/bin/python3 - "$dbf" "$memo" "$dir/$(basename "$dbf")" <<'PY'
import os, sys
d = open(sys.argv[1], 'rb').read()
m = open(sys.argv[2], 'rb').read() if os.path.exists(sys.argv[2]) else b''
if len(d) < 65536 and len(d) + len(m) < 200000:
    open(sys.argv[3], 'wb').write(len(d).to_bytes(2, 'little') + d + m)
PY
      done ;;
    fuzz_cdx)
      for cdx in "$vectors"/*.cdx; do cp "$cdx" "$dir/"; done ;;
  esac
}

status=0
pids=()
targets=()
for src in fuzz/*.cpp; do
  target=$(basename "${src%.cpp}")
  if ! "$CXX" "${FLAGS[@]}" -fsanitize=fuzzer,address "$src" "$OUT"/obj/*.o -o "$OUT/$target" 2>"$OUT/$target.build.log"; then
    echo "$target: BUILD FAILED (see $OUT/$target.build.log)"
    status=1
    continue
  fi
  seed "$target"
  "$OUT/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$OUT/$target-" "$OUT/corpus/$target" >"$OUT/$target.log" 2>&1 &
  pids+=($!)
  targets+=("$target")
done
for i in "${!pids[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'Done [0-9]* runs' "$OUT/$target.log" | tail -1)
    echo "$target: ok (${runs:-done} in ${SECONDS_PER_TARGET} s)"
  else
    echo "$target: CRASH (see $OUT/$target.log and $OUT/$target-*)"
    status=1
  fi
done
exit $status
