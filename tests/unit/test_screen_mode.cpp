// SPDX-License-Identifier: GPL-2.0-or-later
// Mode setup: depth normalisation, error codes, the driver passes, the event ring and the
// dirty-row rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"
#include "support/gfx_fixture.h"
#include "support/test_support.h"

namespace kx::gfx {
namespace {

using test::NullMode;

// 15 rounds up to 16 and 24 to 32; bpp is bytes per pixel, and pitch is bpp × 302. The text size
// 37 × 57 equals 302 / 8 and 460 / 8 truncated.
TEST(ScreenMode, ScreenResNormalisesDepth) {
  struct Case { int depth; int want_depth, want_bpp; uint32_t want_mask; };
  const Case cases[] = {
      {1, 1, 1, 0x1}, {2, 2, 1, 0x3}, {4, 4, 1, 0xF}, {8, 8, 1, 0xFF},
      {15, 16, 2, 0xFFFF}, {16, 16, 2, 0xFFFF}, {24, 32, 4, 0xFFFFFFFF}, {32, 32, 4, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    NullMode mode(302, 460, c.depth);
    ASSERT_EQ(mode.result(), 0) << "depth " << c.depth;
    const ScreenContext& s = mode.screen();
    EXPECT_EQ(s.depth, c.want_depth) << "depth " << c.depth;
    EXPECT_EQ(s.bpp, c.want_bpp) << "depth " << c.depth;
    EXPECT_EQ(s.pitch, c.want_bpp * 302) << "depth " << c.depth;
    EXPECT_EQ(s.color_mask, c.want_mask) << "depth " << c.depth;
    EXPECT_EQ(s.text_w, 37);
    EXPECT_EQ(s.text_h, 57);
    // Modes set by size rather than by number carry mode_num -1.
    EXPECT_EQ(s.mode_num, -1);
    EXPECT_EQ(s.num_pages, 1);
  }
}

// Zero, negative or oversized sizes and depths outside the accepted set return 1, set LastError to
// 1, and leave the current mode in place with the same id.
TEST(ScreenMode, BadRequestsFailAndKeepTheCurrentMode) {
  NullMode mode(320, 200, 32, 2);
  ASSERT_EQ(mode.result(), 0);
  const int32_t id = screen_context->id;
  struct Case { int w, h, depth; };
  const Case bad[] = {{0, 200, 32}, {320, 0, 32}, {-5, 200, 32}, {320, 200, 3},
                      {320, 200, 0}, {320, 200, 33}, {70000, 10, 8}};
  for (const Case& c : bad) {
    EXPECT_EQ(ScreenRes(c.w, c.h, c.depth, 1, -1, 0), 1) << c.w << "x" << c.h << "x" << c.depth;
    EXPECT_EQ(rt::LastError(), 1);
    ASSERT_NE(screen_context, nullptr);
    EXPECT_EQ(screen_context->id, id);
  }
  // Mode numbers missing from the table fail the same way, without replacing the mode.
  for (int m : {3, 4, 5, 6, 22, -1, 1000}) {
    EXPECT_EQ(ScreenMode(m, 0, 0, -1, 0), 1) << "mode " << m;
    EXPECT_EQ(screen_context->id, id);
  }
}

// Unlike a bad request, an out-of-memory result (4) closes the current mode and clears the console
// hooks, leaving no screen.
TEST(ScreenMode, ModeTooLargeForMemoryLeavesNoMode) {
  NullMode mode(320, 200, 8);
  // 65535 x 65535 x 4 bytes is 16 GiB: refused before anything is allocated.
  EXPECT_EQ(ScreenRes(65535, 65535, 32, 1, -1, 0), 4);
  EXPECT_EQ(screen_context, nullptr);
  EXPECT_EQ(rt::Runtime().hooks.view_update, nullptr);  // console hooks cleared
  // 1000 × 1000 × 4 bytes is 4 MB a page, and 100000 pages come to about 400 GB.
  EXPECT_EQ(ScreenRes(1000, 1000, 32, 100000, -1, 0), 4);
  EXPECT_EQ(screen_context, nullptr);
}

// The page count has no limit of its own: as many pages as memory allows, each cleared; a
// count beyond memory is refused as out of memory before anything is built.
TEST(ScreenMode, PagesAreBoundedByMemoryAlone) {
  struct Case { int w, h, depth, pages, result; };
  // 256 × 256 × 65 pages is about 4.3 MB; 128 × 128 × 4 bytes × 20000 pages is about 1.3 GB, which
  // the test expects to be refused with 4.
  const Case cases[] = {{256, 256, 8, 65, 0}, {256, 128, 8, 300, 0}, {1, 1, 8, 100000, 0},
                        {1, 1, 8, INT32_MAX, 4}, {128, 128, 32, 20000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " pages " + std::to_string(c.pages));
    EXPECT_EQ(ScreenRes(c.w, c.h, c.depth, c.pages, -1, 0), c.result);
    EXPECT_EQ(rt::LastError(), c.result);
    if (c.result != 0) {
      EXPECT_EQ(screen_context, nullptr);
      continue;
    }
    ASSERT_NE(screen_context, nullptr);
    const ScreenContext& s = *screen_context;
    EXPECT_EQ(s.num_pages, c.pages);
    // Only the last page is checked, since it is the one built furthest from the first.
    const uint8_t* last = s.page[c.pages - 1];
    const size_t bytes = static_cast<size_t>(s.pitch) * s.h;
    EXPECT_EQ(std::count(last, last + bytes, 0), static_cast<long>(bytes)) << "cleared to the background";
    // Mode 0 closes the screen before the next case.
    ASSERT_EQ(ScreenMode(0, 0, 0, 0, 0), 0);
  }
}

// Numbered modes take size, depth, text grid and scanline size from the table; a requested depth
// overrides the table only from mode 14 up and only when it is a valid depth, so 7 keeps mode 18
// at 8.
TEST(ScreenMode, NumberedModesTakeTheTableAndDepthOverride) {
  struct Case { int mode, depth; int w, h, want_depth, text_w, text_h, scan; };
  const Case cases[] = {
      {1, 0, 320, 200, 2, 40, 25, 1},   {2, 0, 640, 200, 1, 80, 25, 2},
      {9, 0, 640, 350, 4, 80, 25, 1},   {13, 32, 320, 200, 8, 40, 25, 1},  // depth ignored below 14
      {14, 32, 320, 240, 32, 40, 30, 1}, {21, 16, 1280, 1024, 16, 160, 64, 1},
      {18, 7, 640, 480, 8, 80, 30, 1},  // 7 is no depth: the table wins
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ScreenMode(c.mode, c.depth, 0, -1, 0), 0) << "mode " << c.mode;
    const ScreenContext& s = *screen_context;
    EXPECT_EQ(s.mode_num, c.mode);
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
    EXPECT_EQ(s.depth, c.want_depth) << "mode " << c.mode;
    EXPECT_EQ(s.text_w, c.text_w);
    EXPECT_EQ(s.text_h, c.text_h);
    EXPECT_EQ(s.scanline_size, c.scan);
  }
  // Mode 0 closes the screen and leaves screen_context null.
  EXPECT_EQ(ScreenMode(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(screen_context, nullptr);
}

TEST(ScreenMode, PagesAreClearedToTheBackgroundAndTheCursorIsHome) {
  // 0xFF000000 is the cleared 32-bit background value, checked on a sparse grid of every fifth
  // column and seventh row.
  NullMode mode(64, 48, 32, 0);  // page count 0 gives one page
  ASSERT_EQ(mode.result(), 0);
  EXPECT_EQ(mode.screen().num_pages, 1);
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 5) EXPECT_EQ(mode.Pixel32(x, y), 0xFF000000u);
  EXPECT_EQ(mode.screen().cursor_x, 0);
  EXPECT_EQ(mode.screen().cursor_y, 0);
  NullMode paged(64, 48, 32, 3);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(paged.Pixel32(63, 47, p), 0xFF000000u);
  const TextCell& cell = paged.screen().con_pages[0][0];
  // Text cells start as code 32.
  EXPECT_EQ(cell.code, 32u);
}

// Without ZODEV, drivers are tried in list order, each first with the caller's flags (75) and then
// with 0; each failed init is followed by its exit, and C succeeds on its first try.
TEST(ScreenMode, DriverPassesWithoutName) {
  test::EnvGuard env("ZODEV", nullptr);
  test::RecordingDriverList list;
  test::DriverLog& log = test::RecordingDrivers();
  log.succeed[2] = true;
  ASSERT_EQ(ScreenRes(32, 32, 32, 1, 0, 75), 0);
  EXPECT_EQ(screen_context->driver->name, std::string("C"));
  const std::vector<std::string> want = {"A.init(75)", "A.exit", "A.init(0)", "A.exit",
                                         "B.init(75)", "B.exit", "B.init(0)", "B.exit",
                                         "C.init(75)"};
  EXPECT_EQ(log.calls, want);
}

TEST(ScreenMode, EveryPassFailsThenNoMode) {
  test::EnvGuard env("ZODEV", nullptr);
  test::RecordingDriverList list;
  test::DriverLog& log = test::RecordingDrivers();
  // Every driver fails in both passes, so the request returns 1 and leaves no mode.
  EXPECT_EQ(ScreenRes(32, 32, 32, 1, 0x20, 0), 1);
  EXPECT_EQ(screen_context, nullptr);
  EXPECT_EQ(log.calls.size(), 2u * 3 * 4);  // two passes, three drivers, two tries, init + exit
  // 0x20 with the fullscreen bit flipped gives 0x21.
  EXPECT_EQ(log.last_flags, 0x21u);         // the second pass flips fullscreen
  for (size_t i = 0; i < log.calls.size(); i += 2) {
    EXPECT_NE(log.calls[i].find(".init"), std::string::npos);
    EXPECT_EQ(log.calls[i + 1], log.calls[i].substr(0, 1) + ".exit");  // every failed init is followed by exit
  }
}

TEST(ScreenMode, DriverPassesWithName) {
  test::RecordingDriverList list;
  test::DriverLog& log = test::RecordingDrivers();
  {
    // The named driver is matched case-insensitively and, when it succeeds, is the only one tried.
    test::EnvGuard env("ZODEV", "b");  // case-insensitive
    log.succeed[1] = true;
    ASSERT_EQ(ScreenRes(32, 32, 32, 1, 0, 0), 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"B.init(0)"}));
  }
  {
    test::EnvGuard env("ZODEV", "C");
    CloseMode();
    log = {};
    // Only A succeeds, so the named driver C fails first and the fallback over the whole list
    // picks A.
    log.succeed[0] = true;  // the named driver fails: all drivers in list order
    ASSERT_EQ(ScreenRes(32, 32, 32, 1, 0, 0), 0);
    EXPECT_EQ(screen_context->driver->name, std::string("A"));
    EXPECT_EQ(log.calls.front(), "C.init(0)");
  }
  // An empty, unknown or overlong name matches no driver, so the full four-round sequence runs and
  // ends in failure.
  for (const char* value : {"", "no-such-driver", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}) {
    test::EnvGuard env("ZODEV", value);
    CloseMode();
    log = {};
    ASSERT_EQ(ScreenRes(32, 32, 32, 1, 0, 0), 1) << value;
    // (a) named: none; (b) all; (c) named again: none; (d) all with fullscreen flipped.
    EXPECT_EQ(log.calls.size(), 2u * 3 * 4) << value;
  }
  // "null" in any case selects the Null driver without trying any listed driver.
  for (const char* value : {"null", "NULL", "Null"}) {
    test::EnvGuard env("ZODEV", value);
    log = {};
    ASSERT_EQ(ScreenRes(32, 32, 32, 1, 0, 0), 0);
    EXPECT_EQ(screen_context->driver, &DriverNull);
    EXPECT_TRUE(log.calls.empty());
  }
  {
    test::EnvGuard env("ZODEV", "A");
    log = {};
    log.succeed[0] = true;
    // Flags -1 select the Null driver even though ZODEV names A, which would succeed.
    ASSERT_EQ(ScreenRes(32, 32, 32, 1, -1, 0), 0);  // flags -1: "Null" whatever the environment
    EXPECT_EQ(screen_context->driver, &DriverNull);
    EXPECT_TRUE(log.calls.empty());
  }
}

// 200 events go into a ring that keeps only the newest 127, so the first one read is event 200 -
// 127 = 73.
TEST(ScreenMode, EventRingKeepsTheNewest127) {
  NullMode mode(16, 16, 8);
  for (int i = 0; i < 200; ++i) PostEvent({EVENT_MOUSE_WHEEL, i, 0, 0, 0});
  WindowEvent e;
  std::vector<int> seen;
  while (PollEvent(&e)) seen.push_back(e.a);
  ASSERT_EQ(seen.size(), 127u);
  EXPECT_EQ(seen.front(), 73);
  EXPECT_EQ(seen.back(), 199);
}

// Only drawing on the visible page marks rows: the box covers rows 5 to 9 and marks exactly those.
TEST(ScreenMode, DirtyRowsOnlyForTheVisiblePage) {
  NullMode mode(40, 30, 32, 2);
  ScreenContext& s = mode.screen();
  std::memset(s.dirty_lines, 0, 30);
  DrawLine(nullptr, 3, 5, 10, 9, 0x123456, LINE_FILLED_BOX, 0xFFFF, 0);
  for (int y = 0; y < 30; ++y) EXPECT_EQ(s.dirty_lines[y], (y >= 5 && y <= 9) ? 1 : 0) << y;
  std::memset(s.dirty_lines, 0, 30);
  DrawContext* ctx = GetDrawContext();
  // With page 1 as the work page and the view taken from the saved page, the box lands on page 1
  // only, and no rows are marked.
  ctx->work_page = 1;  // draw on the hidden page
  ctx->flags |= DRAW_VIEW_FROM_SAVED;
  SelectTarget(ctx, nullptr);
  DrawLine(nullptr, 20, 15, 30, 20, 0x654321, LINE_FILLED_BOX, 0xFFFF, 0);
  for (int y = 0; y < 30; ++y) EXPECT_EQ(s.dirty_lines[y], 0) << y;
  EXPECT_EQ(mode.Pixel32(20, 15, 1), 0x654321u);
  EXPECT_EQ(mode.Pixel32(20, 15, 0), 0xFF000000u);
}

}  // namespace
}  // namespace kx::gfx

namespace kx::gfx {
namespace {

// The title is cut to 127 characters, and SetWindowTitle releases the temporary string it gets, so
// the pool's free count returns to its earlier value.
TEST(ScreenMode, WindowTitleKeepsAt127CharactersAndReleasesItsString) {
  const std::string long_title(200, 'x');
  const int free_before = rt::TempPoolFreeCount();
  SetWindowTitle(rt::TempString(long_title.data(), static_cast<int32_t>(long_title.size())));
  EXPECT_EQ(std::string(WindowTitle()), std::string(127, 'x'));
  EXPECT_EQ(rt::TempPoolFreeCount(), free_before);
  SetWindowTitle(rt::TempStringZ("weihnachten"));
  EXPECT_STREQ(WindowTitle(), "weihnachten");
}

}  // namespace
}  // namespace kx::gfx
