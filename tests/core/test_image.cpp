// SPDX-License-Identifier: GPL-2.0-or-later
// PUT and GET of image buffers: clipping, the drawing modes, both header forms, bad input,
// and both routine sets (test_simd_sets.cpp compares them byte for byte).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/image.h"
#include "gfx/pixels.h"
#include "gfx/put_blenders.h"
#include "gfx/screen.h"
#include "gfx/simd.h"
#include "runtime/runtime.h"
#include "support/gfx_fixture.h"

namespace kx::gfx {
namespace {

using test::NullMode;

uint32_t Pattern(int x, int y) { return 0xFF000000u | ((x * 7919u + y * 104729u) & 0xFFFFFFu); }

// Paints every screen pixel with Pattern and clears the dirty flags.
void PaintPattern(NullMode& mode) {
  ScreenContext& s = mode.screen();
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const uint32_t v = Pattern(x, y);
      std::memcpy(s.page[0] + y * s.pitch + x * 4, &v, 4);
    }
  std::memset(s.dirty_lines, 0, static_cast<size_t>(s.h));
}

// A 4-byte short-header image whose pixel (x, y) is pixel(x, y).
template <typename F>
std::vector<uint32_t> ShortImage32(int w, int h, F pixel) {
  std::vector<uint32_t> image(1 + static_cast<size_t>(w) * h);
  image[0] = 4u | static_cast<uint32_t>(w) << 3 | static_cast<uint32_t>(h) << 16;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image[1 + y * w + x] = pixel(x, y);
  return image;
}

uint32_t SourcePixel(int x, int y) { return 0x00100000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x); }

int32_t PutCopyAt(const void* target, float x, float y, const void* image, int32_t coord_type = 0,
                  int32_t sx1 = PUT_WHOLE_IMAGE, int32_t sy1 = 0, int32_t sx2 = 0, int32_t sy2 = 0) {
  return PutImage(target, x, y, image, sx1, sy1, sx2, sy2, coord_type, PUT_MODE_PSET, PutCopy, -1, 0, 0);
}

// Expects every screen pixel to be the source pixel inside the drawn rectangle (screen
// columns x0.., rows y0.., showing source from (sx, sy)) and the pattern elsewhere.
void ExpectDrawn(const NullMode& mode, int x0, int y0, int w, int h, int sx, int sy) {
  const ScreenContext& s = mode.screen();
  int wrong = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      const uint32_t want = inside ? SourcePixel(x - x0 + sx, y - y0 + sy) : Pattern(x, y);
      if (mode.Pixel32(x, y) != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << mode.Pixel32(x, y) << " not " << want;
    }
}

TEST(PutImage, ClipsAtTheLowerLeftCornerAndMarksTheDrawnRows) {
  NullMode mode(302, 460, 24);
  PaintPattern(mode);
  const auto image = ShortImage32(39, 43, SourcePixel);
  EXPECT_EQ(PutCopyAt(nullptr, -5, 450, image.data()), 0);
  ExpectDrawn(mode, 0, 450, 34, 10, 5, 0);  // source columns 5..38, rows 0..9
  for (int y = 0; y < 460; ++y) EXPECT_EQ(mode.screen().dirty_lines[y], y >= 450 ? 1 : 0) << y;
}

TEST(PutImage, CoordinateTypesAndSubRectangles) {
  struct Case {
    const char* name;
    int coord_type;
    int sx1, sy1, sx2, sy2;
    int x0, y0, w, h, sx, sy;  // expected rectangle on screen and its source corner
  };
  // Every case first puts at (10, 20), which makes that the last point.
  const Case cases[] = {
      {"whole, other corners ignored", 0, PUT_WHOLE_IMAGE, 7, -3, 99, 30, 40, 39, 43, 0, 0},
      {"absolute corners", 0, 2, 3, 6, 8, 30, 40, 5, 6, 2, 3},
      {"corners reversed", 0, 6, 8, 2, 3, 30, 40, 5, 6, 2, 3},
      {"corners clamped to the image", 0, -9, 40, 100, 50, 30, 40, 39, 3, 0, 40},
      {"second corner relative", 1, 2, 3, 4, 5, 30, 40, 5, 6, 2, 3},
      {"position relative", 2, PUT_WHOLE_IMAGE, 0, 0, 0, 40, 60, 39, 43, 0, 0},
      {"both relative", 3, 2, 3, 4, 5, 40, 60, 5, 6, 2, 3},
  };
  NullMode mode(302, 460, 24);
  const auto image = ShortImage32(39, 43, SourcePixel);
  const auto blank = ShortImage32(1, 1, [](int, int) { return 0u; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(PutCopyAt(nullptr, 10, 20, blank.data()), 0);
    PaintPattern(mode);
    EXPECT_EQ(PutCopyAt(nullptr, 30, 40, image.data(), c.coord_type, c.sx1, c.sy1, c.sx2, c.sy2), 0);
    ExpectDrawn(mode, c.x0, c.y0, c.w, c.h, c.sx, c.sy);
  }
}

TEST(PutImage, TransparentModeSkipsTheKeyWhateverItsTopByte) {
  struct Case {
    int depth;
    std::vector<uint32_t> source;  // one row
    std::vector<uint32_t> expected;  // over a target of 0x5A bytes everywhere
  };
  const uint32_t t32 = 0x5A5A5A5Au, t16 = 0x5A5Au, t8 = 0x5Au;
  const Case cases[] = {
      {32, {0x00FF00FFu, 0xFFFF00FFu, 0x80FF00FFu, 0xAB123456u, 0x00FF00FEu, 0xFF000000u},
       {t32, t32, t32, 0x00123456u, 0x00FF00FEu, 0x00000000u}},
      {16, {0xF81Fu, 0x1234u, 0xF81Eu, 0x0000u}, {t16, 0x1234u, 0xF81Eu, 0x0000u}},
      {8, {0x00u, 0x01u, 0xFFu, 0x00u}, {t8, 0x01u, 0xFFu, t8}},
  };
  for (bool simd : {false, true}) {
    rt::CpuAllowSimd(simd);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(simd ? "SIMD, " : "plain, ") + std::to_string(c.depth) + " bits");
      NullMode mode(16, 4, c.depth);  // a fresh mode chooses its tables afresh
      ScreenContext& s = mode.screen();
      const int bpp = s.bpp, n = static_cast<int>(c.source.size());
      std::vector<uint8_t> image(4 + static_cast<size_t>(n) * bpp);
      const uint32_t header = static_cast<uint32_t>(bpp) | static_cast<uint32_t>(n) << 3 | 1u << 16;
      std::memcpy(image.data(), &header, 4);
      for (int i = 0; i < n; ++i) std::memcpy(&image[4 + i * bpp], &c.source[i], bpp);
      std::memset(s.page[0], 0x5A, static_cast<size_t>(s.pitch) * s.h);
      EXPECT_EQ(PutImage(nullptr, 1, 1, image.data(), PUT_WHOLE_IMAGE, 0, 0, 0, 0, PUT_MODE_TRANS, PutTrans, -1, 0, 0), 0);
      for (int i = 0; i < n; ++i) {
        uint32_t got = 0;
        std::memcpy(&got, s.page[0] + s.pitch + (1 + i) * bpp, bpp);
        EXPECT_EQ(got, c.expected[i]) << "pixel " << i;
      }
      const DrawContext* ctx = GetDrawContext();
      EXPECT_EQ(ctx->trans_routines, simd && SimdChosen() ? &PutTransSimd() : &PutTransPlain);
    }
  }
  rt::CpuAllowSimd(true);
}

// Mode 6 takes a 1-byte source on a 4-byte target as alpha bytes; any other mode refuses it.
TEST(PutImage, AlphaMaskModeSetsTopBytesOnly) {
  NullMode mode(20, 10, 32);
  PaintPattern(mode);
  uint8_t image[32 + 2 * 8] = {};
  const uint32_t header[5] = {IMAGE_LONG_HEADER_TYPE, 1, 3, 2, 8};
  std::memcpy(image, header, sizeof header);
  const uint8_t alpha[2][3] = {{0x00, 0x7F, 0xFF}, {0x12, 0x34, 0x56}};
  for (int y = 0; y < 2; ++y) std::memcpy(image + 32 + y * 8, alpha[y], 3);
  EXPECT_EQ(PutImage(nullptr, 4, 5, image, PUT_WHOLE_IMAGE, 0, 0, 0, 0, PUT_MODE_PSET, PutCopy, -1, 0, 0), 1);
  EXPECT_EQ(mode.Pixel32(4, 5), Pattern(4, 5));
  EXPECT_EQ(PutImage(nullptr, 4, 5, image, PUT_WHOLE_IMAGE, 0, 0, 0, 0, PUT_MODE_ALPHA_MASK, PutCopy, -1, 0, 0), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
      const uint32_t want =
          inside ? (Pattern(x, y) & 0xFFFFFFu) | uint32_t{alpha[y - 5][x - 4]} << 24 : Pattern(x, y);
      EXPECT_EQ(mode.Pixel32(x, y), want) << x << "," << y;
    }
}

// The alpha-mask walker writes four bytes per pixel: on any other pair of sizes mode 6 (or
// that walker handed in for another mode) fails and touches nothing, even on the last row,
// where four bytes per pixel would run past the framebuffer.
TEST(PutImage, AlphaMaskOnOtherSizesFailsWithinBounds) {
  struct Case { int depth, image_bpp, mode; PutBlender blender; };
  const Case cases[] = {
      {8, 1, PUT_MODE_ALPHA_MASK, PutAlphaMask}, {8, 1, PUT_MODE_ALPHA_MASK, PutCopy},
      {16, 2, PUT_MODE_ALPHA_MASK, PutAlphaMask}, {32, 4, PUT_MODE_ALPHA_MASK, PutAlphaMask},
      {8, 1, PUT_MODE_PSET, PutAlphaMask},       {32, 4, PUT_MODE_PSET, PutAlphaMask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " mode " + std::to_string(c.mode));
    NullMode mode(16, 16, c.depth);
    ScreenContext& s = mode.screen();
    const size_t bytes = static_cast<size_t>(s.pitch) * 16;
    std::vector<uint8_t> before(s.page[0], s.page[0] + bytes);
    std::vector<uint8_t> image(4 + 8 * 4, 0xA5);
    const uint32_t header = static_cast<uint32_t>(c.image_bpp) | 8u << 3 | 1u << 16;
    std::memcpy(image.data(), &header, 4);
    EXPECT_EQ(PutImage(nullptr, 8, 15, image.data(), PUT_WHOLE_IMAGE, 0, 0, 0, 0, c.mode, c.blender, -1, 0, 0), 1);
    EXPECT_EQ(std::memcmp(s.page[0], before.data(), bytes), 0);
  }
}

// A view squeezed to nothing at the bottom or right edge draws nothing and reads no row
// beyond the screen's (AddressSanitizer watches the row table).
TEST(PutImage, EmptyViewAtTheEdgeDrawsNothing) {
  NullMode mode(16, 16, 32);
  const auto image = ShortImage32(8, 10, SourcePixel);
  struct Case { int x1, y1, x2, y2; float px, py; };
  const Case cases[] = {{0, 16, 15, 20, 0, 10}, {16, 0, 20, 15, 10, 0}, {16, 16, 20, 20, 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1));
    SetView(c.x1, c.y1, c.x2, c.y2, 0, 0, 1 | 0x40000000);
    PaintPattern(mode);
    EXPECT_EQ(PutCopyAt(nullptr, c.px, c.py, image.data()), 0);
    ExpectDrawn(mode, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(std::count(mode.screen().dirty_lines, mode.screen().dirty_lines + 16, 1), 0);
  }
}

// An image target's header is read afresh at every drawing call: after GET has written a
// smaller image into the same buffer, drawing stays within the new header's rows.
TEST(ImageTarget, RewrittenHeaderIsFollowed) {
  NullMode mode(64, 64, 32);
  std::vector<uint8_t> buffer(32 + 20 * 80, 0xEE);
  const uint32_t large[5] = {IMAGE_LONG_HEADER_TYPE, 4, 20, 20, 80};
  std::memcpy(buffer.data(), large, sizeof large);
  DrawLine(buffer.data(), 0, 0, 19, 19, 0x123456, LINE_PLAIN, 0xFFFF, 0);
  std::fill(buffer.begin() + 32, buffer.end(), 0xEE);
  ASSERT_EQ(GetImage(buffer.data(), 0, 0, 3, 3, buffer.data(), 0, nullptr), 0);  // 4 x 4, pitch 16
  std::fill(buffer.begin() + 32 + 4 * 16, buffer.end(), 0xEE);
  DrawLine(buffer.data(), 0, 0, 19, 19, 0x123456, LINE_FILLED_BOX, 0xFFFF, 0);
  EXPECT_EQ(std::count(buffer.begin() + 32 + 4 * 16, buffer.end(), 0xEE), static_cast<long>(buffer.size() - 32 - 4 * 16))
      << "rows of the old header written";
}

// A header that no drawing can use (pixels of another size than the screen's, a negative
// pitch, 3 bytes per pixel, rows that overlap or that start off the pixel grid) is an empty target: nothing is drawn, PUT and GET refuse it.
TEST(ImageTarget, UnusableHeaderDrawsNothing) {
  NullMode mode(64, 64, 32);
  struct Case { const char* name; std::vector<uint32_t> header; };
  const Case cases[] = {
      {"short header of 1-byte pixels", {1u | 8u << 3 | 2u << 16}},
      {"short header of 2-byte pixels", {2u | 8u << 3 | 2u << 16}},
      {"negative pitch", {IMAGE_LONG_HEADER_TYPE, 4, 4, 4, 0xFFFFFFF0u, 0, 0, 0}},
      {"3 bytes per pixel", {IMAGE_LONG_HEADER_TYPE, 3, 4, 4, 12, 0, 0, 0}},
      {"rows that overlap", {IMAGE_LONG_HEADER_TYPE, 4, 4, 0x7FFFFFFF, 0, 0, 0, 0}},
      {"rows off the pixel grid", {IMAGE_LONG_HEADER_TYPE, 4, 2, 2, 18, 0, 0, 0}},
  };
  const auto source = ShortImage32(2, 2, SourcePixel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer(256, 0xEE);
    const size_t header = c.header.size() * 4;
    std::memcpy(buffer.data() + 128, c.header.data(), header);
    uint8_t* target = buffer.data() + 128;
    DrawLine(target, 0, 0, 7, 3, 0x123456, LINE_FILLED_BOX, 0xFFFF, 0);
    DrawLine(target, 0, 0, 7, 3, 0x123456, LINE_PLAIN, 0xFFFF, 0);
    EXPECT_EQ(PutCopyAt(target, 0, 0, source.data()), 1);
    uint8_t out[256];
    EXPECT_EQ(GetImage(target, 0, 0, 0, 0, out, 0, nullptr), 1);
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 128, 0xEE), 128);
    EXPECT_EQ(std::count(buffer.begin() + 128 + static_cast<long>(header), buffer.end(), 0xEE),
              static_cast<long>(128 - header));
  }
}

TEST(PutImage, BadInputGivesTheDefinedResultAndDrawsNothing) {
  const auto image = ShortImage32(39, 43, SourcePixel);
  const uint32_t zeros[8] = {};
  const uint32_t two_bytes[3] = {2u | 2u << 3 | 1u << 16, 0x12345678u, 0};
  const uint32_t long_negative[9] = {IMAGE_LONG_HEADER_TYPE, 4, 0x80000000u, 1, 16};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float x, y;
    const void* source;
    int coord_type;
    int result;
  };
  const Case cases[] = {
      {"null source", 5, 5, nullptr, 0, 1},
      {"coord_type 4", 5, 5, image.data(), 4, 1},
      {"coord_type -1", 5, 5, image.data(), -1, 1},
      {"bytes per pixel differ", 5, 5, two_bytes, 0, 1},
      {"negative long-header width", 5, 5, long_negative, 0, 1},
      {"all-zero buffer", 5, 5, zeros, 0, 0},
      {"x not a number", nan, 5, image.data(), 0, 1},
      {"y infinite", 5, inf, image.data(), 0, 0},
      {"far left", -1e9f, 5, image.data(), 0, 0},
      {"far below", 5, 3e9f, image.data(), 0, 0},
      {"just right of the view", 302, 0, image.data(), 0, 0},
      {"just above the view", 0, -43, image.data(), 0, 0},
  };
  NullMode mode(302, 460, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintPattern(mode);
    EXPECT_EQ(PutCopyAt(nullptr, c.x, c.y, c.source, c.coord_type), c.result);
    EXPECT_EQ(rt::LastError(), c.result);
    ExpectDrawn(mode, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(std::count(mode.screen().dirty_lines, mode.screen().dirty_lines + 460, 1), 0);
  }
}

TEST(PutImage, WithoutModeFails) {
  const auto image = ShortImage32(2, 2, SourcePixel);
  uint32_t out[64];
  EXPECT_EQ(PutCopyAt(nullptr, 0, 0, image.data()), 1);
  EXPECT_EQ(GetImage(nullptr, 0, 0, 1, 1, out, 0, nullptr), 1);
}

// An image target with guard bytes around it: no position or sub-rectangle writes outside
// the target, and a view on the screen keeps PUT inside it.
TEST(PutImage, NeverWritesOutsideTheTargetOrTheView) {
  NullMode mode(302, 460, 24);
  const auto image = ShortImage32(39, 43, SourcePixel);
  constexpr int kGuard = 64;
  std::vector<uint8_t> buffer(kGuard + 32 + 10 * 40 + kGuard, 0xEE);
  uint8_t* target = buffer.data() + kGuard;
  const uint32_t header[5] = {IMAGE_LONG_HEADER_TYPE, 4, 10, 10, 40};
  std::memcpy(target, header, sizeof header);
  const float positions[][2] = {{-38, -42}, {9, 9}, {-1e9f, 3}, {3, 1e9f}, {-2.1e9f, -2.1e9f},
                                {2.1e9f, 2.1e9f}, {-20, 4}, {5, -40}, {0, 0}};
  for (const auto& p : positions) {
    EXPECT_EQ(PutCopyAt(target, p[0], p[1], image.data()), 0);
    EXPECT_EQ(PutCopyAt(target, p[0], p[1], image.data(), 0, INT32_MIN + 1, INT32_MAX, INT32_MAX, INT32_MIN), 0);
    EXPECT_EQ(PutCopyAt(target, p[0], p[1], image.data(), 1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX), 0);
  }
  for (int i = 0; i < kGuard; ++i) {
    ASSERT_EQ(buffer[i], 0xEE) << i;
    ASSERT_EQ(buffer[buffer.size() - 1 - i], 0xEE) << i;
  }
  EXPECT_EQ(std::memcmp(target, header, sizeof header), 0);

  SetView(10, 10, 19, 19, 0, 0, 1 | 0x40000000);  // screen coordinates, no border
  PaintPattern(mode);
  EXPECT_EQ(PutCopyAt(nullptr, 5, 7, image.data()), 0);
  ExpectDrawn(mode, 10, 10, 10, 10, 5, 3);
}

TEST(GetImage, LongHeaderOfTheSavedArea) {
  NullMode mode(302, 460, 24);
  PaintPattern(mode);
  const int32_t saved_mode = rt::Runtime().language_mode;
  rt::Runtime().language_mode = 0;
  std::vector<uint32_t> out(1781 + 4, 0xCCCCCCCCu);
  ArrayDescriptor exact{out.data(), out.data(), 6912, 4, 1, {{1728, 0, 1727}}};
  EXPECT_EQ(GetImage(nullptr, 100, 200, 139, 242, out.data(), 0, &exact), 0);
  const uint32_t want_header[5] = {7, 4, 40, 43, 160};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], want_header[i]) << i;
  for (int i = 5; i < 8; ++i) EXPECT_EQ(out[i], 0xCCCCCCCCu) << "reserved word " << i;
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(out[8 + y * 40 + x], Pattern(100 + x, 200 + y)) << x << "," << y;
  EXPECT_EQ(out[1728], 0xCCCCCCCCu);  // 6912 bytes and no more
  EXPECT_EQ(std::count(mode.screen().dirty_lines, mode.screen().dirty_lines + 460, 1), 0);

  // One byte short: error, and not even the header is written.
  std::vector<uint32_t> small(1728, 0xCCCCCCCCu);
  ArrayDescriptor short_by_one{small.data(), small.data(), 6911, 4, 1, {{1728, 0, 1727}}};
  EXPECT_EQ(GetImage(nullptr, 100, 200, 139, 242, small.data(), 0, &short_by_one), 1);
  EXPECT_EQ(std::count(small.begin(), small.end(), 0xCCCCCCCCu), 1728);
  // A destination before the described array is not inside it either.
  ArrayDescriptor later{small.data() + 1, small.data() + 1, 6908, 4, 1, {{1727, 0, 1726}}};
  EXPECT_EQ(GetImage(nullptr, 100, 200, 139, 242, small.data(), 0, &later), 1);

  // PUT of the saved area elsewhere reproduces it.
  EXPECT_EQ(PutCopyAt(nullptr, 0, 0, out.data()), 0);
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(mode.Pixel32(x, y), Pattern(100 + x, 200 + y)) << x << "," << y;
  rt::Runtime().language_mode = saved_mode;
}

TEST(GetImage, ShortHeaderOutsideLanguageModeZero) {
  NullMode mode(302, 460, 24);
  PaintPattern(mode);
  const int32_t saved_mode = rt::Runtime().language_mode;
  rt::Runtime().language_mode = 1;
  std::vector<uint32_t> out(1 + 40 * 43 + 1, 0xCCCCCCCCu);
  EXPECT_EQ(GetImage(nullptr, 262, 417, 301, 459, out.data(), 0, nullptr), 0);
  EXPECT_EQ(out[0], 4u | 40u << 3 | 43u << 16);
  for (int y = 0; y < 43; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(out[1 + y * 40 + x], Pattern(262 + x, 417 + y)) << x << "," << y;
  EXPECT_EQ(out.back(), 0xCCCCCCCCu);
  rt::Runtime().language_mode = saved_mode;
}

TEST(GetImage, RectangleOutsideTheViewFailsAndWritesNothing) {
  NullMode mode(302, 460, 24);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float rects[][4] = {
      {263, 0, 302, 42},      // one pixel past the right edge
      {0, 417, 39, 460},      // one past the bottom
      {-1, 0, 38, 42},        // one left of the view
      {0, -1, 39, 41},        // one above
      {nan, 0, 39, 42},
      {-3e9f, -3e9f, 3e9f, 3e9f},
  };
  std::vector<uint32_t> out(2000, 0xCCCCCCCCu);
  for (const auto& r : rects) {
    EXPECT_EQ(GetImage(nullptr, r[0], r[1], r[2], r[3], out.data(), 0, nullptr), 1) << r[0] << "," << r[1];
    EXPECT_EQ(rt::LastError(), 1);
  }
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xCCCCCCCCu), 2000);
  EXPECT_EQ(GetImage(nullptr, 262, 0, 301, 42, out.data(), 0, nullptr), 0);  // the last column fits
}

TEST(PutImage, RoutineTablesAreCachedUntilTheModeChanges) {
  const auto image = ShortImage32(4, 4, SourcePixel);
  {
    NullMode mode(32, 32, 32);
    const PutRoutineTable* packed = SimdChosen() ? &PutCopySimd() : &PutCopyPlain;
    EXPECT_EQ(PutCopyAt(nullptr, 0, 0, image.data()), 0);
    EXPECT_EQ(GetDrawContext()->pset_routines, packed);
    rt::CpuAllowSimd(false);  // a cached choice stays for this mode
    EXPECT_EQ(PutCopyAt(nullptr, 0, 0, image.data()), 0);
    EXPECT_EQ(GetDrawContext()->pset_routines, packed);
  }
  NullMode mode(32, 32, 32);
  EXPECT_EQ(GetDrawContext()->pset_routines, nullptr);
  EXPECT_EQ(PutCopyAt(nullptr, 0, 0, image.data()), 0);
  EXPECT_EQ(GetDrawContext()->pset_routines, &PutCopyPlain);
  rt::CpuAllowSimd(true);
}


}  // namespace
}  // namespace kx::gfx
