// SPDX-License-Identifier: GPL-2.0-or-later
// PUT and GET as the snowflakes use them, and on a 320 x 240 image, each with the plain and
// the packed-SIMD routines (argument 0 / 1), against memcpy of the same bytes in the same run.
// The mode runs on the "Null" driver, whose lock does nothing, so the figures are the blits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/pictures.h"
#include "gfx/image.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace {

using namespace kx;

// A mode whose PUT tables follow `simd` (they are chosen on the first PUT of a mode).
void SetMode(int w, int h, bool simd) {
  rt::CpuAllowSimd(simd);
  gfx::ScreenRes(w, h, 24, 1, -1, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = 0xFF000000u | ((x * 7919u + y * 104729u) & 0xFFFFFFu);
      std::memcpy(gfx::screen_context->framebuffer + y * gfx::screen_context->pitch + x * 4, &v, 4);
    }
}

void EndMode() {
  gfx::CloseMode();
  rt::CpuAllowSimd(true);
}

// The program's snowflake once the artwork is in; until then a six-armed flake of the same
// size on magenta.
const uint32_t* Snowflake() {
  static std::vector<uint32_t> own;
  app::FillPictures();
  if (app::SnowflakeImage[0] != 0) return app::SnowflakeImage;
  own.assign(1 + 39 * 43, 0xFF00FFu);
  own[0] = 4u | 39u << 3 | 43u << 16;
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 39; ++x) {
      const double dx = x - 19, dy = y - 21, r = std::hypot(dx, dy);
      const double arm = std::fmod(std::atan2(dy, dx) + 2 * M_PI, M_PI / 3);
      if (r < 19 && (r < 4 || std::fabs(arm - M_PI / 6) * r > M_PI / 6 * r - 1.6)) own[1 + y * 39 + x] = 0xF0F4FF;
    }
  return own.data();
}

// A long-header image as GET writes it, filled with a pattern (every 11th pixel magenta).
std::vector<uint32_t> LongImage(int w, int h) {
  const int pitch = (w * 4 + 15) & ~15;
  std::vector<uint32_t> image(8 + static_cast<size_t>(pitch / 4) * h);
  const uint32_t header[5] = {7, 4, static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(pitch)};
  std::memcpy(image.data(), header, sizeof header);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image[8 + y * (pitch / 4) + x] = (x + y) % 11 ? 0x00102030u * (x ^ y) : 0xFF00FFu;
  return image;
}

void Report(benchmark::State& state, int w, int h) {
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PutTransSnowflake(benchmark::State& state) {
  SetMode(302, 460, state.range(0) != 0);
  const uint32_t* flake = Snowflake();
  for (auto _ : state) {
    gfx::PutImage(nullptr, 131, 201, flake, gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, gfx::PUT_MODE_TRANS, gfx::PutTrans, -1, 0, 0);
    benchmark::ClobberMemory();
  }
  Report(state, 39, 43);
  EndMode();
}
BENCHMARK(BM_PutTransSnowflake)->Arg(0)->Arg(1);

void BM_PutCopySavedArea(benchmark::State& state) {
  SetMode(302, 460, state.range(0) != 0);
  const auto area = LongImage(40, 43);
  for (auto _ : state) {
    gfx::PutImage(nullptr, 131, 201, area.data(), gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, gfx::PUT_MODE_PSET, gfx::PutCopy, -1, 0, 0);
    benchmark::ClobberMemory();
  }
  Report(state, 40, 43);
  EndMode();
}
BENCHMARK(BM_PutCopySavedArea)->Arg(0)->Arg(1);

void BM_GetSavedArea(benchmark::State& state) {
  SetMode(302, 460, state.range(0) != 0);
  rt::Runtime().language_mode = 0;
  std::vector<uint32_t> area(1781);
  for (auto _ : state) {
    gfx::GetImage(nullptr, 131, 201, 170, 243, area.data(), 0, nullptr);
    benchmark::ClobberMemory();
  }
  Report(state, 40, 43);
  EndMode();
}
BENCHMARK(BM_GetSavedArea)->Arg(0)->Arg(1);

void BM_PutTrans320x240(benchmark::State& state) {
  SetMode(640, 480, state.range(0) != 0);
  const auto image = LongImage(320, 240);
  for (auto _ : state) {
    gfx::PutImage(nullptr, 101, 77, image.data(), gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, gfx::PUT_MODE_TRANS, gfx::PutTrans, -1, 0, 0);
    benchmark::ClobberMemory();
  }
  Report(state, 320, 240);
  EndMode();
}
BENCHMARK(BM_PutTrans320x240)->Arg(0)->Arg(1);

void BM_PutCopy320x240(benchmark::State& state) {
  SetMode(640, 480, state.range(0) != 0);
  const auto image = LongImage(320, 240);
  for (auto _ : state) {
    gfx::PutImage(nullptr, 101, 77, image.data(), gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, gfx::PUT_MODE_PSET, gfx::PutCopy, -1, 0, 0);
    benchmark::ClobberMemory();
  }
  Report(state, 320, 240);
  EndMode();
}
BENCHMARK(BM_PutCopy320x240)->Arg(0)->Arg(1);

// The physical reference: one memcpy of width x height x 4 bytes.
void BM_Memcpy(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  Report(state, w, h);
}
BENCHMARK(BM_Memcpy)->Args({39, 43})->Args({40, 43})->Args({320, 240});

}  // namespace
