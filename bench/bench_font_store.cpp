// SPDX-License-Identifier: GPL-2.0-or-later
// Expanding the font store: the LZW decode of the stored stream into the 10742-byte area, with
// a memcpy of the same number of bytes as the physical reference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/font_store.h"

namespace {

void BM_LzwDecodeFontStore(benchmark::State& state) {
  std::vector<uint8_t> out(kx::gfx::FONT_STORE_SIZE);
  for (auto _ : state) {
    size_t size = out.size();
    const int result =
        kx::gfx::LzwDecode(kx::gfx::FontStoreStream, kx::gfx::FontStoreStreamSize, out.data(), &size);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kx::gfx::FONT_STORE_SIZE);
}
BENCHMARK(BM_LzwDecodeFontStore)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFontStoreSize(benchmark::State& state) {
  std::vector<uint8_t> src(kx::gfx::FONT_STORE_SIZE, 1), dst(kx::gfx::FONT_STORE_SIZE);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), dst.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kx::gfx::FONT_STORE_SIZE);
}
BENCHMARK(BM_MemcpyFontStoreSize)->Unit(benchmark::kMicrosecond);

}  // namespace
