// SPDX-License-Identifier: GPL-2.0-or-later
// The text console of a graphics mode: glyphs drawn into the work page, per-page text
// buffers, the deferred line feed of the bottom row, text grid and page selection, and the
// emulated palette ports.
#include "gfx/text_console.h"

#include <algorithm>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/font_store.h"
#include "gfx/palette.h"
#include "gfx/pixels.h"
#include "gfx/screen.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/wide_text.h"

namespace kx::gfx {

namespace {

// The drawing state a print hands to the text engine: the target and the pixel rows the
// write and scroll routines changed (end exclusive; empty while first == end).
struct ConsoleState {
  ScreenContext* s;
  DrawContext* ctx;
  int32_t dirty_first, dirty_end;
};

// Grows the changed range to cover [first, end). An empty range (first == end) is replaced rather
// than merged, so its zeros never pull dirty_first down to row 0. For example, empty, then rows
// 32..48, then rows 16..32 gives 16..48.
void WidenChanged(ConsoleState* st, int32_t first, int32_t end) {
  if (st->dirty_first == st->dirty_end) {
    st->dirty_first = first;
    st->dirty_end = end;
  } else {
    st->dirty_first = std::min(st->dirty_first, first);
    st->dirty_end = std::max(st->dirty_end, end);
  }
}

// Makes the screen's work page the target, with the plain (non-blending) pixel routines.
DrawContext* ScreenTarget() {
  DrawContext* ctx = GetDrawContext();
  if (!ctx) return nullptr;
  SelectTarget(ctx, nullptr);
  // This gives text and CLS the plain, non-blending routines whatever routines earlier drawing
  // left in the context. IsPlainPut relies on this choice when it picks the direct glyph writer.
  ChoosePixelRoutines(ctx, screen_context->bpp, 0xFF000000u);
  return ctx;
}

// The work page's text cells; null only when the buffers could not be allocated.
TextCell* WorkCells(const ScreenContext* s, const DrawContext* ctx) {
  return s->con_pages ? s->con_pages[ctx->work_page] : nullptr;
}

void BlankCells(TextCell* cells, int32_t n, uint32_t fg, uint32_t bg) {
  // Each cell becomes a space (code 32) in the given colours.
  for (int32_t i = 0; i < n; ++i) cells[i] = {32, fg, bg};
}

// The view print rows, kept inside the grid.
void ViewPrintRows(const ScreenContext* s, int32_t* top, int32_t* bottom) {
  *bottom = std::min(rt::ViewPrintBottom(), s->text_h - 1);
  *top = std::clamp(rt::ViewPrintTop(), 0, std::max(*bottom, 0));
}

// Expands a 5-6-5 colour to 8 bits a channel by copying each channel's top bits into its low bits,
// so full intensity stays full: r5 = 31 gives (31 << 3) | (31 >> 2) = 248 | 7 = 255, and 0 stays
// 0. Alpha is set opaque.
uint32_t Widen565(uint32_t c) {
  const uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
  return 0xFF000000u | (((r5 << 3) | (r5 >> 2)) << 16) | (((g6 << 2) | (g6 >> 4)) << 8) |
         ((b5 << 3) | (b5 >> 2));
}

bool IsPlainPut(const DrawContext* ctx) {
  // i indexes PixelRoutinesPlain by bytes per pixel minus one, so a target outside 1..4 bytes is
  // never plain. Only the plain put routine's stores may be reproduced by writing straight into
  // the rows.
  const int i = ctx->target_bpp - 1;
  // The packed tables share the plain put routine.
  return i >= 0 && i < 4 && ctx->put_pixel == PixelRoutinesPlain[i].put;
}

// For each glyph row pattern, a mask per pixel: all ones where the font bit is set.
struct GlyphRowMasks {
  uint32_t m[256][8];
  // m[bits][c] is all ones when bit c of bits is set, so bit 0 maps to the leftmost pixel (c = 0).
  // For example, m[5] has ones at c = 0 and c = 2.
  constexpr GlyphRowMasks() : m{} {
    for (int bits = 0; bits < 256; ++bits)
      for (int c = 0; c < 8; ++c) m[bits][c] = (bits >> c) & 1 ? 0xFFFFFFFFu : 0u;
  }
};
// Built at compile time: 256 patterns of 8 masks of 4 bytes, 8192 bytes, with nothing to compute
// at start.
constexpr GlyphRowMasks kRowMasks;

// Glyphs eight pixels wide, written row by row straight into the target's rows: the same
// stores the plain put_pixel makes, without a call per pixel.
template <typename T>
void DrawGlyphRows(uint8_t* const* line, int32_t px, int32_t py, const uint8_t* glyphs,
                   int32_t fh, const uint8_t* bytes, int32_t n, uint32_t fg, uint32_t bg) {
  const T back = static_cast<T>(bg);
  // Each pixel is back ^ (diff & mask): an all-ones mask gives back ^ fg ^ back = fg, a zero mask
  // gives back, with no branch per pixel. Colours are cut to T, so narrow targets keep only the
  // low bits of fg and bg.
  const T diff = static_cast<T>(fg) ^ back;
  for (int32_t r = 0; r < fh; ++r) {
    T* p = reinterpret_cast<T*>(line[py + r]) + px;
    for (int32_t i = 0; i < n; ++i, p += 8) {
      // The font holds fh bytes per character, one per glyph row, so row r of character b is
      // glyphs[b * fh + r].
      const uint32_t* mask = kRowMasks.m[glyphs[bytes[i] * fh + r]];
      for (int c = 0; c < 8; ++c) p[c] = back ^ (diff & static_cast<T>(mask[c]));
    }
  }
}

// Palette port state: the entry, the channels gathered so far, the next channel's shift.
struct PortState {
  int32_t index = 0;
  uint32_t accumulator = 0;
  // shift starts at 2 and steps by 8 up to 18, so the three 6-bit channels land at bits 2, 10 and
  // 18: one per byte, the first written in the lowest byte, each scaled up by four.
  int32_t shift = 2;
};
// A single port state for the whole process, shared by reads and writes of 0x3C9. Only writes to
// 0x3C7 or 0x3C8 reset it, and a mode change does not.
PortState ports;

}  // namespace

// Draws n characters from cell (window->x, window->y) onward. The pixel position is the cell times
// the font size; for example, an 8x16 font at cell (3, 2) gives px 24, py 32.
int32_t GfxWriteText(rt::TextWindow* window, const uint8_t* bytes, int32_t n) {
  auto* st = static_cast<ConsoleState*>(window->state);
  ScreenContext* s = st->s;
  DrawContext* ctx = st->ctx;
  const FontDescriptor* font = s->font;
  const int32_t fw = font->width, fh = font->height;
  const int32_t px = window->x * fw, py = window->y * fh;
  const uint32_t fg = ctx->fg_color, bg = ctx->bg_color;
  // The lone byte 255 is taken as the cursor request, not drawn as a glyph. The cell buffer below
  // still records it.
  if (n == 1 && bytes[0] == 255) {
    // The line editor's cursor: an underline, the rest of the cell left alone.
    for (int32_t c = 0; c < fw; ++c) ctx->put_pixel(ctx, px + c, py + fh - 1, fg);
  } else if (fw == 8 && IsPlainPut(ctx)) {
    // The direct path writes into ctx->line without clipping, so the caller must keep the cells on
    // the grid, as GfxPrintBuffer does by clamping the cursor.
    switch (ctx->target_bpp) {
      case 1: DrawGlyphRows<uint8_t>(ctx->line, px, py, font->data, fh, bytes, n, fg, bg); break;
      case 2: DrawGlyphRows<uint16_t>(ctx->line, px, py, font->data, fh, bytes, n, fg, bg); break;
      default: DrawGlyphRows<uint32_t>(ctx->line, px, py, font->data, fh, bytes, n, fg, bg); break;
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* glyph = font->data + bytes[i] * fh;
      for (int32_t r = 0; r < fh; ++r)
        for (int32_t c = 0; c < fw; ++c) {
          // A glyph row holds only 8 bits, so in cells wider than 8 pixels the extra columns get
          // the background.
          const bool set = c < 8 && ((glyph[r] >> c) & 1);
          ctx->put_pixel(ctx, px + i * fw + c, py + r, set ? fg : bg);
        }
    }
  }
  // The work page's cells follow its pixels, so GfxReadCell and GfxPageCopy see what was drawn.
  // This is skipped when the buffers could not be allocated.
  if (TextCell* cells = WorkCells(s, ctx)) {
    TextCell* cell = cells + window->y * s->text_w + window->x;
    for (int32_t i = 0; i < n; ++i) cell[i] = {bytes[i], fg, bg};
  }
  // Covers the cell row's pixel rows: text row 3 with a 16-pixel font gives 48..64.
  WidenChanged(st, py, py + fh);
  return 0;
}

// Moves text rows top..bottom up by n between columns left..right, blanks the n rows freed at the
// bottom, and leaves the cursor on the bottom row.
void GfxScrollText(rt::TextWindow* window, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t n) {
  auto* st = static_cast<ConsoleState*>(window->state);
  ScreenContext* s = st->s;
  DrawContext* ctx = st->ctx;
  // The cursor is set before the early return, so even n <= 0 leaves it on the bottom row.
  window->y = bottom;
  if (n <= 0 || bottom < top) return;
  const int32_t fw = s->font->width, fh = s->font->height;
  const int32_t rows = bottom - top + 1;
  // Scrolling by more than the window height blanks every row, so n is capped there.
  if (n > rows) n = rows;
  const int32_t first = top * fh, end = (bottom + 1) * fh, shift = n * fh;
  const int32_t pixels = (right - left + 1) * fw;
  const size_t offset = static_cast<size_t>(left) * fw * ctx->target_bpp;
  const PixelCopyFn copy = PixelRoutinesFor(ctx->target_bpp).copy;
  // Rows are copied top to bottom, each from the row shift below it, so every source is read
  // before it is overwritten. With fh 16, top 0, bottom 24 and n 1, rows 0..383 take rows 16..399,
  // and rows 384..399 are filled.
  for (int32_t r = first; r + shift < end; ++r) copy(ctx->line[r] + offset, ctx->line[r + shift] + offset, pixels);
  for (int32_t r = std::max(first, end - shift); r < end; ++r)
    ctx->pixel_set(ctx->line[r] + offset, ctx->bg_color, pixels);
  WidenChanged(st, first, end);

  TextCell* cells = WorkCells(s, ctx);
  if (!cells) return;
  const int32_t tw = s->text_w;
  // Cell rows move in one memmove across the full grid width, whatever left and right are. With n
  // == rows nothing is kept.
  if (n < rows)
    std::memmove(cells + top * tw, cells + (top + n) * tw, static_cast<size_t>(rows - n) * tw * sizeof(TextCell));
  for (int32_t y = bottom - n + 1; y <= bottom; ++y)
    BlankCells(cells + y * tw + left, right - left + 1, ctx->fg_color, ctx->bg_color);
}

int32_t GfxPrintBuffer(const void* text, int32_t length, int32_t mask) {
  ScreenContext* s = screen_context;
  // Nothing is printed with no mode, a negative length or a null text. An empty text is printed
  // only when PRINT_EVEN_EMPTY is set, and then a pending line feed is still made.
  if (!s || length < 0 || (length == 0 && !(mask & rt::PRINT_EVEN_EMPTY)) || (length > 0 && !text)) return 0;
  // The grid is 0x0 after GfxWidth failed to allocate any buffers.
  if (s->text_w <= 0 || s->text_h <= 0) return 0;
  DrawContext* ctx = ScreenTarget();
  if (!ctx) return 0;
  // Every write and scroll below changes the work page, which may be the visible one, so the lock
  // is taken first.
  ScreenLock();

  // The state lives on this call's stack; GfxWriteText and GfxScrollText reach it through w.state.
  ConsoleState st{s, ctx, 0, 0};
  rt::TextWindow w{};
  w.state = &st;
  w.scroll = GfxScrollText;
  w.write = GfxWriteText;
  w.left = 0;
  w.right = s->text_w - 1;
  ViewPrintRows(s, &w.top, &w.bottom);
  // The cursor comes from LOCATE, whose range checks the callers own; stay on the grid.
  w.x = std::clamp(s->cursor_x, 0, w.right);
  w.y = std::clamp(s->cursor_y, 0, s->text_h - 1);

  // The line feed owed by the previous print is made now: the cursor goes to column 0 of the next
  // row, scrolling by as many rows as it passed the bottom.
  if (s->flags & SCREEN_LINE_FEED_PENDING) {
    s->flags &= ~SCREEN_LINE_FEED_PENDING;
    w.x = w.left;
    if (++w.y > w.bottom) GfxScrollText(&w, w.left, w.top, w.right, w.bottom, w.y - w.bottom);
  }
  rt::TextEngine(&w, static_cast<const uint8_t*>(text), length,
                 rt::TEXT_LF_IMPLIES_CR | rt::TEXT_KEEP_FINAL_POSITION);
  // Text that ends exactly at the bottom row's end leaves the cursor one row below. Instead of
  // scrolling now, the cursor is parked on the last cell and the line feed is owed to the next
  // print, so filling the last row does not scroll.
  if (w.x == w.left && w.y == w.bottom + 1) {
    // Ended at the end of the bottom row: the next print makes the line feed.
    s->flags |= SCREEN_LINE_FEED_PENDING;
    w.x = w.right;
    w.y = w.bottom;
  } else if (w.y > w.bottom) {
    GfxScrollText(&w, w.left, w.top, w.right, w.bottom, w.y - w.bottom);
  }
  s->cursor_x = w.x;
  s->cursor_y = w.y;
  // The changed range is kept in rows only, so the full width is marked. dirty_end is exclusive,
  // hence the minus one.
  if (st.dirty_end > st.dirty_first) MarkDirtyRows(ctx, st.dirty_first, st.dirty_end - 1, 0, s->w - 1);
  ScreenUnlock();
  return 0;
}

int32_t GfxPrintBufferWide(const char16_t* text, int32_t length, int32_t mask) {
  // An empty wide text still goes through GfxPrintBuffer, so PRINT_EVEN_EMPTY is honoured. Any
  // other text is narrowed by rt::PrintNarrowed, which is given GfxPrintBuffer to print through.
  if (length == 0) return GfxPrintBuffer("", 0, mask);
  rt::PrintNarrowed(text, length, mask, GfxPrintBuffer);
  return 0;
}

// Row and column are 1-based; a value of 0 or less leaves that coordinate as it was. Any call
// cancels a pending line feed. The result is the new position, 1-based, with the column in the low
// byte: row 5, column 10 gives 9 | 4 << 8 = 0x409, plus 0x101, which is 0x50A.
int32_t GfxLocate(int32_t row, int32_t column, int32_t) {
  ScreenContext* s = screen_context;
  if (!s) return 0;
  s->flags &= ~SCREEN_LINE_FEED_PENDING;
  if (column > 0) s->cursor_x = column - 1;
  if (row > 0) s->cursor_y = row - 1;
  rt::Runtime().screen_device.print_column = s->cursor_x;
  return ((s->cursor_x & 0xFF) | ((s->cursor_y & 0xFF) << 8)) + 0x101;
}

int32_t GfxColor(uint32_t fg, uint32_t bg, int32_t flags) {
  ScreenContext* s = screen_context;
  DrawContext* ctx = s ? GetDrawContext() : nullptr;
  if (!ctx) return 0;
  uint32_t previous;
  // The previous colours: fg low and bg from bit 16 in index modes, fg widened to 8-bit channels
  // in 16-bit modes, fg as is otherwise.
  if (s->depth <= 8) previous = ctx->fg_color | (ctx->bg_color << 16);
  else if (s->depth == 16) previous = Widen565(ctx->fg_color);
  else previous = ctx->fg_color;
  const bool give_fg = !(flags & COLOR_NO_FG), give_bg = !(flags & COLOR_NO_BG);
  // Mode 1 sends both colours through SetPalette. Modes 7, 8 and 9 keep the low 4 bits of fg as
  // the index and put bg in palette entry 0. Every other mode stores both converted by FixColor
  // for the target's bytes per pixel.
  switch (s->mode_num) {
    case 1:
      if (give_bg) SetPalette(static_cast<int32_t>(bg | 0xFFFFFFFCu), 0, 0, 0);
      if (give_fg) SetPalette(0, fg, -1, -1);
      break;
    case 7: case 8: case 9:
      if (give_fg) ctx->fg_color = fg & 15;
      if (give_bg) SetPalette(0, bg, -1, -1);
      break;
    default:
      if (give_fg) ctx->fg_color = FixColor(ctx->target_bpp, fg);
      if (give_bg) ctx->bg_color = FixColor(ctx->target_bpp, bg);
      break;
  }
  return static_cast<int32_t>(previous);
}

int32_t GfxCls(int32_t mode) {
  ScreenContext* s = screen_context;
  DrawContext* ctx = s ? ScreenTarget() : nullptr;
  if (!ctx) return 0;
  const int32_t fh = s->font->height;
  int32_t top, bottom;
  ViewPrintRows(s, &top, &bottom);
  // GFX_CLS_DEFAULT picks 1 when a graphics view is set, 2 when the view print rows are not the
  // whole grid, and 0 otherwise. Any mode other than 0 or 2 clears the graphics view.
  if (mode == GFX_CLS_DEFAULT) {
    if (ctx->flags & DRAW_VIEW_SET) mode = 1;
    else if (top != 0 || bottom != s->text_h - 1) mode = 2;
    else mode = 0;
  }
  const PixelSetFn fill = PixelRoutinesFor(ctx->target_bpp).fill;
  TextCell* cells = WorkCells(s, ctx);
  ScreenLock();
  int32_t x0 = 0, width = s->w, first, end;
  if (mode == 0 || mode == 2) {
    if (mode == 0) {
      first = 0;
      end = s->h;
      if (cells) BlankCells(cells, s->text_w * s->text_h, ctx->fg_color, ctx->bg_color);
    } else {
      first = top * fh;
      end = std::min((bottom + 1) * fh, s->h);
      if (cells && bottom >= top)
        BlankCells(cells + top * s->text_w, (bottom - top + 1) * s->text_w, ctx->fg_color, ctx->bg_color);
    }
    s->cursor_x = 0;
    // Modes 0 and 2 put the cursor at column 0 of the first view print row.
    s->cursor_y = top;
    // The cursor moved: a line feed still owed to the old position is void.
    s->flags &= ~SCREEN_LINE_FEED_PENDING;
  } else {
    x0 = ctx->view_x;
    width = ctx->view_w;
    first = ctx->view_y;
    end = ctx->view_y + ctx->view_h;
  }
  const size_t offset = static_cast<size_t>(x0) * ctx->target_bpp;
  for (int32_t r = first; r < end; ++r) fill(ctx->line[r] + offset, ctx->bg_color, width);
  // Mode 2 leaves the graphics position alone; other modes move it to the view's centre, so a
  // 320x200 view at 0,0 gives 160, 100.
  if (mode != 2) {
    ctx->last_x = static_cast<float>(ctx->view_x + ctx->view_w / 2);
    ctx->last_y = static_cast<float>(ctx->view_y + ctx->view_h / 2);
  }
  // A zero-width view marks nothing. Rows are marked only when the work page is the visible one.
  if (width > 0) MarkDirtyRows(ctx, first, end - 1, x0, x0 + width - 1);
  ScreenUnlock();
  return 0;
}

// Returns the old grid, columns in the low 16 bits and rows in the high; both counts 0 or less is
// only a query. Cell size is screen size divided by the count, or the current font's for an
// omitted count. Only 8x8, 8x14 and 8x16 cells are accepted, so 640x400 with 80 by 25 gives 8x16,
// and anything else changes nothing.
int32_t GfxWidth(int32_t columns, int32_t rows) {
  ScreenContext* s = screen_context;
  if (!s) return 0;
  const int32_t previous = s->text_w | (s->text_h << 16);
  if (columns <= 0 && rows <= 0) return previous;
  const int32_t cell_w = columns > 0 ? s->w / columns : s->font->width;
  const int32_t cell_h = rows > 0 ? s->h / rows : s->font->height;
  const FontDescriptor* font = nullptr;
  if (cell_w == 8) {
    if (cell_h == 8) font = &Font8x8;
    else if (cell_h == 14) font = &Font8x14;
    else if (cell_h == 16) font = &Font8x16;
  }
  DrawContext* ctx = font ? ScreenTarget() : nullptr;
  if (!ctx) return previous;
  const FontDescriptor* old_font = s->font;
  const int32_t old_w = s->text_w, old_h = s->text_h;
  s->font = font;
  // An omitted count follows from the cell size kept for that dimension.
  s->text_w = columns > 0 ? columns : s->w / cell_w;
  s->text_h = rows > 0 ? rows : s->h / cell_h;
  // On failure the old grid is restored and reallocated. If that fails too, the grid becomes 0x0
  // and printing does nothing.
  if (!AllocateTextPages(s)) {
    s->font = old_font;
    s->text_w = old_w;
    s->text_h = old_h;
    if (!AllocateTextPages(s)) s->text_w = s->text_h = 0;
  }
  if (TextCell* cells = WorkCells(s, ctx)) BlankCells(cells, s->text_w * s->text_h, ctx->fg_color, ctx->bg_color);
  // SetView is called and the view print rows are set to cover the new grid before the full clear,
  // so GfxCls(0) clears everything and puts the cursor at row 0.
  SetView(-32768, -32768, -32768, -32768, 0, 0, 0);
  rt::view_print_top = 0;
  rt::view_print_bottom = s->text_h - 1;
  GfxCls(0);
  return previous;
}

// The cursor is reported 1-based, and as 0 with no mode.
int32_t GfxGetX() { return screen_context ? screen_context->cursor_x + 1 : 0; }

int32_t GfxGetY() { return screen_context ? screen_context->cursor_y + 1 : 0; }

void GfxGetXY(int32_t* column, int32_t* row) {
  if (column) *column = GfxGetX();
  if (row) *row = GfxGetY();
}

void GfxGetSize(int32_t* columns, int32_t* rows) {
  const ScreenContext* s = screen_context;
  if (columns) *columns = s ? s->text_w : 0;
  if (rows) *rows = s ? s->text_h : 0;
}

// A negative page leaves that page alone, and both negative means page 0 for both; pages out of
// range are ignored. The result packs the old work page in the low byte and the old visible page
// above it, or is -1 with no mode.
int32_t GfxPageSet(int32_t work, int32_t visible) {
  ScreenContext* s = screen_context;
  DrawContext* ctx = s ? ScreenTarget() : nullptr;
  if (!ctx) return -1;
  const int32_t previous = ctx->work_page | (s->visible_page << 8);
  if (work < 0 && visible < 0) work = visible = 0;
  if (work >= 0 && work < s->num_pages) {
    uint8_t* base = s->page[work];
    // Every row pointer of the context is aimed at the new work page, so later drawing goes there.
    for (int32_t i = 0; i < s->h; ++i) ctx->line[i] = base + static_cast<size_t>(i) * s->pitch;
    ctx->work_page = work;
  }
  if (visible >= 0 && visible < s->num_pages && visible != s->visible_page) {
    ScreenLock();
    s->visible_page = visible;
    s->framebuffer = s->page[visible];
    // A new visible page changes the whole picture, so every row is marked.
    MarkWholeRowsDirty(s, 0, s->h - 1);
    ScreenUnlock();
  }
  return previous;
}

int32_t GfxPageCopy(int32_t source, int32_t destination) {
  ScreenContext* s = screen_context;
  if (!s) return rt::ERR_NOT_POSSIBLE;
  // With a driver flip routine the call only flips and polls events, copies nothing and reports
  // ERR_NOT_POSSIBLE.
  if (s->driver->flip) {
    s->driver->flip();
    if (s->driver->poll_events) s->driver->poll_events();
    return rt::ERR_NOT_POSSIBLE;
  }
  DrawContext* ctx = ScreenTarget();
  if (!ctx) return rt::ERR_NOT_POSSIBLE;
  if (source < 0) source = ctx->work_page;
  if (destination < 0) destination = s->visible_page;
  if (source >= s->num_pages || destination >= s->num_pages) return rt::ERR_NOT_POSSIBLE;
  if (source == destination) return rt::ERR_OK;
  const bool visible = destination == s->visible_page;
  if (visible) ScreenLock();
  // Only the graphics view's rectangle of pixels is copied, row by row, while the text cells are
  // copied whole.
  const size_t offset = static_cast<size_t>(ctx->view_x) * s->bpp;
  const size_t bytes = static_cast<size_t>(ctx->view_w) * s->bpp;
  for (int32_t y = ctx->view_y; y < ctx->view_y + ctx->view_h; ++y) {
    const size_t row = static_cast<size_t>(y) * s->pitch + offset;
    std::memcpy(s->page[destination] + row, s->page[source] + row, bytes);
  }
  if (s->con_pages && s->con_pages[source] && s->con_pages[destination])
    std::memcpy(s->con_pages[destination], s->con_pages[source],
                static_cast<size_t>(s->text_w) * s->text_h * sizeof(TextCell));
  if (visible) {
    // Rows are marked here directly because MarkDirtyRows marks only when the context's target is
    // the visible page, whereas here the destination is the visible page whatever the work page
    // is.
    if (ctx->view_h > 0 && ctx->view_w > 0)
      for (int32_t y = ctx->view_y; y < ctx->view_y + ctx->view_h; ++y) {
        s->dirty_lines[y] = 1;
        MarkDirtySpan(s->dirty_spans + y, ctx->view_x, ctx->view_x + ctx->view_w - 1);
      }
    ScreenUnlock();
  }
  return rt::ERR_OK;
}

int32_t GfxPortIn(int32_t port) {
  ScreenContext* s = screen_context;
  if (!s) return -1;
  switch (port) {
    // Reads return the next 6-bit channel of device palette entry ports.index and move to the next
    // entry after the third. The entry wraps with count - 1 as a mask, which needs a power-of-two
    // palette size.
    case 0x3C9: {
      if (s->depth > 8) return -1;
      const int32_t value = static_cast<int32_t>((s->device_palette[ports.index] >> ports.shift) & 0x3F);
      ports.shift += 8;
      if (ports.shift > 18) {
        ports.shift = 2;
        ports.index = (ports.index + 1) & (s->default_palette->count - 1);
      }
      return value;
    }
    case 0x3DA:
      // 0x3DA waits for vertical sync when the driver can and always answers 8.
      if (s->driver->wait_vsync) s->driver->wait_vsync();
      return 8;
    default:
      return -1;
  }
}

int32_t GfxPortOut(int32_t port, int32_t value) {
  ScreenContext* s = screen_context;
  if (!s || s->depth > 8) return 0;
  const int32_t mask = s->default_palette->count - 1;
  switch (port) {
    // Selecting an entry restarts the channel count, so the next three 0x3C9 writes make one
    // colour.
    case 0x3C7: case 0x3C8:
      ports.index = value & mask;
      ports.accumulator = 0;
      ports.shift = 2;
      break;
    case 0x3C9:
      ports.accumulator |= static_cast<uint32_t>(value & 0x3F) << ports.shift;
      ports.shift += 8;
      if (ports.shift > 18) {
        const uint32_t colour = ports.accumulator;
        // The 256-colour palette goes through SetPalette with each channel shifted back to 6 bits.
        // Otherwise the logical entry changes, every device index associated with it follows, and
        // the whole screen is marked to be redrawn.
        if (s->default_palette == &Palette256) {
          SetPalette(ports.index, (colour >> 2) & 0x3F3F3F, -1, -1);
        } else {
          ScreenLock();
          s->palette[ports.index] = colour;
          for (int32_t v = 0; v < (1 << s->depth); ++v) {
            if (s->color_association[v] != ports.index) continue;
            s->device_palette[v] = colour;
            if (s->driver->set_palette)
              s->driver->set_palette(v, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
          }
          MarkWholeRowsDirty(s, 0, s->h - 1);
          ScreenUnlock();
        }
        ports.accumulator = 0;
        ports.shift = 2;
        ports.index = (ports.index + 1) & mask;
      }
      break;
    default:
      break;
  }
  return 0;
}

// Column and row are 1-based; out of range or with no cell buffer the answer is 0. want 0 gives
// the character. Up to depth 4 it gives fg + 16 * bg, up to depth 8 fg + 256 * bg, and deeper
// modes give bg when want is 2, fg otherwise, widened from 5-6-5 in 16-bit modes.
int32_t GfxReadCell(int32_t column, int32_t row, int32_t want) {
  const ScreenContext* s = screen_context;
  const DrawContext* ctx = s ? GetDrawContext() : nullptr;
  if (!ctx || column < 1 || column > s->text_w || row < 1 || row > s->text_h) return 0;
  const TextCell* cells = WorkCells(s, ctx);
  if (!cells) return 0;
  const TextCell& cell = cells[(row - 1) * s->text_w + column - 1];
  if (want == 0) return static_cast<int32_t>(cell.code & 0xFFFF);
  if (s->depth <= 4) return static_cast<int32_t>(cell.fg + 16 * cell.bg);
  if (s->depth <= 8) return static_cast<int32_t>(cell.fg + 256 * cell.bg);
  const uint32_t colour = want == 2 ? cell.bg : cell.fg;
  return static_cast<int32_t>(s->depth == 16 ? Widen565(colour) : colour);
}

}  // namespace kx::gfx
