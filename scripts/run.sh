#!/usr/bin/env bash
# Builds the release configuration and starts the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

BUILD_DIR="${ZELV_RELEASE_BUILD_DIR:-build/release}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}"
PROGRAM="$BUILD_DIR/src/app/zelvan-studio"
if [ ! -x "$PROGRAM" ]; then
  echo "run: the program's window is not part of this build yet; the libraries were built." >&2
  exit 0
fi
exec "$PROGRAM" "$@"
