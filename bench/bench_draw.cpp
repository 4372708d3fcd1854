// The background paint's hot path: one-pixel filled boxes through DrawLine, on a 302 x 460
// 32-bit mode whose driver locks a real mutex as the window drivers do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>

#include "app/pictures.h"
#include "app/scene.h"
#include "gfx/draw.h"
#include "gfx/screen.h"

namespace {

std::mutex window_lock;
int MutexInit(const char*, int, int, int, int, uint32_t) { return 0; }
void MutexLock() { window_lock.lock(); }
void MutexUnlock() { window_lock.unlock(); }
const kx::gfx::DisplayDriver kMutexDriver = {"Mutex", MutexInit, nullptr, MutexLock, MutexUnlock,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr};
const kx::gfx::DisplayDriver* const kList[] = {&kMutexDriver, nullptr};

void SetMutexMode() {
  unsetenv("ZODEV");
  kx::gfx::active_driver_list = kList;
  kx::gfx::ScreenRes(302, 460, 24, 0, 0, 0);
}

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
