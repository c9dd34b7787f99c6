# Shared by the road's bench and profile scripts (sourced): builds bench_road in the release
# bench build and sets ROAD to it, then makes WORK, a folder of the run's own, and keeps the
# program's settings and undo files inside it. $1 names the folder; it goes when the script ends
# unless ZELV_PROFILE_KEEP is set.
road_setup() {
  BUILD_DIR="${ZELV_BENCH_BUILD_DIR:-build/bench}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_BENCH=ON \
    -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
  cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-4}" --target bench_road >/dev/null
  ROAD="$PWD/$BUILD_DIR/bench/bench_road"

  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  if [ -n "${ZELV_PROFILE_KEEP:-}" ]; then echo "road: files kept in $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
  export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data"
  export XDG_RUNTIME_DIR="$WORK/home/run" LC_ALL=C TZ=UTC
  mkdir -p "$XDG_RUNTIME_DIR"
}
