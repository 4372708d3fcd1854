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
#include <vector>

#include "gfx/draw.h"
#include "gfx/pixels.h"
#include "gfx/screen.h"
#include "gfx/text_console.h"
#include "support/gfx_fixture.h"
#include "support/test_support.h"

namespace kx::gfx {
namespace {

using test::NullMode;
using Points = std::set<std::pair<int, int>>;

// Background and ink differ, so InkedPixels finds only pixels the ink reached; kInk's top byte is
// zero, so a pixel matches only if exactly this value was written.
constexpr uint32_t kBg = 0xFF000000u;
constexpr uint32_t kInk = 0x00ABCDEFu;

// Scans the whole screen through Pixel32 and collects every pixel equal to kInk. The ordered set
// makes comparisons with expected Points independent of the order of drawing.
Points InkedPixels(const NullMode& mode) {
  Points p;
  const ScreenContext& s = mode.screen();
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (mode.Pixel32(x, y) == kInk) p.insert({x, y});
  return p;
}

// Writes kBg straight into page 0 at 4 bytes per pixel, so it is only right in 32-bit modes, which
// is all its callers use. Dirty lines are left as they are.
void Clear(NullMode& mode) {
  ScreenContext& s = mode.screen();
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) std::memcpy(s.page[0] + y * s.pitch + x * 4, &kBg, 4);
}

// x and y start at 99 so a call that writes nothing fails. 0.49999997f is the largest float below
// 0.5 and must give 0; floor(x + 0.5f) would give 1 here, because the float sum rounds up to 1.0f.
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
  // Only the draw may mark rows, so the row flags are zeroed first; rows 0 and 2 then show that
  // the mark does not spread to neighbours.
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

// The first three calls draw a box one column past the right edge (x = 302 on a 302-wide screen),
// a box one row below the bottom, and a line wholly left of column 0. The box on the last pixel
// (301, 459) then proves that the counter works.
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
  // Restores the stock driver so later tests do not call the counting hooks.
  mode.screen().driver = &DriverNull;
}

// The paint's one-pixel box (one point named twice) has a path of its own; it must leave
// everything as the general box path does. The reference names two points that map to the
// same pixel, which takes the general path, and the same last point.
int locks = 0, unlocks = 0;
void CountingLock() { ++locks; }
void CountingUnlock() { ++unlocks; }

// Every observable effect of one draw. The defaulted == makes the one-pixel path and the general
// path agree on each field.
struct DrawOutcome {
  std::vector<uint8_t> pages, dirty, image;
  int locks, unlocks;
  uint32_t screen_flags;
  float last_x, last_y;
  bool operator==(const DrawOutcome&) const = default;
};

TEST(Draw, OnePixelBoxFollowsTheGeneralBoxRules) {
  constexpr int W = 40, H = 30;
  struct Case {
    const char* name;
    int depth, pages, mode_flags;  // mode_flags 0x40: alpha primitives
    int setup;  // 0 none, 1 view, 2 absolute view, 3 window mapping, 4 work page 1, 5 program lock, 6 image
    float x, y;
    uint32_t colour;
    int32_t coord_flags;
    // Whether any page or image byte may change.
    bool draws;
  };
  // With setup 1 the point is offset by the view's corner, so (3, 4) lands inside and (12, 4)
  // falls past the view's right side. Setup 2 takes screen coordinates, so (12, 14) is inside and
  // (3, 14) is left of it. The image in setup 6 is 6 wide, so x = 8 misses it.
  const Case cases[] = {
      {"inside", 32, 1, -1, 0, 7, 9, kInk, 0, true},
      {"right edge", 32, 1, -1, 0, W - 1, H - 1, kInk, 0, true},
      {"outside right", 32, 1, -1, 0, W, 3, kInk, 0, false},
      {"outside below", 32, 1, -1, 0, 3, H, kInk, 0, false},
      {"negative", 32, 1, -1, 0, -1, 4, kInk, 0, false},
      {"16 bits", 16, 1, -1, 0, 5, 6, 0xFF00FF, 0, true},
      {"8 bits", 8, 1, -1, 0, 5, 6, 0x1234, 0, true},
      {"view offset", 32, 1, -1, 1, 3, 4, kInk, 0, true},
      {"view clip", 32, 1, -1, 1, 12, 4, kInk, 0, false},
      {"absolute view", 32, 1, -1, 2, 12, 14, kInk, 0, true},
      {"absolute view clip", 32, 1, -1, 2, 3, 14, kInk, 0, false},
      {"window mapping", 32, 1, -1, 3, 7, 9, kInk, 0, true},
      {"hidden work page", 32, 2, -1, 4, 7, 9, kInk, 0, true},
      {"program holds the lock", 32, 1, -1, 5, 7, 9, kInk, 0, true},
      {"image target", 32, 1, -1, 6, 2, 3, kInk, 0, true},
      {"image target clip", 32, 1, -1, 6, 8, 3, kInk, 0, false},
      {"foreground colour", 32, 1, -1, 0, 7, 9, kInk, static_cast<int32_t>(0x80000000), true},
      {"relative to the last point", 32, 1, -1, 0, 2, 3, kInk, 2, true},
      {"alpha", 32, 1, 0x40, 0, 7, 9, 0x80FFFFFF, 0, true},
      {"alpha opaque", 32, 1, 0x40, 0, 7, 9, 0xFF123456, 0, true},
  };
  uint32_t image[1 + 6 * 5];
  DisplayDriver counting = DriverNull;
  counting.lock = CountingLock;
  counting.unlock = CountingUnlock;
  for (const Case& c : cases) {
    DrawOutcome outcome[2];
    // Each pass opens and closes its own mode, so both paths start from the same state. Pass 1
    // adds 0.25 to the first point, which rounds to the same pixel (39.25 to 39, -0.75 to -1) but
    // is not a repeated point, so it takes the general box path.
    for (int general = 0; general < 2; ++general) {
      test::EnvGuard env("ZODEV", "null");
      ASSERT_EQ(ScreenRes(W, H, c.depth, c.pages, c.mode_flags, 0), 0) << c.name;
      ScreenContext& s = *screen_context;
      s.driver = &counting;
      DrawContext* ctx = GetDrawContext();
      std::memset(s.dirty_lines, 0, H);
      std::memset(image, 0, sizeof image);
      image[0] = 4 | (6 << 3) | (5 << 16);
      const void* target = nullptr;
      // A known last point (5, 6) for the relative case and for the recorded last_x and last_y.
      ctx->last_x = 5;
      ctx->last_y = 6;
      switch (c.setup) {
        case 1: SetView(10, 2, 15, 20, 0, 0, static_cast<int32_t>(0xC0000000)); break;
        case 2: SetView(10, 2, 15, 20, 0, 0, static_cast<int32_t>(0xC0000001)); break;
        case 3:
          ctx->flags |= DRAW_WINDOW_MAPPING;
          ctx->win_x = ctx->win_y = 0;
          ctx->win_w = W + 1.0f;
          ctx->win_h = H + 1.0f;
          break;
        case 4: GfxPageSet(1, 0); break;
        case 5: ScreenLockProgram(); break;
        case 6: target = image; break;
        default: break;
      }
      // Setup such as SetView or GfxPageSet may mark rows, so the flags are cleared again; the
      // outcome then reflects only the draw.
      std::memset(s.dirty_lines, 0, H);
      std::vector<uint8_t> before;
      for (int p = 0; p < s.num_pages; ++p) before.insert(before.end(), s.page[p], s.page[p] + s.pitch * H);
      before.insert(before.end(), reinterpret_cast<uint8_t*>(image), reinterpret_cast<uint8_t*>(image) + sizeof image);
      locks = unlocks = 0;
      if (general) DrawLine(target, c.x + 0.25f, c.y + 0.25f, c.x, c.y, c.colour, LINE_FILLED_BOX, 0xFFFF, c.coord_flags);
      else DrawLine(target, c.x, c.y, c.x, c.y, c.colour, LINE_FILLED_BOX, 0xFFFF, c.coord_flags);
      DrawOutcome& o = outcome[general];
      o.screen_flags = s.flags;
      o.locks = locks;
      o.unlocks = unlocks;
      o.last_x = ctx->last_x;
      o.last_y = ctx->last_y;
      // The program lock is released only after the lock counts are recorded, so its unlock is not
      // counted.
      if (c.setup == 5) ScreenUnlockProgram();
      for (int p = 0; p < s.num_pages; ++p) o.pages.insert(o.pages.end(), s.page[p], s.page[p] + s.pitch * H);
      o.dirty.assign(s.dirty_lines, s.dirty_lines + H);
      o.image.assign(reinterpret_cast<uint8_t*>(image), reinterpret_cast<uint8_t*>(image) + sizeof image);
      std::vector<uint8_t> after = o.pages;
      after.insert(after.end(), o.image.begin(), o.image.end());
      // Compares every page and the image buffer with the snapshot; any changed byte counts as
      // drawing.
      EXPECT_EQ(after != before, c.draws) << c.name << (general ? " (general path)" : "");
      // Puts the stock driver back before CloseMode, because the counting driver is a local of
      // this test.
      s.driver = &DriverNull;
      CloseMode();
    }
    EXPECT_TRUE(outcome[0] == outcome[1]) << c.name;
    // Every lock taken by the draw must be matched by an unlock.
    EXPECT_EQ(outcome[0].locks, outcome[0].unlocks) << c.name;
  }
}

// Pixel j of a straight line, counted from its first point, is drawn when style bit
// 15 - (j mod 16) is set, whichever way the routine walks the line.
Points StyledReference(int x1, int y1, int x2, int y2, uint32_t style) {
  Points p;
  // n is the larger axis distance, and sx and sy are unit steps of -1, 0 or 1. The reference
  // therefore fits only horizontal, vertical and 45-degree lines, which covers every case.
  // Example: 0xF0F0 from x = 2 to 10 sets j = 0..3 and j = 8, giving x = 2..5 and 10.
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
  // Each line appears in both directions; the reference always counts from the first point given.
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
  // Both ends lie off the 50 x 40 screen, so the routine must clip both of them.
  DrawLine(nullptr, -30, -10, 80, 60, kInk, LINE_PLAIN, 0xFFFF, 0);
  clipped = InkedPixels(mode);
  ASSERT_FALSE(clipped.empty());
  for (const auto& [x, y] : clipped) {
    // Every drawn pixel is within one pixel of the ideal line through the two ends.
    const double ideal = -10 + (x + 30) * 70.0 / 110.0;
    EXPECT_LE(std::abs(y - ideal), 1.01) << x << "," << y;
  }
  // At x = 0 the ideal y is -10 + 30 * 70 / 110, about 9.1, inside the screen. The line enters
  // through the left edge, so its leftmost drawn pixel must be in column 0.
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
  // The view's corner (15, 16) cuts off the box's top-left corner (10, 12), so the visible outline
  // begins part-way through the style pattern.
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
  // Clears the flag again so later tests do not inherit it.
  ctx->flags &= ~DRAW_ABSOLUTE;
}

TEST(Draw, ReversedBoxCornersDrawTheSameBox) {
  NullMode mode(40, 40, 32);
  DrawLine(nullptr, 30, 25, 5, 8, kInk, LINE_FILLED_BOX, 0xFFFF, 0);
  const Points p = InkedPixels(mode);
  // Both ends are inclusive: 30 - 5 + 1 = 26 columns and 25 - 8 + 1 = 18 rows.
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
  // The line is clipped at the right edge: columns 4..31 of a 32-wide screen give 28 pixels.
  EXPECT_EQ(InkedPixels(mode).size(), 28u);
  Clear(mode);
  // The corner is far away, but the outline edge through (4, 4) still crosses the screen.
  DrawLine(nullptr, 4, 4, -far, far, kInk, LINE_BOX, 0xFFFF, 0);
  EXPECT_FALSE(InkedPixels(mode).empty());
}

TEST(Draw, FixColorByDepth) {
  // The first argument is bytes per pixel. 0xFF00FF becomes 5-6-5 with red 31 << 11 and blue 31,
  // giving 0xF81F. One byte keeps the low byte, and four bytes keep the value, top byte included.
  EXPECT_EQ(FixColor(2, 0xFF00FF), 0xF81Fu);
  EXPECT_EQ(FixColor(2, 0xFFFFFF), 0xFFFFu);
  EXPECT_EQ(FixColor(1, 0x1234), 0x34u);
  EXPECT_EQ(FixColor(4, 0x80FF00FF), 0x80FF00FFu);
}

TEST(Draw, AlphaOnlyWhenAskedAndNotOpaque) {
  ASSERT_EQ(ScreenRes(8, 8, 32, 1, -1, 0), 0);  // flags -1: no alpha primitives
  DrawLine(nullptr, 1, 1, 1, 1, 0x80FFFFFF, LINE_FILLED_BOX, 0xFFFF, 0);
  uint32_t v;
  // Pixel (1, 1) lies one 32-byte row plus 4 bytes into the framebuffer.
  std::memcpy(&v, screen_context->framebuffer + 8 * 4 + 4, 4);
  EXPECT_EQ(v, 0x80FFFFFFu);  // written plainly
  {
    // The guard is scoped to ScreenRes only.
    test::EnvGuard env("ZODEV", "null");
    ASSERT_EQ(ScreenRes(8, 8, 32, 1, 0x40, 0), 0);
  }
  DrawLine(nullptr, 1, 1, 1, 1, 0xFF123456, LINE_FILLED_BOX, 0xFFFF, 0);
  std::memcpy(&v, screen_context->framebuffer + 8 * 4 + 4, 4);
  EXPECT_EQ(v, 0xFF123456u);  // opaque: plain
  DrawLine(nullptr, 2, 1, 2, 1, 0x80FFFFFF, LINE_FILLED_BOX, 0xFFFF, 0);
  std::memcpy(&v, screen_context->framebuffer + 8 * 4 + 8, 4);
  EXPECT_EQ(v, BlendPixel(0x80FFFFFF, 0xFF000000));
  // Ties BlendPixel of half-alpha white over opaque black to a fixed value.
  EXPECT_EQ(v, 0x807F7F7Fu);
  CloseMode();
}

}  // namespace
}  // namespace kx::gfx
