// SPDX-License-Identifier: GPL-2.0-or-later
// The packed routine sets against the plain ones, byte for byte, for every vector target the
// processor (or the emulator) offers: fills, pixel-row copies, the PUT walkers, every
// blitter cell and the enlargement at every factor, over widths 1 to 1300 and every start
// alignment.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/drivers/blitters.h"
#include "gfx/drivers/enlarge.h"
#include "gfx/pixels.h"
#include "gfx/put_blenders.h"
#include "gfx/screen.h"
#include "gfx/simd.h"
#include "hwy/targets.h"

namespace kx::gfx {
namespace {

constexpr int kMaxWidth = 1300;
constexpr size_t kGuard = 64;

// Case n of a family: a generator seeded with n draws everything but the width and the
// alignment, which run through every value as n grows. KX_SIMD_CASE=n runs one case alone.
struct Case {
  int n, w, align, h;
  std::mt19937 rng;
  Case(int number, int width)
      : n(number), w(width), align(number % 64), h(1), rng(static_cast<uint32_t>(number)) {}
  uint32_t Next() { return static_cast<uint32_t>(rng()); }
};

bool Selected(int n) {
  static const char* only = std::getenv("KX_SIMD_CASE");
  return only == nullptr || std::atoi(only) == n;
}

// Two copies of one random area with guard bytes around it: the plain routine writes one,
// the packed routine the other; the whole areas must end up equal.
struct Pair {
  std::vector<uint8_t> a, b;
  explicit Pair(size_t bytes, std::mt19937& rng) : a(bytes + 2 * kGuard + 64) {
    for (uint8_t& v : a) v = static_cast<uint8_t>(rng());
    b = a;
  }
  uint8_t* A(int align) { return a.data() + kGuard + align; }
  uint8_t* B(int align) { return b.data() + kGuard + align; }
};

// Reports the first differing byte; true when the areas are equal.
bool Same(const Pair& p, const char* target, const std::string& what, const Case& c) {
  const auto diff = std::mismatch(p.a.begin(), p.a.end(), p.b.begin());
  if (diff.first == p.a.end()) return true;
  ADD_FAILURE() << "case " << c.n << " (" << target << ", " << what << ", w " << c.w << " h " << c.h
                << " align " << c.align << "): byte " << (diff.first - p.a.begin()) - static_cast<long>(kGuard)
                << " plain " << int{*diff.first} << ", packed " << int{*diff.second};
  return false;
}

// A source of h rows with random contents in which the value `key` of `bpp` bytes is common.
std::vector<uint8_t> Source(Case& c, int bpp, int pitch, uint32_t key) {
  std::vector<uint8_t> src(static_cast<size_t>(pitch) * c.h + 64);
  for (uint8_t& v : src) v = static_cast<uint8_t>(c.Next());
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.Next() % 3 == 0) {
        const uint32_t v = key | (bpp == 4 ? (c.Next() & 0xFF000000u) : 0);
        std::memcpy(&src[static_cast<size_t>(y) * pitch + x * bpp], &v, bpp);
      }
  return src;
}

// Fills and the pixel-row copy of the pixel tables.
bool PixelFamilies(const char* target, Case c) {
  const PixelRoutines* packed = PixelRoutinesSimd();
  for (int bpp : {1, 2, 4}) {
    const int align = c.align / bpp * bpp;  // pixels on their natural boundary, as in a page
    Pair fill(static_cast<size_t>(c.w) * bpp, c.rng);
    const uint32_t colour = c.Next();
    PixelRoutinesPlain[bpp - 1].fill(fill.A(align), colour, c.w);
    packed[bpp - 1].fill(fill.B(align), colour, c.w);
    if (!Same(fill, target, "fill bpp " + std::to_string(bpp), c)) return false;

    Pair copy(static_cast<size_t>(c.w) * bpp, c.rng);
    const std::vector<uint8_t> src = Source(c, bpp, c.w * bpp, 0);
    const int src_off = static_cast<int>(c.Next() % 32) / bpp * bpp;
    std::vector<uint8_t> shifted(src.size() + 32);
    std::memcpy(shifted.data() + src_off, src.data(), src.size());
    PixelRoutinesPlain[bpp - 1].copy(copy.A(align), shifted.data() + src_off, c.w);
    packed[bpp - 1].copy(copy.B(align), shifted.data() + src_off, c.w);
    if (!Same(copy, target, "copy bpp " + std::to_string(bpp), c)) return false;
  }
  return true;
}

// PUT copy, transparent and alpha mask over h rows with their own pitches.
bool PutFamilies(const char* target, Case c) {
  const PutRoutineSets& packed = PutRoutinesSimd();
  c.h = 1 + static_cast<int>(c.Next() % 3);
  for (int bpp : {1, 2, 4}) {
    const int align = c.align / bpp * bpp;
    const int src_pitch = c.w * bpp + static_cast<int>(c.Next() % 40) / bpp * bpp;
    const int dst_pitch = c.w * bpp + static_cast<int>(c.Next() % 40) / bpp * bpp;
    const uint32_t key = bpp == 4 ? TRANS_COLOR_32 : bpp == 2 ? TRANS_COLOR_16 : TRANS_COLOR_8;
    const std::vector<uint8_t> src = Source(c, bpp, src_pitch, key);
    const size_t area = static_cast<size_t>(dst_pitch) * c.h;
    struct Walker {
      const char* name;
      PutBlender plain, packed;
    };
    const Walker walkers[] = {{"PutCopy", PutCopyPlain.routine[bpp - 1], packed.copy.routine[bpp - 1]},
                              {"PutTrans", PutTransPlain.routine[bpp - 1], packed.trans.routine[bpp - 1]}};
    for (const Walker& walker : walkers) {
      Pair p(area, c.rng);
      walker.plain(src.data(), p.A(align), c.w, c.h, src_pitch, dst_pitch, -1, 0, 0);
      walker.packed(src.data(), p.B(align), c.w, c.h, src_pitch, dst_pitch, -1, 0, 0);
      if (!Same(p, target, std::string(walker.name) + " bpp " + std::to_string(bpp), c)) return false;
    }
    if (bpp == 4) {  // the mask: 1-byte rows onto this 4-byte target
      const int mask_pitch = c.w + static_cast<int>(c.Next() % 40);
      const std::vector<uint8_t> mask = Source(c, 1, mask_pitch, 0);
      Pair p(area, c.rng);
      PutAlphaMaskPlain(mask.data() + c.align % 4, p.A(align), c.w, c.h, mask_pitch, dst_pitch, -1, 0, 0);
      packed.alpha_mask(mask.data() + c.align % 4, p.B(align), c.w, c.h, mask_pitch, dst_pitch, -1, 0, 0);
      if (!Same(p, target, "PutAlphaMask", c)) return false;
    }
  }
  return true;
}

// Every blitter cell on a hand-made mode: random framebuffer, palette and dirty rows, random
// destination pitch and direction, both sets writing into copies of the same area.
bool BlitterFamilies(const char* target, Case c) {
  c.h = 1 + static_cast<int>(c.Next() % 3);
  ScreenContext* const saved = screen_context;
  uint8_t* const saved_scratch = blitter_scratch;
  std::vector<uint32_t> scratch(512);
  std::vector<uint32_t> palette(256);
  for (uint32_t& v : palette) v = c.Next();
  bool ok = true;
  for (int depth : {8, 16, 32}) {
    const int bpp = depth / 8;
    ScreenContext ctx{};
    ctx.w = c.w;
    ctx.h = c.h;
    ctx.depth = depth;
    ctx.bpp = bpp;
    ctx.pitch = c.w * bpp;
    ctx.scanline_size = 1;
    std::vector<uint8_t> fb(static_cast<size_t>(ctx.pitch) * c.h + 8);
    for (uint8_t& v : fb) v = static_cast<uint8_t>(c.Next());
    std::vector<uint8_t> dirty(c.h);
    for (uint8_t& v : dirty) v = c.Next() % 4 != 0;
    ctx.framebuffer = fb.data() + c.align % 4;
    ctx.dirty_lines = dirty.data();
    ctx.device_palette = palette.data();
    screen_context = &ctx;
    blitter_scratch = reinterpret_cast<uint8_t*>(scratch.data());
    for (int dest_bits : {8, 15, 16, 24, 32}) {
      for (int red_low : {0, 1}) {
        BlitFunction plain = SelectBlitterTier(BlitTier::Plain, dest_bits, red_low);
        BlitFunction packed = SelectBlitterTier(BlitTier::Simd, dest_bits, red_low);
        if (plain == nullptr) continue;
        if (packed == nullptr) {
          ADD_FAILURE() << target << ": no packed blitter for depth " << depth << " to " << dest_bits;
          ok = false;
          break;
        }
        const int row = c.w * (dest_bits == 8 ? 1 : dest_bits <= 16 ? 2 : dest_bits / 8);
        const int extra = static_cast<int>(c.Next() % 40);
        const bool bottom_up = c.Next() % 4 == 0;
        const int pitch = (row + extra) * (bottom_up ? -1 : 1);
        Pair p(static_cast<size_t>(row + extra) * c.h, c.rng);
        const size_t first = bottom_up ? static_cast<size_t>(row + extra) * (c.h - 1) : 0;
        plain(p.A(c.align) + first, pitch);
        packed(p.B(c.align) + first, pitch);
        if (!Same(p, target, "blit depth " + std::to_string(depth) + " to " + std::to_string(dest_bits) +
                                 " red_low " + std::to_string(red_low), c)) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
    }
    if (!ok) break;
  }
  screen_context = saved;
  blitter_scratch = saved_scratch;
  return ok;
}

// The whole-factor enlargement for every pixel size: scale rows of the enlarged source, with
// the destination's own pitch. Every factor up to width 128, where the row's end meets every
// phase of every factor; one factor per width beyond, in turn.
bool EnlargeFamilies(const char* target, Case c) {
  const EnlargeSet* packed = SimdEnlargers();
  const bool every = c.w <= 128;
  for (int bpp = 1; bpp <= 4; ++bpp) {
    const std::vector<uint8_t> src = Source(c, bpp, c.w * bpp, 0);
    const int align = c.align / bpp * bpp;
    for (int scale = 1; scale <= ENLARGE_MAX_SCALE; ++scale) {
      if (!every && scale != 1 + c.w % ENLARGE_MAX_SCALE) continue;
      c.h = scale;
      const int pitch = c.w * scale * bpp + static_cast<int>(c.Next() % 40);
      // Equal areas without a random byte each: the source is random, and the guards and the
      // pitch's gaps must come out unchanged.
      Pair p(0, c.rng);
      p.a.assign(static_cast<size_t>(pitch) * scale + 2 * kGuard + 64, static_cast<uint8_t>(c.Next()));
      p.b = p.a;
      kPlainEnlargers.by_bytes[bpp - 1](p.A(align), pitch, src.data(), c.w, scale);
      packed->by_bytes[bpp - 1](p.B(align), pitch, src.data(), c.w, scale);
      if (!Same(p, target, "enlarge bpp " + std::to_string(bpp) + " scale " + std::to_string(scale), c))
        return false;
    }
  }
  return true;
}

// Restores Highway's own choice of target when the test ends.
struct TargetOverride {
  ~TargetOverride() { hwy::SetSupportedTargetsForTest(0); }
};

TEST(SimdSets, EveryTargetGivesThePlainBytesAtEveryWidth) {
  TargetOverride restore;
  using Family = bool (*)(const char*, Case);
  const Family families[] = {PixelFamilies, PutFamilies, BlitterFamilies, EnlargeFamilies};
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  ASSERT_FALSE(targets.empty());
  std::string names;
  for (int64_t target : targets) names += std::string(" ") + hwy::TargetName(target);
  std::printf("targets:%s\n", names.c_str());  // which sets this run compared, in the log
  for (int64_t target : targets) {
    hwy::SetSupportedTargetsForTest(target);
    const char* name = hwy::TargetName(target);
    int n = 0;
    for (Family family : families) {
      for (int w = 1; w <= kMaxWidth; ++w, ++n) {
        if (!Selected(n)) continue;
        ASSERT_TRUE(family(name, Case(n, w))) << "rerun with KX_SIMD_CASE=" << n;
      }
    }
  }
}

// The table each target exports is its own: the walk above reaches different code.
TEST(SimdSets, TargetsExportTheirOwnTables) {
  TargetOverride restore;
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  std::vector<const BlitterSet*> seen;
  for (int64_t target : targets) {
    hwy::SetSupportedTargetsForTest(target);
    seen.push_back(SimdBlitters());
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), static_cast<long>(targets.size()));
}

// libhwy calibrates its benchmark timer while it loads, milliseconds before main; the
// program's own quick answer must be the definition the dynamic linker binds, or that cost
// comes back unseen (a definition left out of the link, or hidden from the dynamic table).
TEST(SimdSets, LibhwysTimerCalibrationIsAnsweredByTheProgram) {
  void* bound = dlsym(RTLD_DEFAULT, "_ZN3hwy8platform15TimerResolutionEv");
  ASSERT_NE(bound, nullptr);
  Dl_info where{}, program{};
  ASSERT_NE(dladdr(bound, &where), 0);
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&SimdChosen), &program), 0);
  EXPECT_EQ(where.dli_fbase, program.dli_fbase) << "bound in " << (where.dli_fname ? where.dli_fname : "?");
}

}  // namespace
}  // namespace kx::gfx
