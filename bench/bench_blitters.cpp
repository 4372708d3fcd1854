// SPDX-License-Identifier: GPL-2.0-or-later
// Every blitter cell in every set this processor runs, in megapixels per second, on one row of
// 302 pixels, the 302 x 460 window and a 1280 x 1024 screen, all rows dirty. Each benchmark
// also times memcpy of the same source bytes just before it and reports its best rate as a
// fraction of that copy's best rate ("of_memcpy").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/drivers/blitters.h"
#include "gfx/screen.h"

namespace {

using kx::gfx::BlitFunction;
using kx::gfx::BlitTier;
using Clock = std::chrono::steady_clock;

struct Size {
  int w, h;
};

int SourceBytes(int depth) { return depth <= 8 ? 1 : depth <= 16 ? 2 : 4; }
int DestBytes(int dest_bits) { return dest_bits == 8 ? 1 : dest_bits <= 16 ? 2 : dest_bits / 8; }

// A mode made by hand, all rows dirty, with random pixels and palette.
struct BenchScreen {
  kx::gfx::ScreenContext ctx{};
  std::vector<uint8_t> fb, dirty;
  std::vector<uint32_t> palette, scratch;

  BenchScreen(Size size, int depth) {
    ctx.w = size.w;
    ctx.h = size.h;
    ctx.depth = depth;
    ctx.bpp = SourceBytes(depth);
    ctx.pitch = size.w * ctx.bpp;
    ctx.scanline_size = 1;
    ctx.flags = kx::gfx::SCREEN_HAS_SIMD;
    fb.resize(static_cast<size_t>(ctx.pitch) * size.h);
    std::mt19937 rng(1);
    for (uint8_t& b : fb) b = static_cast<uint8_t>(rng());
    dirty.assign(size.h, 1);
    palette.resize(256);
    for (uint32_t& p : palette) p = rng() & 0x00FFFFFF;
    scratch.resize(512);
    ctx.framebuffer = fb.data();
    ctx.dirty_lines = dirty.data();
    ctx.device_palette = palette.data();
    kx::gfx::screen_context = &ctx;
    kx::gfx::blitter_scratch = reinterpret_cast<uint8_t*>(scratch.data());
  }
  ~BenchScreen() {
    kx::gfx::screen_context = nullptr;
    kx::gfx::blitter_scratch = nullptr;
  }
  size_t SourceBytesTotal() const { return fb.size(); }
};

// Repetitions per timed chunk: about 256 K pixels, so that a chunk lasts tens of
// microseconds whatever the image size.
int ChunkFor(double pixels) { return pixels >= 262144 ? 1 : static_cast<int>(262144 / pixels); }

// memcpy of n bytes, chunk times per sample; the best of 40 samples, in bytes per second.
// The best sample is taken on both sides of the fraction, which keeps it steady on a busy
// machine.
double MemcpyRate(const uint8_t* src, uint8_t* dst, size_t n, int chunk) {
  double best = 1e30;
  for (int sample = 0; sample < 40; ++sample) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < chunk; ++i) {
      std::memcpy(dst, src, n);
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return static_cast<double>(n) * chunk / best;
}

void BlitBench(benchmark::State& state, BlitTier tier, int depth, int dest_bits, int red_low, Size size) {
  BenchScreen screen(size, depth);
  BlitFunction blit = kx::gfx::SelectBlitterTier(tier, dest_bits, red_low);
  if (blit == nullptr) {
    state.SkipWithError("no converter");
    return;
  }
  const int dest_pitch = size.w * DestBytes(dest_bits);
  std::vector<uint8_t> dest(static_cast<size_t>(dest_pitch) * size.h + 32);
  std::vector<uint8_t> copy(screen.SourceBytesTotal());
  const double pixels = static_cast<double>(size.w) * size.h;
  const int chunk = ChunkFor(pixels);
  const double memcpy_pixels_per_second =
      MemcpyRate(screen.fb.data(), copy.data(), copy.size(), chunk) / SourceBytes(depth);
  blit(dest.data(), dest_pitch);  // warm the caches
  double best = 1e30;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < chunk; ++i) {
      blit(dest.data(), dest_pitch);
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(pixels * chunk * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.counters["best_Mpix/s"] = pixels * chunk / best / 1e6;
  state.counters["memcpy_Mpix/s"] = memcpy_pixels_per_second / 1e6;
  state.counters["of_memcpy"] = pixels * chunk / best / memcpy_pixels_per_second;
}

void MemcpyBench(benchmark::State& state, int bytes_per_pixel, Size size) {
  const size_t n = static_cast<size_t>(size.w) * size.h * bytes_per_pixel;
  std::vector<uint8_t> src(n, 1), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  const double pixels = static_cast<double>(size.w) * size.h;
  state.counters["Mpix/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(n) * state.iterations());
}

const char* TierName(BlitTier t) { return t == BlitTier::Plain ? "plain" : t == BlitTier::Sse2 ? "sse2" : "avx2"; }

std::string CellName(int depth, int dest_bits, int red_low) {
  const char* source = depth == 8 ? "pal8" : depth == 16 ? "rgb565" : "rgb32";
  std::string dest;
  if (dest_bits == 8) {
    dest = "pal8";
  } else {
    dest = red_low ? "bgr" : "rgb";
    dest += dest_bits == 15 ? "555" : dest_bits == 16 ? "565" : std::to_string(dest_bits);
  }
  return std::string(source) + "_to_" + dest;
}

const bool kRegistered = [] {
  const Size kSizes[] = {{302, 1}, {302, 460}, {1280, 1024}};
  for (const Size& size : kSizes) {
    const std::string size_name = std::to_string(size.w) + "x" + std::to_string(size.h);
    for (int bytes : {1, 2, 4}) {
      benchmark::RegisterBenchmark(("memcpy_src" + std::to_string(bytes) + "/" + size_name).c_str(),
                                   MemcpyBench, bytes, size)
          ->MinTime(0.1);
    }
    for (int depth : {8, 16, 32}) {
      for (int dest_bits : {8, 15, 16, 24, 32}) {
        if (dest_bits == 8 && depth != 8) continue;
        for (int red_low : {0, 1}) {
          if (dest_bits == 8 && red_low) continue;  // the same row copy
          for (BlitTier tier : {BlitTier::Plain, BlitTier::Sse2, BlitTier::Avx2}) {
            if (!kx::gfx::BlitTierAvailable(tier)) continue;
            const std::string name = CellName(depth, dest_bits, red_low) + "/" + TierName(tier) + "/" + size_name;
            benchmark::RegisterBenchmark(name.c_str(), BlitBench, tier, depth, dest_bits, red_low, size)
                ->MinTime(0.1);
          }
        }
      }
    }
  }
  return true;
}();

}  // namespace
