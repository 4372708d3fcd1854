#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the fuzz targets with clang (ASan + UBSan) in build-fuzz and runs the LZW decoder's
# target for a bounded time (default 60 s, or the first argument). Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DKX_BUILD_FUZZ=ON -DKX_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_lzw -j2

# New inputs go to a corpus folder in the build tree; the committed corpus is only read.
mkdir -p "$build/corpus/lzw" "$build/artifacts"
"$build/tests/fuzz_lzw" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
  "$build/corpus/lzw" tests/fuzz_corpus/lzw
