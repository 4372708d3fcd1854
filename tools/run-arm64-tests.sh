#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-builds the graphics core, the runtime and their pure unit tests for arm64 and runs
# them under qemu-user, so that the packed routine sets' NEON and SVE targets pass the same
# tests as x86-64. Needs tools/install-deps.sh --tests (cross compiler, qemu-user, :arm64 libraries).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=2
build=build-arm64
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DKX_CORE_ONLY=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" > /dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure
