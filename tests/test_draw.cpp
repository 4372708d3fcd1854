// SPDX-License-Identifier: GPL-2.0-or-later
// Lines, boxes, clipping, style phase, coordinate rounding and colour conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "gfx/draw.h"
#include "gfx/pixels.h"
#include "gfx/screen.h"
#include "support/gfx_fixture.h"
#include "support/test_support.h"

namespace kx::gfx {
namespace {

using test::NullMode;
using Points = std::set<std::pair<int, int>>;

constexpr uint32_t kBg = 0xFF000000u;
constexpr uint32_t kInk = 0x00ABCDEFu;

Points InkedPixels(const NullMode& mode) {
  Points p;
  const ScreenContext& s = mode.screen();
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (mode.Pixel32(x, y) == kInk) p.insert({x, y});
  return p;
}

void Clear(NullMode& mode) {
  ScreenContext& s = mode.screen();
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) std::memcpy(s.page[0] + y * s.pitch + x * 4, &kBg, 4);
}

TEST(Draw, RoundingIsHalfAwayFromZero) {
  NullMode mode(20, 20, 32);
  DrawContext* ctx = GetDrawContext();
  struct Case { float in; int out; };
  const Case cases[] = {{0.5f, 1}, {-0.5f, -1}, {1.49f, 1}, {1.5f, 2}, {-1.5f, -2},
                        {0.49999997f, 0}, {2.0f, 2}, {-0.49f, 0}};
  for (const Case& c : cases) {
    int x = 99, y = 99;
    ASSERT_TRUE(MapPoint(ctx, c.in, 0.0f, &x, &y));
    EXPECT_EQ(x, c.out) << c.in;
  }
}

TEST(Draw, OnePixelBoxSetsOnePixelAndMarksItsRow) {
  NullMode mode(302, 460, 24);
  ScreenContext& s = mode.screen();
  std::memset(s.dirty_lines, 0, 460);
  DrawLine(nullptr, 1, 1, 1, 1, kInk, LINE_FILLED_BOX, 0xFFFF, 0);
  EXPECT_EQ(InkedPixels(mode), (Points{{1, 1}}));
  EXPECT_EQ(s.dirty_lines[1], 1);
  EXPECT_EQ(s.dirty_lines[0] + s.dirty_lines[2], 0);
}

// A driver that counts lock calls: a box outside the view must take no lock.
int lock_count = 0;
void CountLock() { ++lock_count; }
void NoUnlock() {}

TEST(Draw, OutsideTheViewTakesNoLock) {
  NullMode mode(302, 460, 24);
  DisplayDriver counting = DriverNull;
  counting.lock = CountLock;
  counting.unlock = NoUnlock;
  mode.screen().driver = &counting;
  lock_count = 0;
  DrawLine(nullptr, 302, 5, 302, 5, kInk, LINE_FILLED_BOX, 0xFFFF, 0);
  DrawLine(nullptr, 5, 460, 5, 460, kInk, LINE_FILLED_BOX, 0xFFFF, 0);
  DrawLine(nullptr, -10, -10, -1, 500, kInk, LINE_PLAIN, 0xFFFF, 0);
  EXPECT_EQ(lock_count, 0);
  DrawLine(nullptr, 301, 459, 301, 459, kInk, LINE_FILLED_BOX, 0xFFFF, 0);
  EXPECT_EQ(lock_count, 1);
  mode.screen().driver = &DriverNull;
}

// Pixel j of a straight line, counted from its first point, is drawn when style bit
// 15 - (j mod 16) is set, whichever way the routine walks the line.
Points StyledReference(int x1, int y1, int x2, int y2, uint32_t style) {
  Points p;
  const int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
  const int sx = (x2 > x1) - (x2 < x1), sy = (y2 > y1) - (y2 < y1);
  for (int j = 0; j <= n; ++j)
    if (style & (0x8000u >> (j & 15))) p.insert({x1 + j * sx, y1 + j * sy});
  return p;
}

TEST(Draw, StyledLinesStartTheirPatternAtTheFirstPoint) {
  NullMode mode(64, 64, 32);
  struct Case { int x1, y1, x2, y2; uint32_t style; };
  const Case cases[] = {
      {2, 5, 10, 5, 0xF0F0}, {10, 5, 2, 5, 0xF0F0}, {3, 2, 3, 40, 0xC3A5}, {3, 40, 3, 2, 0xC3A5},
      {60, 7, 1, 7, 0x8001}, {9, 63, 9, 0, 0x7E7E}, {0, 0, 40, 40, 0x1234}, {40, 40, 0, 0, 0x1234},
  };
  for (const Case& c : cases) {
    Clear(mode);
    DrawLine(nullptr, c.x1, c.y1, c.x2, c.y2, kInk, LINE_PLAIN, c.style, 0);
    EXPECT_EQ(InkedPixels(mode), StyledReference(c.x1, c.y1, c.x2, c.y2, c.style))
        << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
  // The walk from the right keeps the pixels of a line drawn in that direction:
  // 1111 0000 1 from x = 10 leftwards.
  Clear(mode);
  DrawLine(nullptr, 10, 5, 2, 5, kInk, LINE_PLAIN, 0xF0F0, 0);
  EXPECT_EQ(InkedPixels(mode), (Points{{10, 5}, {9, 5}, {8, 5}, {7, 5}, {2, 5}}));
}

TEST(Draw, ClippedLineStaysOnItsPath) {
  NullMode mode(50, 40, 32);
  // The unclipped line drawn on a large screen gives the reference pixels.
  Points clipped;
  DrawLine(nullptr, -30, -10, 80, 60, kInk, LINE_PLAIN, 0xFFFF, 0);
  clipped = InkedPixels(mode);
  ASSERT_FALSE(clipped.empty());
  for (const auto& [x, y] : clipped) {
    // Every drawn pixel is within one pixel of the ideal line through the two ends.
    const double ideal = -10 + (x + 30) * 70.0 / 110.0;
    EXPECT_LE(std::abs(y - ideal), 1.01) << x << "," << y;
  }
  EXPECT_TRUE(clipped.count({0, clipped.begin()->second}) || clipped.begin()->first == 0);
}

TEST(Draw, BoxOutlineKeepsTheStylePhaseWhenClipped) {
  // The same box drawn whole and with its top-left corner outside the view must agree on
  // every pixel that both can show.
  NullMode mode(60, 60, 32);
  const uint32_t style = 0xE4C3;
  DrawLine(nullptr, 10, 12, 40, 33, kInk, LINE_BOX, style, 0);
  Points whole = InkedPixels(mode);
  Clear(mode);
  DrawContext* ctx = GetDrawContext();
  ctx->view_x = 15;
  ctx->view_y = 16;
  ctx->view_w = 45;
  ctx->view_h = 44;
  ctx->flags |= DRAW_ABSOLUTE;  // view-relative offsets off: same pixels as before
  DrawLine(nullptr, 10, 12, 40, 33, kInk, LINE_BOX, style, 0);
  Points cut = InkedPixels(mode);
  Points expected;
  for (const auto& p : whole)
    if (p.first >= 15 && p.second >= 16) expected.insert(p);
  EXPECT_EQ(cut, expected);
  ctx->flags &= ~DRAW_ABSOLUTE;
}

TEST(Draw, ReversedBoxCornersDrawTheSameBox) {
  NullMode mode(40, 40, 32);
  DrawLine(nullptr, 30, 25, 5, 8, kInk, LINE_FILLED_BOX, 0xFFFF, 0);
  const Points p = InkedPixels(mode);
  EXPECT_EQ(p.size(), 26u * 18u);
  EXPECT_TRUE(p.count({5, 8}) && p.count({30, 25}));
}

TEST(Draw, NonFiniteAndFarCoordinatesDrawNothingUnsafe) {
  NullMode mode(32, 32, 32);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float far = 3e38f;
  for (int type : {LINE_PLAIN, LINE_FILLED_BOX, LINE_BOX}) {
    DrawLine(nullptr, nan, 1, 5, 5, kInk, type, 0xFFFF, 0);
    DrawLine(nullptr, 1, 1, nan, nan, kInk, type, 0xFFFF, 0);
    DrawLine(nullptr, inf, inf, far, far, kInk, type, 0xFFFF, 0);
    DrawLine(nullptr, -inf, -far, -far, -inf, kInk, type, 0xFFFF, 0);
  }
  EXPECT_TRUE(InkedPixels(mode).empty());
  // A line from inside to infinitely far away is clipped, not dropped.
  DrawLine(nullptr, 4, 4, inf, 4, kInk, LINE_PLAIN, 0xFFFF, 0);
  EXPECT_EQ(InkedPixels(mode).size(), 28u);
  Clear(mode);
  DrawLine(nullptr, 4, 4, -far, far, kInk, LINE_BOX, 0xFFFF, 0);
  EXPECT_FALSE(InkedPixels(mode).empty());
}

TEST(Draw, FixColorByDepth) {
  EXPECT_EQ(FixColor(2, 0xFF00FF), 0xF81Fu);
  EXPECT_EQ(FixColor(2, 0xFFFFFF), 0xFFFFu);
  EXPECT_EQ(FixColor(1, 0x1234), 0x34u);
  EXPECT_EQ(FixColor(4, 0x80FF00FF), 0x80FF00FFu);
}

TEST(Draw, AlphaOnlyWhenAskedAndNotOpaque) {
  ASSERT_EQ(ScreenRes(8, 8, 32, 1, -1, 0), 0);  // flags -1: no alpha primitives
  DrawLine(nullptr, 1, 1, 1, 1, 0x80FFFFFF, LINE_FILLED_BOX, 0xFFFF, 0);
  uint32_t v;
  std::memcpy(&v, screen_context->framebuffer + 8 * 4 + 4, 4);
  EXPECT_EQ(v, 0x80FFFFFFu);  // written plainly
  {
    test::EnvGuard env("ZODEV", "null");
    ASSERT_EQ(ScreenRes(8, 8, 32, 1, 0x40, 0), 0);
  }
  DrawLine(nullptr, 1, 1, 1, 1, 0xFF123456, LINE_FILLED_BOX, 0xFFFF, 0);
  std::memcpy(&v, screen_context->framebuffer + 8 * 4 + 4, 4);
  EXPECT_EQ(v, 0xFF123456u);  // opaque: plain
  DrawLine(nullptr, 2, 1, 2, 1, 0x80FFFFFF, LINE_FILLED_BOX, 0xFFFF, 0);
  std::memcpy(&v, screen_context->framebuffer + 8 * 4 + 8, 4);
  EXPECT_EQ(v, BlendPixel(0x80FFFFFF, 0xFF000000));
  EXPECT_EQ(v, 0x807F7F7Fu);
  CloseMode();
}

}  // namespace
}  // namespace kx::gfx
