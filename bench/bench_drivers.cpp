// SPDX-License-Identifier: GPL-2.0-or-later
// One full-frame update through the "DirectX" (shared memory) and "GDI" (XPutImage) drivers
// under a private Xvfb, for the 302 x 460 window and a 1280 x 1024 mode. Each iteration holds
// the framebuffer lock past one update cycle (so the update thread waits on it), repaints the
// whole frame, and lets go: the time runs from there until the last row shows the new
// pixels when read back from the server on a connection of our own, i.e. until the server
// has taken the image. "cpu_us" is the CPU time of our process over that span without the
// benchmark's own thread (which polls the server), so the driver's update thread alone;
// "best_*" are the least disturbed frame's figures.
#include <benchmark/benchmark.h>
// After the benchmark header: X11 defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"
#include "harness/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

kx::test::XvfbServer& Server() {
  static kx::test::XvfbServer server("1920x1200x24");
  return server;
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// This thread's own share (the read-back loop), left out of the driver's figure.
double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

uint32_t ReadPixel(::Display* d, Window w, int x, int y) {
  uint32_t value = 0xFFFFFFFF;
  if (XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap)) {
    value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
  }
  return value;
}

void FullFrame(benchmark::State& state, const char* driver, int w, int h) {
  if (!Server().running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", Server().display().c_str(), 1);
  setenv("ZODEV", driver, 1);
  if (kx::gfx::ScreenRes(w, h, 32, 1, 0, 0) != 0 || kx::gfx::screen_context->driver->name != std::string(driver)) {
    kx::gfx::CloseMode();
    state.SkipWithError("the driver did not start");
    return;
  }
  kx::gfx::ScreenContext* s = kx::gfx::screen_context;
  ::Display* reader = XOpenDisplay(Server().display().c_str());
  kx::gfx::WindowLock();
  const Window window = kx::gfx::x11.window;
  kx::gfx::WindowUnlock();
  std::this_thread::sleep_for(100ms);  // the first frame and the map are out of the way

  uint32_t colour = 0x102030;
  double cpu_total = 0, best_wall = 1e9, best_cpu = 1e9;
  for (auto _ : state) {
    colour = (colour + 0x010305) & 0xFFFFFF;
    kx::gfx::WindowLock();
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(s->framebuffer + static_cast<size_t>(y) * s->pitch);
      for (int x = 0; x < w; ++x) row[x] = colour;
      s->dirty_lines[y] = 1;
    }
    std::this_thread::sleep_for(12ms);  // the update thread now waits for the lock
    const double cpu0 = CpuSeconds() - ThreadCpuSeconds();
    const auto t0 = Clock::now();
    kx::gfx::WindowUnlock();
    while (ReadPixel(reader, window, w - 1, h - 1) != colour) {
    }
    const auto t1 = Clock::now();
    const double cpu = CpuSeconds() - ThreadCpuSeconds() - cpu0, wall = std::chrono::duration<double>(t1 - t0).count();
    cpu_total += cpu;
    best_wall = std::min(best_wall, wall);
    best_cpu = std::min(best_cpu, cpu);
    state.SetIterationTime(wall);
  }
  state.counters["cpu_us"] = benchmark::Counter(cpu_total * 1e6 / static_cast<double>(state.iterations()));
  // The best frame: the one least disturbed by other work on a shared machine.
  state.counters["best_wall_us"] = benchmark::Counter(best_wall * 1e6);
  state.counters["best_cpu_us"] = benchmark::Counter(best_cpu * 1e6);
  XCloseDisplay(reader);
  kx::gfx::CloseMode();
}

void BM_DirectX_302x460(benchmark::State& state) { FullFrame(state, "DirectX", 302, 460); }
void BM_Gdi_302x460(benchmark::State& state) { FullFrame(state, "GDI", 302, 460); }
void BM_DirectX_1280x1024(benchmark::State& state) { FullFrame(state, "DirectX", 1280, 1024); }
void BM_Gdi_1280x1024(benchmark::State& state) { FullFrame(state, "GDI", 1280, 1024); }

}  // namespace

BENCHMARK(BM_DirectX_302x460)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gdi_302x460)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectX_1280x1024)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Gdi_1280x1024)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
