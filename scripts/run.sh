#!/usr/bin/env bash
# Builds the release configuration and starts the program with the given arguments.
# The program runs in the caller's folder, so relative paths in the arguments mean what the
# caller meant.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/deps.sh"

BUILD_DIR="${ZELV_RELEASE_BUILD_DIR:-$ROOT/build/release}"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}"
PROGRAM="$BUILD_DIR/src/app/zelvan-studio"
if [ ! -x "$PROGRAM" ]; then
  echo "run: the program was not built" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found (DISPLAY or WAYLAND_DISPLAY); start it from a desktop session" >&2
  exit 1
fi
exec "$PROGRAM" "$@"
