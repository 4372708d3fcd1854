// SPDX-License-Identifier: GPL-2.0-or-later
// Text printing in the 302 x 460 32-bit mode: a full 37 x 57 screen of text from the top,
// one scrolling line on the bottom row, and the fill of the same pixels as the reference.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/screen.h"
#include "gfx/text_console.h"
#include "mutex_mode.h"

namespace {

constexpr int kCols = 37, kRows = 57;

void SetMutexMode() {
  kx::bench::SetMutexMode();
  kx::gfx::GfxColor(0xFF0000, 0xFFFFFF, 0);
}

std::string ScreenText() {
  std::string text;
  for (int i = 0; i < kCols * kRows; ++i) text += static_cast<char>(' ' + i % 95);
  return text;
}

void BM_PrintFullScreen(benchmark::State& state) {
  SetMutexMode();
  const std::string text = ScreenText();
  for (auto _ : state) {
    kx::gfx::GfxLocate(1, 1, 0);
    kx::gfx::GfxPrintBuffer(text.data(), static_cast<int32_t>(text.size()), 0);
    benchmark::DoNotOptimize(kx::gfx::screen_context->framebuffer[1300]);
  }
  state.SetItemsProcessed(state.iterations() * kCols * kRows);
  kx::gfx::CloseMode();
}
BENCHMARK(BM_PrintFullScreen)->Unit(benchmark::kMicrosecond);

void BM_PrintScrollingLine(benchmark::State& state) {
  SetMutexMode();
  const std::string line = ScreenText().substr(0, kCols) + "\n";
  kx::gfx::GfxLocate(kRows, 1, 0);
  for (auto _ : state) {
    kx::gfx::GfxPrintBuffer(line.data(), static_cast<int32_t>(line.size()), 0);
    benchmark::DoNotOptimize(kx::gfx::screen_context->framebuffer[1300]);
  }
  state.SetItemsProcessed(state.iterations() * kCols);
  kx::gfx::CloseMode();
}
BENCHMARK(BM_PrintScrollingLine)->Unit(benchmark::kMicrosecond);

// The physical reference: storing the same 296 x 456 pixels with a plain fill.
void BM_FillSamePixels(benchmark::State& state) {
  SetMutexMode();
  const kx::gfx::ScreenContext* s = kx::gfx::screen_context;
  for (auto _ : state) {
    for (int y = 0; y < kRows * 8; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(s->framebuffer + static_cast<size_t>(y) * s->pitch);
      for (int x = 0; x < kCols * 8; ++x) row[x] = 0x00FFFFFF;
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kCols * kRows);
  kx::gfx::CloseMode();
}
BENCHMARK(BM_FillSamePixels)->Unit(benchmark::kMicrosecond);

}  // namespace
