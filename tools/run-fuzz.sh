#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets with clang (ASan + UBSan, libFuzzer) in build-fuzz and runs each for
# a bounded time. Exits non-zero on the first finding; the input that found it is kept in
# build-fuzz/artifacts/<target>/.
#   tools/run-fuzz.sh                      every target, 28 s each (about 5 minutes)
#   tools/run-fuzz.sh -t 600 print media   the named targets, 10 minutes each
#   tools/run-fuzz.sh -t 3600 --merge      a longer campaign that grows the committed corpora
# The committed seed corpora (tests/fuzz/fuzz_corpus/<target>) are only read: new inputs go to
# build-fuzz/corpus/<target>. With --merge, the inputs of this run that reach code the
# committed corpus does not are merged into it afterwards (libFuzzer's -merge=1), ready to be
# committed. An older form, a lone number of seconds, still works.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=28
merge=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds="$2"; shift 2 ;;
    --merge) merge=1; shift ;;
    -h|--help) sed -n '3,13p' "$0"; exit 0 ;;
    *[!0-9]*) targets+=("$1"); shift ;;
    *) seconds="$1"; shift ;;
  esac
done
all=(lzw terminal_keys print graphics strings line_edit media command_line station scale station_list)
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
build=build-fuzz

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DKX_BUILD_FUZZ=ON -DKX_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > /dev/null
nice cmake --build "$build" --target "${targets[@]/#/fuzz_}" -j2

# Leaks are findings; a finding stops the target at once.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
for t in "${targets[@]}"; do
  seeds="tests/fuzz/fuzz_corpus/$t"
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$t for $seconds s"
  nice "$build/tests/fuzz_$t" -max_total_time="$seconds" -timeout=20 -max_len=4096 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$seeds"
  if [ "$merge" = 1 ]; then
    nice "$build/tests/fuzz_$t" -merge=1 -timeout=20 -max_len=4096 -rss_limit_mb=2560 "$seeds" "$corpus"
  fi
done
