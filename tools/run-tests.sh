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

# Everything the tests put in temporary folders lands in one folder of this run's, emptied after
# each pass and removed at the end, however the run ends: a test killed at its time-out leaves
# nothing behind. World-writable and sticky like /tmp, as some tests run servers as nobody.
# KX_KEEP_TEST_DIRS=1 keeps them for a look after a failure.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/weihnachten-tests.XXXXXX")
if [ -n "${KX_KEEP_TEST_DIRS:-}" ]; then
  trap 'echo "test folders kept in $scratch"' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
trap 'exit 130' INT TERM
chmod 1777 "$scratch"
export TMPDIR="$scratch"

# Runs one pass in a session of its own; when it ends, whatever it left running (the servers
# and programs of a test killed at its time-out) is ended too, and its folders are emptied.
pass() {
  local rc=0
  setsid --wait bash -c 'echo $$ > "$0/.session"; exec "$@"' "$scratch" "$@" || rc=$?
  pkill -KILL -s "$(cat "$scratch/.session")" 2> /dev/null || true
  [ -n "${KX_KEEP_TEST_DIRS:-}" ] || find "$scratch" -mindepth 1 -delete 2> /dev/null || true
  return "$rc"
}

if [ "${1:-}" != "--quick" ]; then
  pass tools/run-fuzz.sh

  cmake --preset asan > /dev/null
  cmake --build --preset asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    pass ctest --test-dir build-asan --output-on-failure -j"$jobs" -E 'Desktop\.'

  cmake --preset tsan > /dev/null
  cmake --build --preset tsan -j"$jobs"
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
    pass ctest --test-dir build-tsan --output-on-failure -j"$jobs" -E 'Desktop\.'

  pass tools/run-arm64-tests.sh
fi

cmake --preset default > /dev/null
cmake --build build -j"$jobs"
pass ctest --test-dir build --output-on-failure -j"$jobs"
