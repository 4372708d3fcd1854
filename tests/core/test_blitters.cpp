// SPDX-License-Identifier: GPL-2.0-or-later
// Blitters: the converted values of every cell in both sets, the dirty-row walk and the
// selection rules (test_simd_sets.cpp compares the sets byte for byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/drivers/blitters.h"
#include "gfx/screen.h"
#include "gfx/simd.h"
#include "runtime/runtime.h"

namespace kx::gfx {
namespace {

constexpr uint8_t kSentinel = 0xA5;

int SourceBytes(int depth) { return depth <= 8 ? 1 : depth <= 16 ? 2 : 4; }
int DestBytes(int dest_bits) { return dest_bits == 8 ? 1 : dest_bits <= 16 ? 2 : dest_bits / 8; }

// A hand-made active mode: framebuffer, dirty flags, device palette and the blitters' scratch
// buffer, restored to what was there before when the test ends.
class TestScreen {
 public:
  TestScreen(int w, int h, int depth, int scanline_size = 1, int extra_pitch = 0)
      : saved_(screen_context), saved_scratch_(blitter_scratch) {
    ctx_.w = w;
    ctx_.h = h;
    ctx_.depth = depth;
    ctx_.bpp = SourceBytes(depth);
    ctx_.pitch = w * ctx_.bpp + extra_pitch;
    ctx_.scanline_size = scanline_size;
    fb_.assign(static_cast<size_t>(ctx_.pitch) * h + 64, 0);
    dirty_.assign(static_cast<size_t>(h) * scanline_size, 1);
    palette_.assign(256, 0);
    scratch_.assign(512, 0);
    ctx_.framebuffer = fb_.data();
    ctx_.dirty_lines = dirty_.data();
    ctx_.device_palette = palette_.data();
    screen_context = &ctx_;
    blitter_scratch = reinterpret_cast<uint8_t*>(scratch_.data());
  }
  ~TestScreen() {
    screen_context = saved_;
    blitter_scratch = saved_scratch_;
  }
  TestScreen(const TestScreen&) = delete;
  TestScreen& operator=(const TestScreen&) = delete;

  ScreenContext& ctx() { return ctx_; }
  std::vector<uint8_t>& fb() { return fb_; }
  std::vector<uint8_t>& dirty() { return dirty_; }
  std::vector<uint32_t>& palette() { return palette_; }
  // Moves the framebuffer start by offset bytes (source alignment).
  void ShiftFramebuffer(int offset) { ctx_.framebuffer = fb_.data() + offset; }
  void Set(int x, int y, uint32_t v) {
    std::memcpy(ctx_.framebuffer + static_cast<size_t>(y) * ctx_.pitch + x * ctx_.bpp, &v, ctx_.bpp);
  }

 private:
  ScreenContext ctx_{};
  ScreenContext* saved_;
  uint8_t* saved_scratch_;
  std::vector<uint8_t> fb_, dirty_;
  std::vector<uint32_t> palette_, scratch_;
};

std::vector<BlitTier> AvailableTiers() { return {BlitTier::Plain, BlitTier::Simd}; }

const char* TierName(BlitTier t) { return t == BlitTier::Plain ? "plain" : "packed"; }

uint32_t ReadPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  std::memcpy(&v, p, bytes);
  return v;
}

// One colour through every cell: red 0xFF, green 0x80, blue 0x40 as a 32-bit framebuffer pixel
// (top byte set, which must not matter) and as a palette entry; a 5-6-5 pixel with red 22,
// green 45, blue 7. Every set converts a row of 21 equal pixels (body steps and tails).
TEST(Blitters, EveryCellGivesTheDestinationFormat) {
  struct Case {
    int depth;
    int dest_bits;
    int red_low;
    uint32_t expected;  // the destination pixel, low dest-size bytes first in memory
  };
  const Case kCases[] = {
      {32, 15, 0, 0x7E08}, {32, 15, 1, 0x221F}, {32, 16, 0, 0xFC08}, {32, 16, 1, 0x441F},
      {32, 24, 0, 0xFF8040}, {32, 24, 1, 0x4080FF},
      {32, 32, 0, 0xFFFF8040},  // the row copy passes the top byte through
      {32, 32, 1, 0xFF4080FF},
      {8, 8, 0, 0x05}, {8, 8, 1, 0x05}, {4, 15, 0, 0x7E08}, {8, 15, 1, 0x221F},
      {8, 16, 0, 0xFC08}, {8, 16, 1, 0x441F}, {8, 24, 0, 0xFF8040}, {2, 24, 1, 0x4080FF},
      {8, 32, 0, 0x00FF8040}, {1, 32, 1, 0x004080FF},  // palette sources leave the top byte 0
      {16, 15, 0, 0x5AC7}, {16, 15, 1, 0x1ED6}, {16, 16, 0, 0xB5A7}, {16, 16, 1, 0x3DB6},
      {16, 24, 0, 0xB0B438}, {16, 24, 1, 0x38B4B0}, {16, 32, 0, 0x00B0B438}, {15, 32, 1, 0x0038B4B0},
  };
  const int w = 21;
  for (BlitTier tier : AvailableTiers()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << TierName(tier) << " depth " << c.depth << " to "
                                      << c.dest_bits << " red_low " << c.red_low);
      TestScreen screen(w, 2, c.depth);
      screen.palette()[5] = 0xFF4080FF;
      const uint32_t source = c.depth <= 8 ? 5 : c.depth <= 16 ? 0xB5A7 : 0xFFFF8040;
      for (int x = 0; x < w; ++x) screen.Set(x, 1, source);
      screen.dirty()[0] = 0;
      BlitFunction blit = SelectBlitterTier(tier, c.dest_bits, c.red_low);
      ASSERT_NE(blit, nullptr);
      const int bytes = DestBytes(c.dest_bits);
      std::vector<uint8_t> dest(2 * 100, kSentinel);
      blit(dest.data(), 100);
      for (int x = 0; x < w; ++x) ASSERT_EQ(ReadPixel(&dest[100 + x * bytes], bytes), c.expected) << "pixel " << x;
      for (int i = 100 + w * bytes; i < 200; ++i) ASSERT_EQ(dest[i], kSentinel) << "byte " << i;
      for (int i = 0; i < 100; ++i) ASSERT_EQ(dest[i], kSentinel) << "clean row byte " << i;
    }
  }
}

TEST(Blitters, WhiteWidensWithLowBitsClear) {
  for (int red_low : {0, 1}) {
    TestScreen screen(3, 1, 16);
    for (int x = 0; x < 3; ++x) screen.Set(x, 0, 0xFFFF);
    std::vector<uint8_t> d32(12), d24(9);
    SelectBlitter(32, red_low)(d32.data(), 12);
    SelectBlitter(24, red_low)(d24.data(), 9);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(ReadPixel(&d32[4 * x], 4), 0x00F8FCF8u);
      EXPECT_EQ(ReadPixel(&d24[3 * x], 3), 0xF8FCF8u);
    }
  }
}

TEST(Blitters, SelectionRebuildsTheWideningTables) {
  TestScreen screen(4, 1, 16);
  const WideningTables* t = ActiveWideningTables();
  ASSERT_NE(SelectBlitter(32, 1), nullptr);
  EXPECT_EQ(t->lo[0x1F], 0x00F80000u);
  EXPECT_EQ(t->hi[0xF8], 0x000000F8u);
  ASSERT_NE(SelectBlitter(16, 0), nullptr);
  EXPECT_EQ(t->lo[0x1F], 0x000000F8u);
  EXPECT_EQ(t->hi[0xF8], 0x00F80000u);
  // A pixel widened through the tables: green 0x3F alone.
  EXPECT_EQ(t->lo[0x07E0 & 0xFF] | t->hi[0x07E0 >> 8], 0x0000FC00u);
}

// Widths 1..5 with a destination pitch wider than the row: each row ends at its last pixel.
TEST(Blitters, OddWidthsStopAtTheRowEnd) {
  for (int dest_bits : {15, 16, 24, 32}) {
    for (int w = 1; w <= 5; ++w) {
      SCOPED_TRACE(testing::Message() << "dest " << dest_bits << " w " << w);
      TestScreen screen(w, 2, 32);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) screen.Set(x, y, 0x00FF8040);
      const int bytes = DestBytes(dest_bits);
      const int dest_pitch = 32;
      std::vector<uint8_t> dest(2 * dest_pitch, kSentinel);
      SelectBlitter(dest_bits, 0)(dest.data(), dest_pitch);
      for (int y = 0; y < 2; ++y) {
        const uint8_t* row = &dest[y * dest_pitch];
        EXPECT_EQ(ReadPixel(row + (w - 1) * bytes, bytes),
                  dest_bits == 15 ? 0x7E08u : dest_bits == 16 ? 0xFC08u : 0xFF8040u);
        for (int i = w * bytes; i < dest_pitch; ++i) ASSERT_EQ(row[i], kSentinel) << "byte " << i;
      }
    }
  }
}

// scanline_size 2: framebuffer row 3 shows as destination rows 6 and 7, and the others stay.
TEST(Blitters, DoubledScanlinesWriteBothDestinationRows) {
  for (int dest_bits : {16, 32}) {  // a converter and the row copy
    TestScreen screen(5, 5, 32, 2);
    std::fill(screen.dirty().begin(), screen.dirty().end(), 0);
    screen.dirty()[3] = 1;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) screen.Set(x, y, 0x00101010u * (y + 1));
    const int dest_pitch = 24;
    std::vector<uint8_t> dest(10 * dest_pitch, kSentinel);
    BlitFunction blit = SelectBlitter(dest_bits, 0);
    ASSERT_NE(blit, nullptr);
    blit(dest.data(), dest_pitch);
    const int bytes = DestBytes(dest_bits);
    const uint32_t expected = dest_bits == 32 ? 0x00404040u : 0x4208u;
    for (int d = 0; d < 10; ++d) {
      const uint8_t* row = &dest[d * dest_pitch];
      for (int x = 0; x < 5; ++x) {
        if (d == 6 || d == 7)
          EXPECT_EQ(ReadPixel(row + x * bytes, bytes), expected) << "row " << d;
        else
          EXPECT_EQ(row[x * bytes], kSentinel) << "row " << d;
      }
    }
  }
}


TEST(Blitters, Rgb565To24WritesEighteenBytesForSixPixels) {
  const uint16_t kPixels[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xB5A7};
  const uint8_t kBlueGreenRed[18] = {0x00, 0x00, 0xF8, 0x00, 0xFC, 0x00, 0xF8, 0x00, 0x00,
                                     0xF8, 0xFC, 0xF8, 0x00, 0x00, 0x00, 0x38, 0xB4, 0xB0};
  for (BlitTier tier : AvailableTiers()) {
    for (int red_low : {0, 1}) {
      SCOPED_TRACE(testing::Message() << TierName(tier) << " red_low " << red_low);
      TestScreen screen(6, 1, 16);
      for (int x = 0; x < 6; ++x) screen.Set(x, 0, kPixels[x]);
      std::vector<uint8_t> dest(20, kSentinel);
      SelectBlitterTier(tier, 24, red_low)(dest.data(), 20);
      for (int x = 0; x < 6; ++x)
        for (int i = 0; i < 3; ++i)
          EXPECT_EQ(dest[3 * x + i], kBlueGreenRed[3 * x + (red_low ? 2 - i : i)]) << "pixel " << x;
      EXPECT_EQ(dest[18], kSentinel);
      EXPECT_EQ(dest[19], kSentinel);
    }
  }
}

// Only dirty rows are converted, clean ones are left as they are, and the flags stay set for
// the driver to clear.
TEST(Blitters, OnlyDirtyRowsAreWrittenAndFlagsStay) {
  const uint8_t kDirty[6] = {0, 1, 1, 0, 0, 1};
  for (BlitTier tier : AvailableTiers()) {
    SCOPED_TRACE(TierName(tier));
    TestScreen screen(8, 6, 32);
    std::memcpy(screen.dirty().data(), kDirty, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) screen.Set(x, y, 0x00FF8040);
    std::vector<uint8_t> dest(6 * 16, kSentinel);
    SelectBlitterTier(tier, 16, 0)(dest.data(), 16);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(ReadPixel(&dest[y * 16 + 2 * x], 2), kDirty[y] ? 0xFC08u : 0xA5A5u) << "row " << y;
    EXPECT_EQ(std::memcmp(screen.dirty().data(), kDirty, 6), 0);

    // With every flag clear, no cell writes anything.
    std::fill(screen.dirty().begin(), screen.dirty().end(), 0);
    for (int depth : {8, 16, 32}) {
      screen.ctx().depth = depth;
      for (int dest_bits : {8, 15, 16, 24, 32}) {
        for (int red_low : {0, 1}) {
          BlitFunction blit = SelectBlitterTier(tier, dest_bits, red_low);
          if (blit == nullptr) continue;
          std::vector<uint8_t> untouched(6 * 32, kSentinel);
          blit(untouched.data(), 32);
          EXPECT_EQ(std::count(untouched.begin(), untouched.end(), kSentinel), 6 * 32)
              << "depth " << depth << " dest " << dest_bits << " red_low " << red_low;
        }
      }
    }
  }
}

TEST(Blitters, SelectionFollowsDepthDestinationAndProcessor) {
  EXPECT_EQ(SelectBlitter(32, 0), nullptr);  // no active mode
  {
    TestScreen screen(300, 2, 16);
    EXPECT_EQ(SelectBlitter(8, 0), nullptr);
    EXPECT_EQ(SelectBlitter(16, 0), &BlitRowCopy);
    screen.ctx().depth = 32;
    EXPECT_EQ(SelectBlitter(8, 1), nullptr);
    EXPECT_EQ(SelectBlitter(32, 0), &BlitRowCopy);
    EXPECT_EQ(SelectBlitter(24, 0), &BlitRgb32ToRgb24);
    screen.ctx().depth = 4;
    EXPECT_EQ(SelectBlitter(24, 1), &BlitPaletteToBgr24);
    EXPECT_EQ(SelectBlitter(8, 0), &BlitRowCopy);
    for (int bad_depth : {-1, 0, 3, 12, 33, 64}) {
      screen.ctx().depth = bad_depth;
      for (int dest_bits : {8, 15, 16, 24, 32}) EXPECT_EQ(SelectBlitter(dest_bits, 0), nullptr) << bad_depth;
    }
    screen.ctx().depth = 32;
    for (int bad_bits : {0, 1, 12, 31, 64}) EXPECT_EQ(SelectBlitter(bad_bits, 0), nullptr) << bad_bits;
    EXPECT_EQ(SelectBlitter(16, 2), nullptr);
    EXPECT_EQ(SelectBlitter(16, -1), nullptr);
  }
  {
    // The packed set needs the processor flag and one scanline per row, at every width.
    struct Case {
      uint32_t flags;
      int w;
      int scanline_size;
      bool simd;
    };
    const Case kCases[] = {
        {SCREEN_HAS_SIMD, 300, 1, true}, {SCREEN_HAS_SIMD | SCREEN_LOCKED, 4, 1, true},
        {0, 300, 1, false},              {SCREEN_HAS_SIMD, 302, 1, true},
        {SCREEN_HAS_SIMD, 1, 1, true},   {SCREEN_HAS_SIMD, 300, 2, false},
    };
    for (const Case& c : kCases) {
      TestScreen screen(c.w, 2, 32, c.scanline_size);
      screen.ctx().flags = c.flags;
      const bool simd = c.simd && SimdChosen();
      EXPECT_EQ(SelectBlitter(16, 0), BlitterForCell(simd ? BlitTier::Simd : BlitTier::Plain, BLIT_SOURCE_32, 16, 0))
          << "w " << c.w << " scanline_size " << c.scanline_size;
      EXPECT_EQ(SelectBlitter(32, 0), &BlitRowCopy);  // one row copy for every set
    }
    // CpuAllowSimd(false) takes the plain set whatever the mode says.
    TestScreen screen(302, 2, 32);
    screen.ctx().flags = SCREEN_HAS_SIMD;
    rt::CpuAllowSimd(false);
    EXPECT_EQ(SelectBlitter(16, 0), &BlitRgb32ToRgb565);
    rt::CpuAllowSimd(true);
  }
}

// No scratch buffer means no widening tables: no converter rather than a write through null.
TEST(Blitters, NoScratchBufferGivesNoConverter) {
  TestScreen screen(4, 1, 16);
  blitter_scratch = nullptr;
  EXPECT_EQ(SelectBlitter(32, 0), nullptr);
}

}  // namespace
}  // namespace kx::gfx
