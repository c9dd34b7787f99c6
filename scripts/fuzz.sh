#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
#
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]
#
# TARGET is a target name (png_fuzz) or its short form (png); without one every target in
# fuzz/ runs, one after the other, SECONDS each (default 60), each input within 2 seconds and
# 512 MB. Each target is seeded with the fixtures whose extensions its source names on its
# "// fuzz-corpus:" line and with what fuzz/make_seeds.py writes for it (inputs of a real file's
# size among them); the largest input a target tries is its largest seed and an eighth more. The
# growing corpus, the logs and any crash input stay in the work folder, outside the source tree:
#   ${ZELV_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvan-studio-fuzz}/<target>/
# ZELV_FUZZ_SKIP_BUILD=1 runs the targets as last built (several runs of this script at once).
# Exits non-zero when a target finds a fault, after printing the path of the input.
set -euo pipefail
cd "$(dirname "$0")/.."
SRC_DIR=$(pwd)

SECONDS_PER_TARGET=60
while getopts "t:h" opt; do
  case "$opt" in
    t) SECONDS_PER_TARGET=$OPTARG ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
case "$SECONDS_PER_TARGET" in
  '' | *[!0-9]*) echo "fuzz: -t needs a number of seconds" >&2; exit 2 ;;
esac

# clang with its runtime libraries (libFuzzer, the sanitizers), installed only when missing.
bash scripts/install_packages.sh fuzz clang libclang-rt-dev
bash scripts/deps.sh

BUILD_DIR="${ZELV_FUZZ_BUILD_DIR:-build/fuzz}"
WORK_DIR="${ZELV_FUZZ_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/zelvan-studio-fuzz}"
mkdir -p "$WORK_DIR"
WORK_DIR=$(cd "$WORK_DIR" && pwd)
case "$WORK_DIR/" in
  "$SRC_DIR"/*) echo "fuzz: the work folder $WORK_DIR lies inside the source tree" >&2; exit 2 ;;
esac

if [ "${ZELV_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZELV_BUILD_FUZZ=ON -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
fi

all_targets=()
for src in fuzz/*_fuzz.cpp; do
  [ -e "$src" ] || continue
  all_targets+=("$(basename "$src" .cpp)")
done
targets=()
if [ $# -eq 0 ]; then
  targets=("${all_targets[@]}")
else
  for name in "$@"; do
    name=${name%_fuzz}_fuzz
    if [ ! -f "fuzz/$name.cpp" ]; then
      echo "fuzz: no target $name (have: ${all_targets[*]})" >&2
      exit 2
    fi
    targets+=("$name")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets in fuzz/" >&2; exit 2; }

if [ "${ZELV_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}" --target "${targets[@]}"
fi

# The sanitizer keeps freed blocks aside (256 MB by default) to catch their use; over a corpus of
# inputs of realistic size that alone would pass the memory bound, so it keeps a quarter of that.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=()
for target in "${targets[@]}"; do
  dir="$WORK_DIR/$target"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  rm -rf "$dir/seeds"
  mkdir -p "$dir/seeds"
  exts=$(sed -n 's|^// fuzz-corpus:||p' "fuzz/$target.cpp" | head -n 1)
  [ -n "$exts" ] || exts=${target%_fuzz}
  for ext in $exts; do
    if [ -d tests/fixtures ]; then
      find tests/fixtures -type f -iname "*.${ext#.}" -exec cp -t "$dir/seeds" {} +
    fi
  done
  python3 fuzz/make_seeds.py "${target%_fuzz}" "$dir/seeds"
  # The largest input is the largest seed and an eighth more for mutations to grow it: without
  # one, libFuzzer cuts every seed to 1 MB, and a target whose seeds are all small never grows
  # past a few KB, far from the pieces and blocks its reader takes of a real file.
  largest=$(find "$dir/seeds" -type f -printf '%s\n' | sort -n | tail -n 1)
  max_len=$(( ${largest:-0} + ${largest:-0} / 8 ))
  [ "$max_len" -ge 4096 ] || max_len=4096
  args=(-max_total_time="$SECONDS_PER_TARGET" -timeout=2 -rss_limit_mb=512 -max_len="$max_len"
        -print_final_stats=1 -artifact_prefix="$dir/artifacts/")
  [ -f "fuzz/$target.dict" ] && args+=(-dict="fuzz/$target.dict")
  nseeds=$(find "$dir/seeds" -type f | wc -l)
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s, $nseeds seed file(s) of at most $largest bytes (-max_len=$max_len), log $dir/last.log"
  marker="$dir/.started"
  touch "$marker"
  set +e
  "$BUILD_DIR/fuzz/$target" "${args[@]}" "$dir/corpus" "$dir/seeds" >"$dir/last.log" 2>&1
  rc=$?
  set -e
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$dir/last.log" | sed "s|^|fuzz: $target: |" || true
  if [ $rc -ne 0 ]; then
    tail -n 60 "$dir/last.log"
    found=$(find "$dir/artifacts" -type f -newer "$marker" 2>/dev/null || true)
    echo "fuzz: $target FAILED (exit $rc)"
    for f in $found; do echo "fuzz: $target crash input: $f"; done
    failed+=("$target")
  else
    echo "fuzz: $target found nothing"
  fi
  rm -f "$marker"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
echo "fuzz: no findings"
