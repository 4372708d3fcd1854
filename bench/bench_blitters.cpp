// SPDX-License-Identifier: GPL-2.0-or-later
// Every blitter cell, plain and packed, on one row of 302 pixels, the 302 x 460 window and a
// 1280 x 1024 screen, all rows dirty, beside the faster of SDL2 and pixman doing the same
// conversion on the same data in the same run: "ns" is ours, "peer_ns" the peer's (the label
// names it), "ratio" ours over the peer's. Palette-to-32 rows also time a naive table loop
// ("naive_ns"), and the copy cells one memcpy of the whole frame ("memcpy_ns"), the least a
// copy can cost. Each figure is the best of its samples.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bench/best_time.h"
#include "gfx/drivers/blitters.h"
#include "gfx/screen.h"

namespace {

using kx::bench::BestSeconds;
using kx::bench::ChunkFor;
using kx::gfx::BlitFunction;
using kx::gfx::BlitTier;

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

// SDL2's formats for our framebuffer depths and destination cells.
Uint32 SdlSource(int depth) {
  return depth == 8 ? SDL_PIXELFORMAT_INDEX8 : depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
}
Uint32 SdlDest(int bits, int red_low) {
  switch (bits) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 15: return red_low ? SDL_PIXELFORMAT_BGR555 : SDL_PIXELFORMAT_RGB555;
    case 16: return red_low ? SDL_PIXELFORMAT_BGR565 : SDL_PIXELFORMAT_RGB565;
    case 24: return red_low ? SDL_PIXELFORMAT_RGB24 : SDL_PIXELFORMAT_BGR24;  // bytes in memory order
    default: return red_low ? SDL_PIXELFORMAT_BGR888 : SDL_PIXELFORMAT_RGB888;
  }
}

pixman_format_code_t PixmanSource(int depth) {
  return depth == 8 ? PIXMAN_c8 : depth == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8;
}
pixman_format_code_t PixmanDest(int bits, int red_low) {
  switch (bits) {
    case 8: return PIXMAN_c8;
    case 15: return red_low ? PIXMAN_x1b5g5r5 : PIXMAN_x1r5g5b5;
    case 16: return red_low ? PIXMAN_b5g6r5 : PIXMAN_r5g6b5;
    case 24: return red_low ? PIXMAN_b8g8r8 : PIXMAN_r8g8b8;
    default: return red_low ? PIXMAN_x8b8g8r8 : PIXMAN_x8r8g8b8;
  }
}

double SdlSeconds(const BenchScreen& screen, int dest_bits, int red_low, int chunk) {
  const kx::gfx::ScreenContext& c = screen.ctx;
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(screen.fb.data()), c.w, c.h,
                                                        SourceBytes(c.depth) * 8, c.pitch, SdlSource(c.depth));
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, dest_bits, SdlDest(dest_bits, red_low));
  if (src == nullptr || dst == nullptr) return 1e30;
  if (c.depth == 8) {
    std::vector<SDL_Color> colors(256);
    for (int i = 0; i < 256; ++i) {
      const uint32_t p = screen.palette[i];  // red low
      colors[i] = {static_cast<Uint8>(p), static_cast<Uint8>(p >> 8), static_cast<Uint8>(p >> 16), 255};
    }
    SDL_SetPaletteColors(src->format->palette, colors.data(), 0, 256);
    if (dest_bits == 8) SDL_SetPaletteColors(dst->format->palette, colors.data(), 0, 256);
  }
  SDL_BlitSurface(src, nullptr, dst, nullptr);
  const double seconds = BestSeconds([&] { SDL_BlitSurface(src, nullptr, dst, nullptr); }, chunk);
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
  return seconds;
}

// pixman wants rows a multiple of four bytes apart, so it gets its own copy of the pixels.
double PixmanSeconds(const BenchScreen& screen, int dest_bits, int red_low, int chunk) {
  const kx::gfx::ScreenContext& c = screen.ctx;
  const int src_stride = (c.pitch + 3) & ~3;
  const int dst_stride = (c.w * DestBytes(dest_bits) + 3) & ~3;
  std::vector<uint32_t> src_bits(static_cast<size_t>(src_stride / 4) * c.h), dst_bits(static_cast<size_t>(dst_stride / 4) * c.h);
  for (int y = 0; y < c.h; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(src_bits.data()) + static_cast<size_t>(y) * src_stride,
                screen.fb.data() + static_cast<size_t>(y) * c.pitch, c.pitch);
  pixman_image_t* src = pixman_image_create_bits(PixmanSource(c.depth), c.w, c.h, src_bits.data(), src_stride);
  pixman_image_t* dst = pixman_image_create_bits(PixmanDest(dest_bits, red_low), c.w, c.h, dst_bits.data(), dst_stride);
  pixman_indexed_t indexed{};
  if (c.depth == 8) {
    for (int i = 0; i < 256; ++i) {
      const uint32_t p = screen.palette[i];
      indexed.rgba[i] = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    }
    pixman_image_set_indexed(src, &indexed);
    if (dest_bits == 8) pixman_image_set_indexed(dst, &indexed);
  }
  const auto blit = [&] { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, c.w, c.h); };
  blit();
  const double seconds = BestSeconds(blit, chunk);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return seconds;
}

struct Peer {
  double seconds;
  const char* name;
};

// The faster peer of one cell and size, measured once and shared by the plain and packed rows.
Peer PeerFor(const BenchScreen& screen, int dest_bits, int red_low, int chunk) {
  static std::map<std::tuple<int, int, int, int, int>, Peer> measured;
  const auto key = std::make_tuple(screen.ctx.depth, dest_bits, red_low, screen.ctx.w, screen.ctx.h);
  auto it = measured.find(key);
  if (it != measured.end()) return it->second;
  const double sdl = SdlSeconds(screen, dest_bits, red_low, chunk);
  const double pixman = PixmanSeconds(screen, dest_bits, red_low, chunk);
  const Peer peer = sdl <= pixman ? Peer{sdl, "SDL2"} : Peer{pixman, "pixman"};
  measured[key] = peer;
  return peer;
}

// The naive palette-to-32 loop: one look-up of a finished table per pixel.
double NaiveTableSeconds(const BenchScreen& screen, int chunk) {
  const kx::gfx::ScreenContext& c = screen.ctx;
  std::vector<uint32_t> out(static_cast<size_t>(c.w) * c.h);
  const uint32_t* table = screen.palette.data();
  const uint8_t* src = screen.fb.data();
  return BestSeconds(
      [&] {
        for (size_t i = 0; i < out.size(); ++i) out[i] = table[src[i]];
      },
      chunk);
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
  const int chunk = ChunkFor(static_cast<double>(size.w) * size.h);
  const Peer peer = PeerFor(screen, dest_bits, red_low, chunk);
  if (depth == 8 && dest_bits == 32) state.counters["naive_ns"] = NaiveTableSeconds(screen, chunk) * 1e9;
  if (blit == kx::gfx::BlitRowCopy) {  // a copy's floor: one memcpy of the whole frame
    state.counters["memcpy_ns"] =
        BestSeconds([&] { std::memcpy(dest.data(), screen.fb.data(), screen.SourceBytesTotal()); }, chunk) * 1e9;
  }
  blit(dest.data(), dest_pitch);  // warm the caches
  kx::bench::TimeAgainstPeer(state, [&] { blit(dest.data(), dest_pitch); }, chunk, peer.seconds);
  state.SetLabel(peer.name);
}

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
    for (int depth : {8, 16, 32}) {
      for (int dest_bits : {8, 15, 16, 24, 32}) {
        if (dest_bits == 8 && depth != 8) continue;
        for (int red_low : {0, 1}) {
          if (dest_bits == 8 && red_low) continue;  // the same row copy
          for (BlitTier tier : {BlitTier::Plain, BlitTier::Simd}) {
            const std::string name = CellName(depth, dest_bits, red_low) + "/" +
                                     (tier == BlitTier::Plain ? "plain" : "packed") + "/" + size_name;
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
