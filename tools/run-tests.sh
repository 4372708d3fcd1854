#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what the tests need (tools/install-deps.sh --tests; nothing when all is there), then
# builds and runs every test: each fuzz target for a bounded time (about 5 minutes in all; any
# finding fails the run), the tests under AddressSanitizer + UndefinedBehaviorSanitizer and
# under ThreadSanitizer, the graphics core's and runtime's unit tests cross-built for arm64
# and run under qemu-user, then the plain build's tests, whose summary closes the output.
#   tools/run-tests.sh          everything
#   tools/run-tests.sh --quick  the plain build's tests only
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=2
tools/install-deps.sh --tests

if [ "${1:-}" != "--quick" ]; then
  tools/run-fuzz.sh

  cmake --preset asan > /dev/null
  cmake --build --preset asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -E 'Desktop\.'

  cmake --preset tsan > /dev/null
  cmake --build --preset tsan -j"$jobs"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" -E 'Desktop\.'

  tools/run-arm64-tests.sh
fi

cmake --preset default > /dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
