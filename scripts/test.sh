#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

BUILD_DIR="${ZELV_TEST_BUILD_DIR:-build/test}"
JOBS="${ZELV_JOBS:-$(nproc)}"
# Line tables are all that the sanitizers' reports need, and full debug information would double
# the time spent compiling.
cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
  -DZELV_SANITIZE=ON -DZELV_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
rc=0
ctest --output-on-failure -j "$JOBS" "$@" || rc=$?
# CTest counts suites (each runs as one process); GoogleTest's own summaries count the tests.
awk '/^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran/ { ran += $2 }
     /^\[  SKIPPED \] [0-9]+ tests?,/ { skipped += $4 }
     END { printf "%d tests ran, %d of them skipped\n", ran, skipped }' Testing/Temporary/LastTest.log
exit "$rc"
