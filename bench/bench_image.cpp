// SPDX-License-Identifier: GPL-2.0-or-later
// PUT and GET as the snowflakes use them, and on a 320 x 240 image, each with the plain and
// the packed routines (argument 0 / 1), beside a peer doing the same work on the same data in
// the same run: SDL2's RLE colour-key blit for the transparent PUT, pixman_blt for the copy
// PUT and GET. "ns" is ours, "peer_ns" the peer's, "ratio" ours over the peer's (best
// samples). The transparent PUT at 4 bytes per pixel is also timed with the hand-written AVX2
// walker the packed set replaced ("before_ns"), and the packed set on each vector target
// (BM_PutTransTarget). The mode runs on the "Null" driver, whose lock does nothing.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <hwy/targets.h>

#include "app/pictures.h"
#include "bench/best_time.h"
#include "bench/put_trans_avx2_reference.h"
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

// A solid disc on the transparent colour, the snowflake's size: one opaque run per row, the
// best case of a run-length encoded blit.
const uint32_t* SolidDisc() {
  static std::vector<uint32_t> disc;
  if (!disc.empty()) return disc.data();
  disc.assign(1 + 39 * 43, 0xFF00FFu);
  disc[0] = 4u | 39u << 3 | 43u << 16;
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 39; ++x)
      if (std::hypot(x - 19, y - 21) < 19.5) disc[1 + y * 39 + x] = 0xC03020u;
  return disc.data();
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
}

// Pixels of a 4-byte image (short or long header) as the peers see them.
struct View {
  const uint32_t* pixels;
  int w, h, pitch;  // pitch in bytes
};
View ViewOf(const uint32_t* image) {
  gfx::ImageInfo info{};
  gfx::ReadImageHeader(image, 4, &info);
  return {reinterpret_cast<const uint32_t*>(info.pixels), info.width, info.height, info.pitch};
}

// Runs of opaque pixels in the image: what a run-length encoded blit pays for per row.
int OpaqueRuns(const View& v) {
  int runs = 0;
  for (int row = 0; row < v.h; ++row) {
    bool opaque = false;
    for (int col = 0; col < v.w; ++col) {
      const bool here = (v.pixels[row * v.pitch / 4 + col] & 0xFFFFFF) != gfx::TRANS_COLOR_32;
      runs += here && !opaque;
      opaque = here;
    }
  }
  return runs;
}

// SDL2 blits the image as its users have it: a surface of the screen's pixel format (32-bit
// 0x00RRGGBB) with the transparent colour as its key and RLE acceleration, encoded once by a
// first blit before the timing, onto a surface over our own framebuffer at (x, y). Its key
// compares all 32 bits, so the image's top bytes are cleared first (ours ignores them). Before
// the timing both draw once onto the same picture and must give the same bytes. Returns 0
// after SkipWithError when the set-up is not what it should be.
double SdlRleSeconds(benchmark::State& state, const View& v, int x, int y, int32_t blender_mode,
                     gfx::PutBlender blender, const uint32_t* image, int chunk) {
  gfx::ScreenContext* screen = gfx::screen_context;
  const int screen_w = screen->w, screen_h = screen->h;
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, v.w, v.h, 32, SDL_PIXELFORMAT_RGB888);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(screen->framebuffer, screen_w, screen_h, 32, screen->pitch,
                                                        SDL_PIXELFORMAT_RGB888);
  for (int row = 0; row < v.h; ++row)
    for (int col = 0; col < v.w; ++col)
      static_cast<uint32_t*>(src->pixels)[row * src->pitch / 4 + col] = v.pixels[row * v.pitch / 4 + col] & 0xFFFFFF;
  SDL_SetColorKey(src, SDL_TRUE, gfx::TRANS_COLOR_32);
  SDL_SetSurfaceRLE(src, 1);
  const SDL_Rect at{x, y, v.w, v.h};
  const size_t frame_bytes = static_cast<size_t>(screen->pitch) * screen_h;
  const std::vector<uint8_t> before(screen->framebuffer, screen->framebuffer + frame_bytes);
  SDL_Rect r = at;
  SDL_BlitSurface(src, nullptr, dst, &r);  // encodes the runs once
  const std::vector<uint8_t> theirs(screen->framebuffer, screen->framebuffer + frame_bytes);
  std::memcpy(screen->framebuffer, before.data(), frame_bytes);
  gfx::PutImage(nullptr, x, y, image, gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, blender_mode, blender, -1, 0, 0);
  const bool same = std::memcmp(screen->framebuffer, theirs.data(), frame_bytes) == 0;
  double seconds = 0;
  if (!(src->flags & SDL_RLEACCEL)) {
    state.SkipWithError("SDL2 did not RLE-encode the sprite");
  } else if (!same) {
    state.SkipWithError("SDL2 and PUT drew different pixels");
  } else {
    seconds = bench::BestSeconds(
        [&] {
          SDL_Rect rect = at;
          SDL_BlitSurface(src, nullptr, dst, &rect);
        },
        chunk);
  }
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  return seconds;
}

// pixman_blt of a w x h block of 32-bit pixels between buffers with the given pitches.
double PixmanBltSeconds(int w, int h, int src_pitch, int dst_pitch, int chunk) {
  std::vector<uint32_t> src(static_cast<size_t>(src_pitch / 4) * h, 0x00102030u), dst(static_cast<size_t>(dst_pitch / 4) * h);
  return bench::BestSeconds(
      [&] { pixman_blt(src.data(), dst.data(), src_pitch / 4, dst_pitch / 4, 32, 32, 0, 0, 0, 0, w, h); }, chunk);
}

void PutBench(benchmark::State& state, int screen_w, int screen_h, const uint32_t* image, int x, int y,
              int32_t mode, gfx::PutBlender blender, bool simd) {
  SetMode(screen_w, screen_h, simd);
  const View v = ViewOf(image);
  const int chunk = bench::ChunkFor(static_cast<double>(v.w) * v.h);
  const auto put = [&](gfx::PutBlender with) {
    gfx::PutImage(nullptr, x, y, image, gfx::PUT_WHOLE_IMAGE, 0, 0, 0, 0, mode, with, -1, 0, 0);
  };
  double peer;
  if (mode == gfx::PUT_MODE_TRANS) {
    peer = SdlRleSeconds(state, v, x, y, mode, blender, image, chunk);
    if (peer == 0) return EndMode();
    state.counters["runs"] = OpaqueRuns(v);
    if (bench::PutTransAvx2ReferenceRuns()) {
      const double before = bench::BestSeconds([&] { put(bench::PutTransAvx2Reference); }, chunk);
      state.counters["before_ns"] = before * 1e9;
    }
  } else {
    peer = PixmanBltSeconds(v.w, v.h, v.pitch, screen_w * 4, chunk);
  }
  bench::TimeAgainstPeer(state, [&] { put(blender); }, chunk, peer);
  if (state.counters.count("before_ns"))
    state.counters["before_ratio"] = state.counters["ns"] / state.counters["before_ns"];
  if (state.counters.count("runs") == 0) state.SetLabel("pixman_blt");
  Report(state, v.w, v.h);
  EndMode();
}

void PutBench(benchmark::State& state, int screen_w, int screen_h, const uint32_t* image, int x, int y,
              int32_t mode, gfx::PutBlender blender) {
  PutBench(state, screen_w, screen_h, image, x, y, mode, blender, state.range(0) != 0);
  if (mode == gfx::PUT_MODE_TRANS) state.SetLabel(state.range(0) ? "SDL2 RLE colour key, packed" : "SDL2 RLE colour key, plain");
}

void GetBench(benchmark::State& state, int screen_w, int screen_h, int w, int h) {
  SetMode(screen_w, screen_h, state.range(0) != 0);
  rt::Runtime().language_mode = 0;
  const int pitch = (w * 4 + 15) & ~15;
  std::vector<uint32_t> area(8 + static_cast<size_t>(pitch / 4) * h);
  const int chunk = bench::ChunkFor(static_cast<double>(w) * h);
  const double peer = PixmanBltSeconds(w, h, screen_w * 4, pitch, chunk);
  bench::TimeAgainstPeer(
      state, [&] { gfx::GetImage(nullptr, 31, 21, 31 + w - 1, 21 + h - 1, area.data(), 0, nullptr); }, chunk, peer);
  state.SetLabel("pixman_blt");
  Report(state, w, h);
  EndMode();
}

void BM_PutTransSnowflake(benchmark::State& state) {
  PutBench(state, 302, 460, Snowflake(), 131, 201, gfx::PUT_MODE_TRANS, gfx::PutTrans);
}
BENCHMARK(BM_PutTransSnowflake)->Arg(0)->Arg(1);

void BM_PutTransDisc(benchmark::State& state) {
  PutBench(state, 302, 460, SolidDisc(), 131, 201, gfx::PUT_MODE_TRANS, gfx::PutTrans);
}
BENCHMARK(BM_PutTransDisc)->Arg(0)->Arg(1);

// The snowflake with the packed set of each vector target this processor runs (argument: its
// place in Highway's list, best first).
void BM_PutTransTarget(benchmark::State& state) {
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  const size_t index = static_cast<size_t>(state.range(0));
  if (index >= targets.size()) return state.SkipWithError("no such target here");
  hwy::SetSupportedTargetsForTest(targets[index]);
  PutBench(state, 302, 460, Snowflake(), 131, 201, gfx::PUT_MODE_TRANS, gfx::PutTrans, true);
  hwy::SetSupportedTargetsForTest(0);
  state.SetLabel(hwy::TargetName(targets[index]));
}
BENCHMARK(BM_PutTransTarget)->DenseRange(0, 4);

void BM_PutCopySavedArea(benchmark::State& state) {
  const auto area = LongImage(40, 43);
  PutBench(state, 302, 460, area.data(), 131, 201, gfx::PUT_MODE_PSET, gfx::PutCopy);
}
BENCHMARK(BM_PutCopySavedArea)->Arg(0)->Arg(1);

void BM_GetSavedArea(benchmark::State& state) { GetBench(state, 302, 460, 40, 43); }
BENCHMARK(BM_GetSavedArea)->Arg(0)->Arg(1);

void BM_PutTrans320x240(benchmark::State& state) {
  const auto image = LongImage(320, 240);
  PutBench(state, 640, 480, image.data(), 101, 77, gfx::PUT_MODE_TRANS, gfx::PutTrans);
}
BENCHMARK(BM_PutTrans320x240)->Arg(0)->Arg(1);

void BM_PutCopy320x240(benchmark::State& state) {
  const auto image = LongImage(320, 240);
  PutBench(state, 640, 480, image.data(), 101, 77, gfx::PUT_MODE_PSET, gfx::PutCopy);
}
BENCHMARK(BM_PutCopy320x240)->Arg(0)->Arg(1);

void BM_Get320x240(benchmark::State& state) { GetBench(state, 640, 480, 320, 240); }
BENCHMARK(BM_Get320x240)->Arg(0)->Arg(1);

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
