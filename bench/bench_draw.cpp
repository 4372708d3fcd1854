// SPDX-License-Identifier: GPL-2.0-or-later
// The background paint's hot path: one-pixel filled boxes through DrawLine, on a 302 x 460
// 32-bit mode whose driver locks a real mutex as the window drivers do.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/pictures.h"
#include "app/scene.h"
#include "gfx/draw.h"
#include "gfx/screen.h"
#include "mutex_mode.h"

namespace {

using kx::bench::SetMutexMode;

void BM_DrawLineOnePixelBox(benchmark::State& state) {
  SetMutexMode();
  int x = 1, y = 1;
  uint32_t colour = 0x00336699;
  for (auto _ : state) {
    kx::gfx::DrawLine(nullptr, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x),
                      static_cast<float>(y), colour++, kx::gfx::LINE_FILLED_BOX, 0xFFFF, 0);
    if (++x == 302) {
      x = 1;
      if (++y == 460) y = 1;
    }
  }
  state.SetItemsProcessed(state.iterations());
  kx::gfx::CloseMode();
}
BENCHMARK(BM_DrawLineOnePixelBox);

void BM_BackgroundPaint(benchmark::State& state) {
  SetMutexMode();
  kx::app::FillPictures();
  for (auto _ : state) {
    kx::app::paint_index = 0;
    kx::app::PaintBackground();
    benchmark::DoNotOptimize(kx::gfx::screen_context->framebuffer[1300]);
  }
  state.SetItemsProcessed(state.iterations() * 138920);
  kx::gfx::CloseMode();
}
BENCHMARK(BM_BackgroundPaint)->Unit(benchmark::kMillisecond);

}  // namespace
