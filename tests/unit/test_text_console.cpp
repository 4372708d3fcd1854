// SPDX-License-Identifier: GPL-2.0-or-later
// The text console of a graphics mode: glyph pixels, the deferred line feed, control bytes,
// the cursor underline, the text grid, cells, pages and the clear-screen modes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "gfx/draw.h"
#include "gfx/font_store.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/text_console.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "support/gfx_fixture.h"

namespace kx::gfx {
namespace {

using test::NullMode;

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kGreen = 0x00FF00;
// The default colours of a 32-bit mode, and so the colour of an untouched pixel.
constexpr uint32_t kDefaultFg = 0xFFFFFFFF, kBlank = 0xFF000000;

void Print(std::string_view text) { GfxPrintBuffer(text.data(), static_cast<int32_t>(text.size()), 0); }

// The characters of one text row from column 1, as the cells hold them.
std::string RowText(int row, int n) {
  std::string out;
  for (int c = 1; c <= n; ++c) out += static_cast<char>(GfxReadCell(c, row, 0));
  return out;
}

// Compares the pixels of a run of cells at (x0, y0) with the font's rendering of text.
::testing::AssertionResult TextPixelsAre(const NullMode& m, int x0, int y0, std::string_view text,
                                         uint32_t fg, uint32_t bg, const FontDescriptor& font = Font8x8) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = font.data + static_cast<uint8_t>(text[i]) * font.height;
    for (int r = 0; r < font.height; ++r)
      for (int c = 0; c < 8; ++c) {
        const int x = x0 + static_cast<int>(i) * 8 + c, y = y0 + r;
        const uint32_t want = (glyph[r] >> c) & 1 ? fg : bg;
        if (m.Pixel32(x, y) != want)
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is 0x" << std::hex
                                               << m.Pixel32(x, y) << ", want 0x" << want;
      }
  }
  return ::testing::AssertionSuccess();
}

class NumberedMode {
 public:
  explicit NumberedMode(int mode) { result_ = ScreenMode(mode, 0, 0, -1, 0); }
  ~NumberedMode() { CloseMode(); }
  int result() const { return result_; }

 private:
  int result_;
};

TEST(TextConsole, PromptLinesLandOnTheirPixels) {
  NullMode m(302, 460, 32);
  ASSERT_EQ(m.result(), 0);
  ScreenContext& s = m.screen();
  // Through the runtime's statements, as the program prints its prompt.
  rt::SetColor(kRed, kWhite, 0);
  std::memset(s.dirty_lines, 0, static_cast<size_t>(s.h));

  EXPECT_EQ(rt::Locate(12, 3, -1, 0, 0), 3 | (12 << 8));
  rt::PrintZString(0, "Bitte", rt::PRINT_NEWLINE);
  EXPECT_TRUE(TextPixelsAre(m, 16, 88, "Bitte", kRed, kWhite));
  // Nothing around the five cells was touched; only their pixel rows are dirty.
  for (int y = 87; y <= 96; ++y) {
    EXPECT_EQ(m.Pixel32(15, y), kBlank) << y;
    EXPECT_EQ(m.Pixel32(56, y), kBlank) << y;
  }
  for (int x = 16; x <= 55; ++x) {
    EXPECT_EQ(m.Pixel32(x, 87), kBlank) << x;
    EXPECT_EQ(m.Pixel32(x, 96), kBlank) << x;
  }
  for (int y = 0; y < s.h; ++y) EXPECT_EQ(s.dirty_lines[y], y >= 88 && y <= 95 ? 1 : 0) << y;
  EXPECT_EQ(s.cursor_x, 0);
  EXPECT_EQ(s.cursor_y, 12);

  struct Line { int row, col; std::string_view text; int x, y; };
  const Line lines[] = {{13, 3, "  Warten ...", 16, 96}, {15, 2, "Ton einschalten", 8, 112}};
  for (const Line& l : lines) {
    rt::Locate(l.row, l.col, -1, 0, 0);
    rt::PrintZString(0, std::string(l.text).c_str(), 0);
    EXPECT_TRUE(TextPixelsAre(m, l.x, l.y, l.text, kRed, kWhite)) << l.text;
    EXPECT_EQ(RowText(l.row, l.col - 1 + static_cast<int>(l.text.size())).substr(l.col - 1), l.text);
  }
  // Exactly the colours given, no alpha bits added; both colours occur.
  EXPECT_EQ(m.Pixel32(16, 88), kRed) << "top-left pixel of B";
  EXPECT_EQ(m.Pixel32(23, 88), kWhite);
}

TEST(TextConsole, GlyphsAtEveryPixelSize) {
  struct Case { int depth; uint32_t fg, bg; uint32_t want_fg, want_bg; };
  const Case cases[] = {
      {4, 0x1E, 0x3, 0x1E, 0x3}, {8, 0x1234, 0x56, 0x34, 0x56},
      {16, kRed, 0x0000FF, 0xF800, 0x001F}, {32, kRed, kWhite, kRed, kWhite},
  };
  for (const Case& c : cases) {
    NullMode m(302, 460, c.depth);
    const ScreenContext& s = m.screen();
    GfxColor(c.fg, c.bg, 0);
    GfxLocate(3, 2, 0);
    Print("A\x01g");
    for (int i = 0; i < 3; ++i) {
      const uint8_t* glyph = Font8x8.data + static_cast<uint8_t>("A\x01g"[i]) * 8;
      for (int r = 0; r < 8; ++r)
        for (int col = 0; col < 8; ++col) {
          const int x = 8 + i * 8 + col, y = 16 + r;
          uint32_t v = 0;
          std::memcpy(&v, s.page[0] + static_cast<size_t>(y) * s.pitch + x * s.bpp, static_cast<size_t>(s.bpp));
          ASSERT_EQ(v, (glyph[r] >> col) & 1 ? c.want_fg : c.want_bg) << "depth " << c.depth << " at " << x << "," << y;
        }
    }
  }
}

TEST(TextConsole, BottomRowDefersItsLineFeed) {
  NullMode m(302, 460, 32);
  ScreenContext& s = m.screen();
  GfxLocate(56, 1, 0);
  Print("upper");
  GfxLocate(57, 1, 0);
  Print(std::string(37, 'A'));
  EXPECT_TRUE(s.flags & SCREEN_LINE_FEED_PENDING);
  EXPECT_EQ(GfxGetX(), 37);
  EXPECT_EQ(GfxGetY(), 57);
  EXPECT_EQ(RowText(56, 5), "upper") << "no scroll yet";
  EXPECT_EQ(RowText(57, 37), std::string(37, 'A'));

  // The next print makes the line feed first, then prints on the new bottom row.
  Print("B");
  EXPECT_FALSE(s.flags & SCREEN_LINE_FEED_PENDING);
  EXPECT_EQ(RowText(56, 37), std::string(37, 'A'));
  EXPECT_EQ(RowText(57, 3), "B  ");
  EXPECT_TRUE(TextPixelsAre(m, 0, 440, "AA", kDefaultFg, kBlank)) << "pixels scrolled with the cells";
  EXPECT_EQ(GfxGetX(), 2);
  EXPECT_EQ(GfxGetY(), 57);

  // A line feed on the bottom row waits too, and LOCATE cancels it.
  GfxLocate(57, 1, 0);
  Print("x\n");
  EXPECT_TRUE(s.flags & SCREEN_LINE_FEED_PENDING);
  EXPECT_EQ(RowText(57, 1), "x");
  GfxLocate(57, 5, 0);
  EXPECT_FALSE(s.flags & SCREEN_LINE_FEED_PENDING);
  Print("y");
  EXPECT_EQ(RowText(57, 5), "x   y");
  EXPECT_EQ(RowText(56, 2), "AA") << "LOCATE cancelled the scroll";

  // A print of nothing with the even-empty bit completes a pending line feed.
  GfxLocate(57, 1, 0);
  Print("z\n");
  GfxPrintBuffer("", 0, 0);
  EXPECT_TRUE(s.flags & SCREEN_LINE_FEED_PENDING) << "an empty print without the bit does nothing";
  GfxPrintBuffer("", 0, 0x8);
  EXPECT_FALSE(s.flags & SCREEN_LINE_FEED_PENDING);
  EXPECT_EQ(RowText(56, 1), "z");
  EXPECT_EQ(GfxGetX(), 1);
  EXPECT_EQ(GfxGetY(), 57);
}

TEST(TextConsole, ControlBytesMoveTheCursor) {
  NullMode m(302, 460, 32);
  struct Case {
    int row, col;
    std::string_view text;
    std::string_view row_after;  // the row's cells from column 1
    int x, y;                    // 1-based cursor afterwards
  };
  const Case cases[] = {
      {3, 1, "\tX", "        X", 10, 3},
      {4, 6, "\tX", "        X", 10, 4},
      {5, 1, "ab\tc", "ab      c", 10, 5},
      {6, 1, "\bX", "X", 2, 6},
      {7, 1, "AB\bC", "AC", 3, 7},
      {8, 3, "ab\rX", "X ab", 2, 8},
      {9, 1, "one\ntwo", "one", 4, 10},
      {12, 1, "a\a", "a", 2, 12},  // the bell prints nothing
      {57, 1, "abc\rX", "Xbc", 2, 57},  // a carriage return on the bottom row never scrolls
      {57, 5, "\r", "Xbc", 1, 57},
  };
  GfxColor(kRed, 0, 0);
  for (const Case& c : cases) {
    GfxLocate(c.row, c.col, 0);
    GfxPrintBuffer(c.text.data(), static_cast<int32_t>(c.text.size()), 0);
    EXPECT_EQ(RowText(c.row, static_cast<int>(c.row_after.size())), c.row_after) << c.row << ": " << c.text;
    EXPECT_EQ(GfxGetX(), c.x) << c.row << ": " << c.text;
    EXPECT_EQ(GfxGetY(), c.y) << c.row << ": " << c.text;
  }
  EXPECT_EQ(RowText(10, 3), "two");
  EXPECT_EQ(RowText(56, 1), " ") << "nothing scrolled onto row 56";
  // The tab wrote real spaces in the current colours: 8 from column 1, 3 from column 6.
  EXPECT_EQ(static_cast<uint32_t>(GfxReadCell(8, 3, 1)), kRed);
  EXPECT_EQ(static_cast<uint32_t>(GfxReadCell(6, 4, 1)), kRed);
  EXPECT_EQ(static_cast<uint32_t>(GfxReadCell(5, 4, 1)), kDefaultFg) << "left of the tab untouched";
}

TEST(TextConsole, LongTextWrapsAndScrollsAcrossChunks) {
  NullMode m(302, 460, 32);
  // 58 rows of 37 characters from the top: 2146 bytes, more than two chunks; one scroll.
  std::string text;
  for (int r = 0; r < 58; ++r) text += std::string(37, static_cast<char>('A' + r % 26));
  GfxLocate(1, 1, 0);
  Print(text);
  EXPECT_EQ(RowText(1, 37), std::string(37, 'B'));
  EXPECT_EQ(RowText(56, 37), std::string(37, 'A' + 56 % 26));
  EXPECT_EQ(RowText(57, 37), std::string(37, 'A' + 57 % 26));
  EXPECT_TRUE(TextPixelsAre(m, 0, 0, "BB", kDefaultFg, kBlank));
  EXPECT_TRUE(m.screen().flags & SCREEN_LINE_FEED_PENDING);
  // Pixels right of the grid (296..301) and below it (456..459) stay untouched.
  for (int y = 0; y < 460; y += 7) EXPECT_EQ(m.Pixel32(296, y), kBlank) << y;
  for (int x = 0; x < 302; x += 7) EXPECT_EQ(m.Pixel32(x, 456), kBlank) << x;
}

TEST(TextConsole, ViewPrintAreaBoundsTheScroll) {
  NullMode m(302, 460, 32);
  GfxLocate(1, 1, 0);
  Print("title");
  ASSERT_NE(rt::ViewPrint(3, 5, 1), 0);
  EXPECT_EQ(GfxGetY(), 3);
  Print("one\ntwo\nthree\nfour");
  EXPECT_EQ(RowText(1, 5), "title");
  EXPECT_EQ(RowText(3, 5), "two  ");
  EXPECT_EQ(RowText(4, 5), "three");
  EXPECT_EQ(RowText(5, 5), "four ");
  EXPECT_EQ(RowText(6, 5), "     ");
  rt::ViewPrint(0, 0, 0);
}

TEST(TextConsole, Chr255AloneIsTheCursorUnderline) {
  NullMode m(302, 460, 32);
  GfxColor(kRed, kWhite, 0);
  GfxLocate(5, 5, 0);
  Print("\xFF");
  for (int y = 32; y < 40; ++y)
    for (int x = 32; x < 40; ++x) EXPECT_EQ(m.Pixel32(x, y), y == 39 ? kRed : kBlank) << x << "," << y;
  EXPECT_EQ(GfxGetX(), 6);

  // Inside a longer string it is glyph 255, drawn whole in both colours.
  GfxLocate(6, 5, 0);
  Print("a\xFF");
  EXPECT_TRUE(TextPixelsAre(m, 32, 40, "a\xFF", kRed, kWhite));
  EXPECT_EQ(m.Pixel32(40, 40), kWhite);
}

TEST(TextConsole, WidthPicksTheFontForTheCellSize) {
  NullMode m(640, 480, 32);
  ScreenContext& s = m.screen();
  ASSERT_EQ(s.text_w, 80);
  ASSERT_EQ(s.text_h, 60);
  GfxLocate(10, 10, 0);
  EXPECT_EQ(GfxWidth(0, 0), 80 | (60 << 16)) << "a query changes nothing";
  EXPECT_EQ(GfxWidth(80, 30), 80 | (60 << 16));
  EXPECT_EQ(s.font, &Font8x16);
  int32_t cols = 0, rows = 0;
  GfxGetSize(&cols, &rows);
  EXPECT_EQ(cols, 80);
  EXPECT_EQ(rows, 30);
  EXPECT_EQ(GfxGetX(), 1);
  EXPECT_EQ(GfxGetY(), 1);
  EXPECT_EQ(rt::view_print_bottom, 29);
  GfxLocate(30, 80, 0);
  Print("Q");
  EXPECT_TRUE(TextPixelsAre(m, 632, 464, "Q", kDefaultFg, kBlank, Font8x16));
  EXPECT_EQ(GfxReadCell(80, 30, 0), 'Q');

  // A 16 x 16 cell has no font: nothing changes.
  EXPECT_EQ(GfxWidth(40, 30), 80 | (30 << 16));
  EXPECT_EQ(s.font, &Font8x16);
  EXPECT_EQ(s.text_w, 80);
  EXPECT_EQ(GfxReadCell(80, 30, 0), 'Q');
  // Rows alone: the cell width stays that of the font.
  EXPECT_EQ(GfxWidth(0, 34), 80 | (30 << 16));
  EXPECT_EQ(s.font, &Font8x14);
  EXPECT_EQ(s.text_w, 80);
  EXPECT_EQ(s.text_h, 34);
}

TEST(TextConsole, ReadCellGivesCodeAndColoursByDepth) {
  struct Case { int depth; uint32_t fg, bg; int32_t want1, want2; };
  const Case cases[] = {
      {4, 3, 5, 3 + 16 * 5, 3 + 16 * 5},
      {8, 3, 5, 3 + 256 * 5, 3 + 256 * 5},
      {16, kRed, 0x0000FF, static_cast<int32_t>(0xFFFF0000u), static_cast<int32_t>(0xFF0000FFu)},
      {32, 0x123456, 0x654321, 0x123456, 0x654321},
  };
  for (const Case& c : cases) {
    NullMode m(302, 460, c.depth);
    GfxColor(c.fg, c.bg, 0);
    GfxLocate(2, 3, 0);
    Print("\xC8");
    EXPECT_EQ(GfxReadCell(3, 2, 0), 200) << c.depth;
    EXPECT_EQ(GfxReadCell(3, 2, 1), c.want1) << c.depth;
    EXPECT_EQ(GfxReadCell(3, 2, 2), c.want2) << c.depth;
    for (auto [col, row] : {std::pair{0, 1}, {38, 1}, {1, 0}, {1, 58}, {-1, -1}})
      EXPECT_EQ(GfxReadCell(col, row, 0), 0) << c.depth << " " << col << "," << row;
  }
}

TEST(TextConsole, ColorFollowsTheMode) {
  {
    NullMode m(302, 460, 16);
    DrawContext* ctx = GetDrawContext();
    GfxColor(0x00FF00, 0x0000FF, 0);
    EXPECT_EQ(ctx->fg_color, 0x07E0u);
    EXPECT_EQ(ctx->bg_color, 0x001Fu);
    EXPECT_EQ(static_cast<uint32_t>(GfxColor(kRed, 0, COLOR_NO_BG)), 0xFF00FF00u) << "previous fg widened";
    EXPECT_EQ(ctx->fg_color, 0xF800u);
    EXPECT_EQ(ctx->bg_color, 0x001Fu) << "background not given";
    GfxColor(0, kWhite, COLOR_NO_FG);
    EXPECT_EQ(ctx->fg_color, 0xF800u);
    EXPECT_EQ(ctx->bg_color, 0xFFFFu);
  }
  {
    NullMode m(302, 460, 8);
    DrawContext* ctx = GetDrawContext();
    GfxColor(0x1234, 0x56, 0);
    EXPECT_EQ(ctx->fg_color, 0x34u);
    EXPECT_EQ(GfxColor(1, 2, 0), 0x34 | (0x56 << 16));
  }
  {
    NumberedMode m(9);
    ASSERT_EQ(m.result(), 0);
    DrawContext* ctx = GetDrawContext();
    const uint32_t bg_before = ctx->bg_color;
    GfxColor(0x1E, 2, 0);
    EXPECT_EQ(ctx->fg_color, 14u);
    EXPECT_EQ(ctx->bg_color, bg_before);
    EXPECT_EQ(screen_context->device_palette[0], screen_context->palette[2]) << "background is entry 0";
  }
  {
    NumberedMode m(1);
    ASSERT_EQ(m.result(), 0);
    DrawContext* ctx = GetDrawContext();
    const uint32_t fg_before = ctx->fg_color, bg_before = ctx->bg_color;
    GfxColor(1, 0, 0);  // background colour 1, palette 0: entries 0, 2, 4, 6
    const uint32_t* pal = screen_context->palette;
    EXPECT_EQ(screen_context->device_palette[0], pal[1]);
    EXPECT_EQ(screen_context->device_palette[1], pal[2]);
    EXPECT_EQ(screen_context->device_palette[3], pal[6]);
    EXPECT_EQ(ctx->fg_color, fg_before);
    EXPECT_EQ(ctx->bg_color, bg_before);
  }
}

TEST(TextConsole, WideTextBecomesBytes) {
  NullMode m(302, 460, 32);
  const char16_t units[] = {u'A', 0x00E4, 0x20AC, 0xD83D, 0xDE00, 0xDC00, u'z', 0xD83D};
  // Heap copy of the exact length: the sanitizer catches any read past the count.
  const size_t n = sizeof units / sizeof units[0];
  auto text = std::make_unique<char16_t[]>(n);
  std::memcpy(text.get(), units, sizeof units);
  GfxLocate(1, 1, 0);
  GfxPrintBufferWide(text.get(), static_cast<int32_t>(n), 0);
  EXPECT_EQ(RowText(1, 7), "A\xE4???z?");
  EXPECT_EQ(GfxGetX(), 8);
  // A pair cut by the count gives "?" for the high half and leaves the rest unread.
  GfxLocate(2, 1, 0);
  GfxPrintBufferWide(text.get() + 2, 2, 0);
  EXPECT_EQ(RowText(2, 3), "?? ");
  // Longer than the conversion buffer: printed as one text.
  std::u16string long_text(2000, u'k');
  long_text[1500] = 0x4E2D;
  GfxLocate(1, 1, 0);
  GfxPrintBufferWide(long_text.data(), static_cast<int32_t>(long_text.size()), 0);
  EXPECT_EQ(GfxReadCell(1 + 1500 % 37, 1 + 1500 / 37, 0), '?');
  EXPECT_EQ(GfxGetX(), 1 + 2000 % 37);
  EXPECT_EQ(GfxGetY(), 1 + 2000 / 37);
}

TEST(TextConsole, PagesKeepTheirOwnPixelsAndCells) {
  NullMode m(302, 460, 32, 2);
  ScreenContext& s = m.screen();
  std::memset(s.dirty_lines, 0, static_cast<size_t>(s.h));
  EXPECT_EQ(GfxPageSet(1, -1), 0);
  GfxLocate(1, 1, 0);
  Print("P");
  EXPECT_NE(m.Pixel32(1, 1, 1), kBlank);
  EXPECT_EQ(m.Pixel32(1, 1, 0), kBlank);
  EXPECT_EQ(s.dirty_lines[0], 0) << "page 1 is not shown";
  EXPECT_EQ(GfxReadCell(1, 1, 0), 'P');
  EXPECT_EQ(GfxPageSet(0, -1), 1);
  EXPECT_EQ(GfxReadCell(1, 1, 0), ' ');

  EXPECT_EQ(GfxPageCopy(1, -1), 0);
  EXPECT_EQ(m.Pixel32(1, 1, 0), m.Pixel32(1, 1, 1));
  EXPECT_EQ(GfxReadCell(1, 1, 0), 'P');
  EXPECT_EQ(s.dirty_lines[0], 1);
  EXPECT_EQ(s.dirty_lines[459], 1);

  EXPECT_EQ(GfxPageCopy(2, 0), 1);
  EXPECT_EQ(GfxPageCopy(0, 7), 1);
  EXPECT_EQ(GfxPageSet(-1, 1), 0);
  EXPECT_EQ(s.visible_page, 1);
  EXPECT_EQ(s.framebuffer, s.page[1]);
  EXPECT_EQ(GfxPageSet(5, 9), 0 | (1 << 8)) << "out of range: ignored";
  EXPECT_EQ(s.visible_page, 1);
  EXPECT_EQ(GfxPageSet(-1, -1), 0 | (1 << 8));
  EXPECT_EQ(s.visible_page, 0);
  CloseMode();
  EXPECT_EQ(GfxPageSet(0, 0), -1);
  EXPECT_EQ(GfxPortIn(0x3DA), -1);
}

TEST(TextConsole, ClearScreenModes) {
  NullMode m(302, 460, 32);
  DrawContext* ctx = GetDrawContext();
  // A '#' at the start of every row, printed over the whole grid; then rows 11..21 become
  // the view print area.
  auto fill_rows = [] {
    rt::ViewPrint(0, 0, 0);
    for (int r = 1; r <= 57; ++r) {
      GfxLocate(r, 1, 0);
      Print("#");
    }
    ASSERT_NE(rt::ViewPrint(11, 21, 0), 0);
  };
  GfxColor(0xFFFFFF, kGreen, 0);

  struct Case { int32_t mode; int first_row, last_row; int cursor_y; };  // text rows, 1-based
  const Case cases[] = {{2, 11, 21, 11}, {GFX_CLS_DEFAULT, 11, 21, 11}};
  for (const Case& c : cases) {
    fill_rows();
    GfxLocate(40, 9, 0);
    GfxCls(c.mode);
    for (int r = 1; r <= 57; ++r) {
      const bool cleared = r >= c.first_row && r <= c.last_row;
      EXPECT_EQ(GfxReadCell(1, r, 0), cleared ? ' ' : '#') << c.mode << " row " << r;
      EXPECT_EQ(m.Pixel32(3, (r - 1) * 8 + 2) == kGreen, cleared) << c.mode << " row " << r;
    }
    EXPECT_EQ(GfxGetY(), c.cursor_y);
    EXPECT_EQ(GfxGetX(), 1);
  }

  // A graphics view: the default clears the view only and leaves cells and cursor.
  SetView(10, 20, 49, 59, 0, 0, 0x40000000);
  fill_rows();
  GfxLocate(40, 9, 0);
  GfxColor(0, 0x0000FF, COLOR_NO_FG);
  GfxCls(GFX_CLS_DEFAULT);
  EXPECT_EQ(m.Pixel32(10, 20), 0x0000FFu);
  EXPECT_EQ(m.Pixel32(49, 59), 0x0000FFu);
  EXPECT_NE(m.Pixel32(9, 20), 0x0000FFu);
  EXPECT_NE(m.Pixel32(50, 59), 0x0000FFu);
  EXPECT_EQ(GfxReadCell(1, 3, 0), '#');
  EXPECT_EQ(GfxGetY(), 40);
  EXPECT_EQ(ctx->last_x, 30.0f);
  EXPECT_EQ(ctx->last_y, 40.0f);

  // Mode 0 clears the whole page, also outside the view, and cancels a pending line feed.
  GfxLocate(57, 1, 0);
  Print("end\n");
  ASSERT_TRUE(m.screen().flags & SCREEN_LINE_FEED_PENDING);
  GfxCls(0);
  EXPECT_EQ(m.Pixel32(301, 459), 0x0000FFu);
  EXPECT_EQ(GfxReadCell(1, 1, 0), ' ');
  EXPECT_EQ(GfxReadCell(1, 57, 0), ' ');
  Print("Z");
  EXPECT_EQ(GfxReadCell(1, 11, 0), 'Z') << "first print after CLS lands on the area's top row";
  rt::ViewPrint(0, 0, 0);
}

TEST(TextConsole, OddGridsAndPositionsStaySafe) {
  {
    NullMode m(7, 7, 32);  // no text cell fits
    ASSERT_EQ(m.result(), 0);
    EXPECT_EQ(m.screen().text_w, 0);
    Print("nothing to show\n");
    GfxCls(0);
    EXPECT_EQ(GfxReadCell(1, 1, 0), 0);
  }
  NullMode m(302, 460, 32);
  GfxLocate(200, 200, 0);  // past the grid: the callers' range checks were skipped
  Print("edge");  // from the last cell: one glyph there, the rest wraps and scrolls
  EXPECT_EQ(GfxReadCell(37, 56, 0), 'e');
  EXPECT_EQ(RowText(57, 4), "dge ");
  GfxPrintBuffer(nullptr, 5, 0);
  GfxPrintBuffer("x", -3, 0);
  EXPECT_EQ(RowText(57, 4), "dge ");
}

}  // namespace
}  // namespace kx::gfx
