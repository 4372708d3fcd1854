// SPDX-License-Identifier: GPL-2.0-or-later
// Mode setup and teardown, driver choice, the drawing context, the event ring.
#include "gfx/screen.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "gfx/font_store.h"
#include "gfx/graphics_hooks.h"
#include "gfx/palette.h"
#include "gfx/pixels.h"
#include "runtime/console.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"
#include "runtime/strings.h"

namespace kx::gfx {

namespace {

// A mode whose pages together exceed this is refused as out of memory before anything is
// allocated: Linux overcommits, so a huge allocation can succeed and only fail when the
// clear touches it. Pages count with what each brings besides its pixels (two pointers, a
// text buffer of at least one cell, two heap blocks), so that the page count is bounded by
// memory as the size is.
constexpr int64_t MAX_FRAMEBUFFER_BYTES = int64_t{1} << 30;
// With 8-byte pointers this is 80 bytes. SetMode adds it to each page's pixel and text bytes
// before the check against MAX_FRAMEBUFFER_BYTES.
constexpr int64_t PAGE_OVERHEAD_BYTES = 2 * sizeof(void*) + 2 * 32;

// Every writer zeroes the buffer and copies at most 127 bytes, so the last byte stays a
// terminator.
char window_title[128];
// Set by SetWindowTitle; from then on DefaultTitle leaves the title alone.
bool title_set = false;
// Keeps CloseMode registered as an exit handler once, however many modes are set.
bool close_mode_registered = false;
// Each mode record takes the next id. RebuildDrawContext compares a context's id with it, and a
// zeroed context (id 0) never matches the first mode, which is 1.
int32_t mode_serial = 1;

// Field order: width, height, depth, scanline_size, default palette, font, text columns, text
// rows.
#define KX_MODE(w, h, depth, scan, palette, font, tw, th) \
  {w, h, depth, scan, &palette, &font, tw, th}
// Indexed directly by mode number. Entry 0 and entries 3..6 are zero, and their width of 0 is how
// ScreenMode refuses them.
const ScreenModeInfo mode_table[22] = {
    {},
    KX_MODE(320, 200, 2, 1, Palette16, Font8x8, 40, 25),    // 1
    KX_MODE(640, 200, 1, 2, Palette16, Font8x8, 80, 25),    // 2
    {}, {}, {}, {},                                         // 3..6 do not exist
    KX_MODE(320, 200, 4, 1, Palette16, Font8x8, 40, 25),    // 7
    KX_MODE(640, 200, 4, 2, Palette16, Font8x8, 80, 25),    // 8
    KX_MODE(640, 350, 4, 1, Palette64, Font8x14, 80, 25),   // 9
    KX_MODE(640, 350, 1, 1, Palette2, Font8x14, 80, 25),    // 10
    KX_MODE(640, 480, 1, 1, Palette2, Font8x16, 80, 30),    // 11
    KX_MODE(640, 480, 4, 1, Palette256, Font8x16, 80, 30),  // 12
    KX_MODE(320, 200, 8, 1, Palette256, Font8x8, 40, 25),   // 13
    KX_MODE(320, 240, 8, 1, Palette256, Font8x8, 40, 30),   // 14
    KX_MODE(400, 300, 8, 1, Palette256, Font8x8, 50, 37),   // 15
    KX_MODE(512, 384, 8, 1, Palette256, Font8x16, 64, 24),  // 16
    KX_MODE(640, 400, 8, 1, Palette256, Font8x16, 80, 25),  // 17
    KX_MODE(640, 480, 8, 1, Palette256, Font8x16, 80, 30),  // 18
    KX_MODE(800, 600, 8, 1, Palette256, Font8x16, 100, 37), // 19
    KX_MODE(1024, 768, 8, 1, Palette256, Font8x16, 128, 48),  // 20
    KX_MODE(1280, 1024, 8, 1, Palette256, Font8x16, 160, 64), // 21
};
#undef KX_MODE

// The depths ScreenRes accepts. SetMode later stores 15 as 16 and 24 as 32.
bool IsDepthOfRequest(int32_t depth) {
  switch (depth) {
    case 1: case 2: case 4: case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
  }
}

// Frees each text page and then the array. Entries that a failed AllocateTextPages left null come
// from calloc, and free accepts null. Clearing con_pages makes a second call do nothing.
void FreeTextPages(ScreenContext* s) {
  if (!s->con_pages) return;
  for (int i = 0; i < s->num_pages; ++i) std::free(s->con_pages[i]);
  std::free(s->con_pages);
  s->con_pages = nullptr;
}

// Frees everything of a mode record, whatever state its construction reached.
void FreeScreen(ScreenContext* s) {
  FreeTextPages(s);
  // Page slots not yet allocated are null from calloc, so a record built only partway frees
  // cleanly.
  if (s->page) {
    for (int i = 0; i < s->num_pages; ++i) std::free(s->page[i]);
    std::free(s->page);
  }
  std::free(s->device_palette);
  std::free(s->palette);
  std::free(s->color_association);
  std::free(s->dirty_lines);
  std::free(s->dirty_spans);
  std::free(s->key);
  std::free(s->event_queue);
  rt::LockDestroy(s->event_lock);
  std::free(s);
}

// The driver's exit runs while the record still exists and is still published. Only after that is
// screen_context cleared and the record freed. The shared blitter scratch goes with the mode.
void TearDown() {
  if (ScreenContext* s = screen_context) {
    if (s->driver && s->driver->exit) s->driver->exit();
    screen_context = nullptr;
    FreeScreen(s);
  }
  std::free(blitter_scratch);
  blitter_scratch = nullptr;
}

// The program file name up to its last dot, at most 127 bytes: "game.exe" becomes "game", and
// "a.b.c" becomes "a.b". An explicit title is kept.
void DefaultTitle() {
  if (title_set) return;
  char path[4096];
  const char* name = rt::ProgramFileName(path, sizeof path);
  std::memset(window_title, 0, sizeof window_title);
  std::strncpy(window_title, name, sizeof window_title - 1);
  if (char* dot = std::strrchr(window_title, '.')) *dot = '\0';
}

bool TryDriver(const DisplayDriver* d, const ScreenContext* s, int refresh, uint32_t flags) {
  // The window is the pixel height times scanline_size: mode 2 asks for 640 x 400.
  const int height = s->h * s->scanline_size;
  // The first attempt asks for the requested refresh rate, the second for rate 0. exit follows
  // each failed init.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int rate = attempt == 0 ? refresh : 0;
    if (d->init && d->init(window_title, s->w, height, s->depth, rate, flags) == 0) return true;
    if (d->exit) d->exit();
  }
  return false;
}

const DisplayDriver* ChooseDriver(const ScreenContext* s, int32_t refresh, int32_t flags) {
  // Flags of -1 select the null driver outright, as does the environment variable ZODEV set to
  // "null" (in any case).
  if (flags == -1) return &DriverNull;
  const char* name = std::getenv("ZODEV");
  if (name && strcasecmp(name, "null") == 0) return &DriverNull;
  const uint32_t f = static_cast<uint32_t>(flags);
  // Walks the null-terminated driver list and returns the first driver that starts.
  const auto all = [&](uint32_t pass_flags) -> const DisplayDriver* {
    for (auto* const* d = active_driver_list; *d; ++d)
      if (TryDriver(*d, s, refresh, pass_flags)) return *d;
    return nullptr;
  };
  const auto named = [&]() -> const DisplayDriver* {
    for (auto* const* d = active_driver_list; *d; ++d)
      if (strcasecmp((*d)->name, name) == 0 && TryDriver(*d, s, refresh, f)) return *d;
    return nullptr;
  };
  // With a name set, the order is: the named driver, any driver, the named driver again, then any
  // driver with MODE_FULLSCREEN flipped. Without a name, it is any driver, then any driver with
  // the flag flipped. Flipping lets a fullscreen request fall back to a window and a windowed one
  // to full screen.
  const DisplayDriver* chosen = nullptr;
  if (name) {
    if (!chosen) chosen = named();
    if (!chosen) chosen = all(f);
    if (!chosen) chosen = named();
    if (!chosen) chosen = all(f ^ MODE_FULLSCREEN);
  } else {
    if (!chosen) chosen = all(f);
    if (!chosen) chosen = all(f ^ MODE_FULLSCREEN);
  }
  return chosen;
}

}  // namespace

// Modes 1..21 give their table entry, including the empty entries 3..6 whose width is 0. Any other
// number gives null.
const ScreenModeInfo* ModeInfo(int32_t mode) {
  if (mode < 1 || mode > 21) return nullptr;
  return &mode_table[mode];
}

const char* WindowTitle() { return window_title; }

// Any old pages are freed first. Negative text sizes count as 0 cells, and at least one cell is
// allocated per page. On failure the partly filled array stays in place for FreeTextPages.
bool AllocateTextPages(ScreenContext* s) {
  FreeTextPages(s);
  s->con_pages = static_cast<TextCell**>(std::calloc(static_cast<size_t>(s->num_pages), sizeof(TextCell*)));
  if (!s->con_pages) return false;
  const size_t cells = static_cast<size_t>(s->text_w > 0 ? s->text_w : 0) *
                       static_cast<size_t>(s->text_h > 0 ? s->text_h : 0);
  for (int i = 0; i < s->num_pages; ++i) {
    s->con_pages[i] = static_cast<TextCell*>(std::calloc(cells ? cells : 1, sizeof(TextCell)));
    if (!s->con_pages[i]) return false;
  }
  return true;
}

// Fills a page with spaces (32) in the given colours. page must be below num_pages, and con_pages
// must be allocated.
void BlankTextPage(ScreenContext* s, int page, uint32_t fg, uint32_t bg) {
  TextCell* cells = s->con_pages[page];
  const int n = s->text_w * s->text_h;
  for (int i = 0; i < n; ++i) cells[i] = {32, fg, bg};
}

// Tears down the current mode, then either returns to the terminal or builds a new record, picks a
// driver and clears every page. Each failure path clears the hooks and the view print range and
// returns an error with no mode active.
int32_t SetMode(const ScreenModeInfo* info, int32_t mode_num, int32_t depth, int32_t num_pages,
                int32_t refresh_rate, int32_t flags) {
  if (num_pages < 1) num_pages = 1;
  // Flag bits are read only when flags is not -1, the value that selects the null driver.
  if (flags >= 0 && (flags & MODE_SHAPED_WINDOW)) flags |= 0x1C;

  TearDown();

  // A null info, mode 0 or an empty table entry means text mode.
  if (!info || mode_num == 0 || info->w == 0) {
    ClearGraphicsHooks();
    // Back to the terminal: 80 x 25 and cleared, in its default colours with the cursor
    // shown; at exit only the colours, cursor and screen are given back, nothing cleared.
    rt::ConsoleReset(static_cast<uint32_t>(flags) == MODE_EXIT_MARKER);
    rt::view_print_top = -1;
    rt::view_print_bottom = -1;
  } else {
    // Depth and size first, so that a mode that cannot be had leaves nothing half-built.
    int32_t d = info->depth;
    // ScreenRes passes mode -1 with its depth already in info, so this override only serves table
    // modes 14..21.
    if (mode_num > 13 && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)) d = depth;
    // OpenGL output needs at least 16 bits per pixel.
    if (flags >= 0 && (flags & MODE_OPENGL) && d < 16) d = 16;
    uint32_t color_mask;
    if (d == 15 || d == 16) {
      d = 16;
      color_mask = 0xFFFF;
    } else if (d == 24 || d == 32) {
      d = 32;
      color_mask = 0xFFFFFFFFu;
    } else {
      // For depths up to 8 the mask keeps d bits: depth 4 gives 0xF, depth 8 gives 0xFF.
      color_mask = (1u << d) - 1;
    }
    // Bytes per pixel rounded up: depths 1..8 give 1, 16 gives 2, 32 gives 4.
    const int32_t bpp = (d + 7) / 8;
    const int64_t pitch = int64_t{bpp} * info->w;
    const int64_t cells = std::max(int64_t{info->text_w} * info->text_h, int64_t{1});
    // For example, 1024 x 768 at 32 bits has 3,145,728 pixel bytes per page. Under the 1 GiB cap
    // that allows at most 341 pages.
    const int64_t page_bytes = pitch * info->h + cells * int64_t{sizeof(TextCell)} + PAGE_OVERHEAD_BYTES;
    // The old mode is already gone, so a refused mode leaves the terminal with no graphics hooks.
    if (page_bytes * num_pages > MAX_FRAMEBUFFER_BYTES) {
      ClearGraphicsHooks();
      rt::view_print_top = rt::view_print_bottom = -1;
      return rt::SetError(rt::ERR_OUT_OF_MEMORY);
    }

    InstallGraphicsHooks();
    auto* s = static_cast<ScreenContext*>(std::calloc(1, sizeof(ScreenContext)));
    bool ok = s != nullptr;
    if (ok) {
      s->id = mode_serial++;
      s->mode_num = mode_num;
      s->w = info->w;
      s->h = info->h;
      s->depth = d;
      s->color_mask = color_mask;
      s->default_palette = info->default_palette;
      s->scanline_size = info->scanline_size;
      s->font = info->font;
      s->bpp = bpp;
      s->pitch = static_cast<int32_t>(pitch);
      s->num_pages = num_pages;
      // calloc keeps unallocated page slots null, so FreeScreen can free a page array left half
      // built.
      s->page = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(num_pages), sizeof(uint8_t*)));
      ok = s->page != nullptr;
      for (int i = 0; ok && i < num_pages; ++i) {
        s->page[i] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pitch) * s->h));
        ok = s->page[i] != nullptr;
      }
    }
    if (ok) {
      s->framebuffer = s->page[0];
      // dirty_lines has one byte per output scanline (h * scanline_size). dirty_spans has one span
      // per pixel row, each starting empty.
      s->dirty_lines = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(s->h) * s->scanline_size, 1));
      s->dirty_spans = static_cast<DirtySpan*>(std::malloc(static_cast<size_t>(s->h) * sizeof(DirtySpan)));
      if (s->dirty_spans) std::fill_n(s->dirty_spans, s->h, DIRTY_SPAN_NONE);
      s->device_palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
      s->palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
      // 256 entries, not 16: a 64-colour palette masks indices to 0..63, and every index it
      // masks to must have a slot.
      s->color_association = static_cast<uint8_t*>(std::calloc(256, 1));
      s->key = static_cast<uint8_t*>(std::calloc(128, 1));
      // Ring indices wrap by masking with EVENT_RING_SIZE - 1, so the ring relies on that size
      // being a power of two.
      s->event_queue = static_cast<WindowEvent*>(std::calloc(EVENT_RING_SIZE, sizeof(WindowEvent)));
      s->event_lock = rt::LockCreate();
      blitter_scratch = static_cast<uint8_t*>(std::calloc(2048, 1));
      ok = s->dirty_lines && s->dirty_spans && s->device_palette && s->palette && s->color_association && s->key &&
           s->event_queue && s->event_lock && blitter_scratch;
    }
    // The shared scratch is freed too, since it may have been allocated before another allocation
    // failed.
    if (!ok) {
      if (s) FreeScreen(s);
      std::free(blitter_scratch);
      blitter_scratch = nullptr;
      ClearGraphicsHooks();
      rt::view_print_top = rt::view_print_bottom = -1;
      return rt::SetError(rt::ERR_OUT_OF_MEMORY);
    }
    // Flags of -1 carry no option bits.
    if (flags != -1) {
      if (flags & MODE_ALPHA_PRIMITIVES) s->flags |= SCREEN_ALPHA_PRIMITIVES;
      if (flags & MODE_OPENGL) s->flags |= SCREEN_OPENGL;
    }
    if (rt::CpuIdentify() & rt::CPU_HAS_SIMD) s->flags |= SCREEN_HAS_SIMD;
    ExpandFontStore();

    // The title must exist before ChooseDriver, because init receives window_title.
    DefaultTitle();
    // The drivers read the new record while they start (size, depth, framebuffer).
    s->driver = &DriverNull;
    screen_context = s;
    const DisplayDriver* driver = ChooseDriver(s, refresh_rate, flags);
    if (!driver) {
      screen_context = nullptr;
      FreeScreen(s);
      std::free(blitter_scratch);
      blitter_scratch = nullptr;
      CloseMode();
      ClearGraphicsHooks();
      rt::view_print_top = rt::view_print_bottom = -1;
      return rt::SetError(rt::ERR_NOT_POSSIBLE);
    }
    s->driver = driver;
    SetPalette(-1, 0, 0, 0);
    // AllocateTextPages below sizes its pages from these fields.
    s->text_w = info->text_w;
    s->text_h = info->text_h;

    DrawContext* ctx = GetDrawContext();
    // screen_context now holds s, so TearDown runs the chosen driver's exit before freeing the
    // record.
    if (!ctx || !AllocateTextPages(s)) {
      TearDown();
      ClearGraphicsHooks();
      rt::view_print_top = rt::view_print_bottom = -1;
      return rt::SetError(rt::ERR_OUT_OF_MEMORY);
    }
    // Only the work page is blanked; the other text pages keep the zeroed cells from calloc.
    BlankTextPage(s, ctx->work_page, ctx->fg_color, ctx->bg_color);
    const PixelRoutines& r = PixelRoutinesFor(bpp);
    // The driver's update thread already reads the framebuffer: clear it under the lock and
    // have every row shown afresh.
    ScreenLock();
    for (int p = 0; p < num_pages; ++p)
      for (int y = 0; y < s->h; ++y) r.fill(s->page[p] + static_cast<size_t>(y) * s->pitch, ctx->bg_color, ctx->view_w);
    // Every scanline entry is marked, and MarkWholeRowsDirty also widens each row's span to the
    // full width.
    std::memset(s->dirty_lines, 1, static_cast<size_t>(s->h) * s->scanline_size);
    MarkWholeRowsDirty(s, 0, s->h - 1);
    ScreenUnlock();
    if (!close_mode_registered) {
      close_mode_registered = true;
      rt::RegisterExitHandler(CloseMode);
    }
  }

  // Runs after any mode change except the one made at exit. The third argument tells ViewPrint
  // whether a graphics mode is active.
  if (static_cast<uint32_t>(flags) != MODE_EXIT_MARKER) rt::ViewPrint(0, 0, screen_context ? 1 : 0);
  return rt::SetError(rt::ERR_OK);
}

// Builds a one-off mode description: one scanline per row, the 256-colour palette, the 8x8 font
// and w/8 x h/8 text cells capped at 255. For example, 800 x 600 gives 100 x 75 cells, and a width
// of 4000 gives 255 columns.
int32_t ScreenRes(int32_t w, int32_t h, int32_t depth, int32_t num_pages, int32_t flags,
                  int32_t refresh_rate) {
  // The mode record keeps sizes in 16 bits; larger ones cannot be described.
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF || !IsDepthOfRequest(depth))
    return rt::SetError(rt::ERR_NOT_POSSIBLE);
  ScreenModeInfo info{static_cast<uint16_t>(w), static_cast<uint16_t>(h), static_cast<uint8_t>(depth), 1,
                      &Palette256, &Font8x8, static_cast<uint8_t>(w / 8 > 255 ? 255 : w / 8),
                      static_cast<uint8_t>(h / 8 > 255 ? 255 : h / 8)};
  int32_t result = SetMode(&info, -1, depth, num_pages, refresh_rate, flags);
  if (result == rt::ERR_OK) rt::Runtime().screen_device.print_column = 0;
  return result;
}

int32_t ScreenMode(int32_t mode, int32_t depth, int32_t num_pages, int32_t flags, int32_t refresh_rate) {
  // The unsigned cast rejects negative modes too: -1 becomes 4294967295.
  if (static_cast<uint32_t>(mode) > 21) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  const ScreenModeInfo* info = nullptr;
  // Mode 0 keeps info null, which SetMode takes as text mode.
  if (mode != 0) {
    info = &mode_table[mode];
    if (info->w == 0) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  }
  int32_t result = SetMode(info, mode, depth, num_pages, refresh_rate, flags);
  if (result == rt::ERR_OK) rt::Runtime().screen_device.print_column = 0;
  return result;
}

int32_t ScreenModePages(int32_t mode, int32_t work_page, int32_t visible_page) {
  int32_t result = ScreenMode(mode, 0, 0, 0, 0);
  // The page hook runs only when the mode was set, a page other than 0 is asked for and the hook
  // is installed.
  if (result == rt::ERR_OK && (work_page != 0 || visible_page != 0)) {
    if (auto* page_set = rt::Runtime().hooks.page_set) page_set(work_page, visible_page);
  }
  return result;
}

// Used as the exit handler. MODE_EXIT_MARKER makes SetMode give the terminal back without clearing
// it and skip ViewPrint.
void CloseMode() {
  if (screen_context) SetMode(nullptr, 0, 0, 0, 0, static_cast<int32_t>(MODE_EXIT_MARKER));
}

// Takes at most 127 bytes, stops at an embedded NUL and marks the title as set. It passes the
// title to a running driver that can show it, and releases the temporary string on every path.
int32_t SetWindowTitle(rt::RtString* title) {
  std::memset(window_title, 0, sizeof window_title);
  if (title && title->data) {
    size_t n = static_cast<size_t>(rt::StringLength(title));
    if (n > sizeof window_title - 1) n = sizeof window_title - 1;
    std::memcpy(window_title, title->data, n);
    if (char* nul = static_cast<char*>(std::memchr(window_title, 0, n))) *nul = '\0';
  }
  title_set = true;
  if (screen_context && screen_context->driver->set_window_title)
    screen_context->driver->set_window_title(window_title);
  rt::ReleaseTemp(title);
  return rt::SetError(rt::ERR_OK);
}

DrawContext* current_draw_context = nullptr;

// Fetches this context slot and makes it current. When the slot's id differs from the mode's, all
// drawing state is reset and the row table is sized to the screen. If that table cannot be
// allocated, id 0 makes the next call try again.
DrawContext* RebuildDrawContext() {
  auto* ctx = static_cast<DrawContext*>(rt::GetContextSlot(rt::CONTEXT_SLOT_DRAW, sizeof(DrawContext)));
  current_draw_context = ctx;
  ScreenContext* s = screen_context;
  if (!ctx || !s || ctx->id == s->id) return ctx;
  std::free(ctx->line);
  std::memset(ctx, 0, sizeof *ctx);
  ctx->id = s->id;
  ctx->old_view_w = s->w;
  ctx->old_view_h = s->h;
  ctx->max_h = s->h;
  ctx->line = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(s->h), sizeof(uint8_t*)));
  if (!ctx->line) {
    ctx->id = 0;
    ctx->max_h = 0;
    return nullptr;
  }
  // Palette depths 5..8 draw in index 15; other depths use every colour bit. bg is 0xFF000000 at
  // 32 bits and 0 otherwise.
  ctx->fg_color = (s->depth >= 5 && s->depth <= 8) ? 15 : s->color_mask;
  ctx->bg_color = s->color_mask & 0xFF000000u;
  // This flag makes SelectTarget take the screen branch below and fill the row table from the work
  // page.
  ctx->flags = DRAW_VIEW_FROM_SAVED;
  SelectTarget(ctx, nullptr);
  ChoosePixelRoutines(ctx, s->bpp, 0xFF000000u);
  return ctx;
}

void SwitchTarget(DrawContext* ctx, const void* image) {
  ScreenContext* s = screen_context;
  // An image's header is read at every selection, not only when the address changes: a
  // buffer that GET has rewritten, or a new array at a freed one's address, must not be drawn
  // into with the rows of the old header.
  if (image) {
    // The screen's view is saved only when coming from the screen, so moving from one image to
    // another keeps it.
    if (!ctx->last_target) {
      ctx->old_view_x = ctx->view_x;
      ctx->old_view_y = ctx->view_y;
      ctx->old_view_w = ctx->view_w;
      ctx->old_view_h = ctx->view_h;
    }
    ctx->view_x = ctx->view_y = 0;
    const auto* header = static_cast<const uint32_t*>(image);
    uint8_t* pixels;
    int32_t width, height, bpp, pitch;
    bool usable;
    // A first word of 7 selects the 32-byte header: pixel size, width, height and pitch in words
    // 1..4. Otherwise word 0 packs the pixel size in bits 0..2, the width in bits 3..15 and the
    // height in bits 16..31, and the pixels follow at 4 bytes. For example, 320 x 200 at 4 bytes
    // is 0x00C80A04.
    if (header[0] == 7) {
      width = static_cast<int32_t>(header[2]);
      height = static_cast<int32_t>(header[3]);
      bpp = static_cast<int32_t>(header[1]);
      pitch = static_cast<int32_t>(header[4]);
      pixels = const_cast<uint8_t*>(static_cast<const uint8_t*>(image)) + 32;
      usable = width >= 0 && height >= 0 && pitch >= 0;
    } else {
      width = static_cast<int32_t>((header[0] >> 3) & 0x1FFF);
      height = static_cast<int32_t>(header[0] >> 16);
      bpp = s->bpp;
      pitch = width * s->bpp;
      pixels = const_cast<uint8_t*>(static_cast<const uint8_t*>(image)) + 4;
      // Pixels of another size than the screen's are no target at this depth.
      usable = (header[0] & 7) == 0 || static_cast<int32_t>(header[0] & 7) == s->bpp;
    }
    // Rows that overlap (a pitch shorter than a row) are no image to draw into; without them
    // the row table is bounded by the buffer's own size. An image with no pixels needs none.
    // Pixels are written whole, so every row starts on a multiple of the pixel size.
    usable = usable && (bpp == 1 || bpp == 2 || bpp == 4) && pitch >= int64_t{width} * bpp &&
             pitch % bpp == 0 && reinterpret_cast<uintptr_t>(pixels) % static_cast<uintptr_t>(bpp) == 0;
    if (!usable || width == 0 || height == 0) {
      // Nothing can be drawn into it: an empty view, and for an unusable header a pixel size
      // of 0 that PUT and GET refuse.
      width = height = 0;
      if (!usable) bpp = pitch = 0;
    }
    ctx->view_w = width;
    ctx->view_h = height;
    ctx->target_bpp = bpp;
    ctx->target_pitch = pitch;
    // The row table only grows, to the tallest target seen. If it cannot grow, the view is cut to
    // the rows it can hold.
    if (ctx->max_h < height) {
      auto* grown = static_cast<uint8_t**>(std::realloc(ctx->line, static_cast<size_t>(height) * sizeof(uint8_t*)));
      if (!grown) {
        height = ctx->view_h = ctx->max_h;  // draw into the rows we can address
      } else {
        ctx->line = grown;
        ctx->max_h = height;
      }
    }
    for (int32_t i = 0; i < height; ++i) ctx->line[i] = pixels + static_cast<size_t>(i) * ctx->target_pitch;
    ChoosePixelRoutines(ctx, ctx->target_bpp, 0xFF000000u);
    ctx->flags |= DRAW_TARGET_IMAGE;
  } else if (!image && (ctx->flags & (DRAW_VIEW_FROM_SAVED | DRAW_TARGET_IMAGE))) {
    ctx->view_x = ctx->old_view_x;
    ctx->view_y = ctx->old_view_y;
    ctx->view_w = ctx->old_view_w;
    ctx->view_h = ctx->old_view_h;
    ctx->target_bpp = s->bpp;
    ctx->target_pitch = s->pitch;
    uint8_t* base = s->page[ctx->work_page];
    for (int32_t i = 0; i < s->h; ++i) ctx->line[i] = base + static_cast<size_t>(i) * s->pitch;
    ChoosePixelRoutines(ctx, s->bpp, 0xFF000000u);
    ctx->flags &= ~(DRAW_VIEW_FROM_SAVED | DRAW_TARGET_IMAGE);
  }
  ctx->last_target = image;
}

// When the ring is full, the oldest event is dropped. With head 3 and tail 2, next is 3, so head
// moves to 4. The ring holds at most EVENT_RING_SIZE - 1 events.
void PostEvent(const WindowEvent& event) {
  ScreenContext* s = screen_context;
  if (!s) return;
  rt::LockAcquire(s->event_lock);
  s->event_queue[s->event_tail] = event;
  const int32_t next = (s->event_tail + 1) & (EVENT_RING_SIZE - 1);
  if (next == s->event_head) s->event_head = (next + 1) & (EVENT_RING_SIZE - 1);
  s->event_tail = next;
  rt::LockRelease(s->event_lock);
}

// A null event pointer just discards the oldest event.
bool PollEvent(WindowEvent* event) {
  ScreenContext* s = screen_context;
  if (!s) return false;
  rt::LockAcquire(s->event_lock);
  const bool any = s->event_head != s->event_tail;
  if (any) {
    if (event) *event = s->event_queue[s->event_head];
    s->event_head = (s->event_head + 1) & (EVENT_RING_SIZE - 1);
  }
  rt::LockRelease(s->event_lock);
  return any;
}

void ScreenLockProgram() {
  ScreenContext* s = screen_context;
  // Does nothing without a mode or when already locked, so calls do not stack.
  if (!s || (s->flags & SCREEN_LOCKED)) return;
  s->driver->lock();
  s->flags |= SCREEN_LOCKED;
}

void ScreenUnlockProgram() {
  ScreenContext* s = screen_context;
  // The program cannot release a lock while SCREEN_AUTO_LOCKED is set.
  if (!s || !(s->flags & SCREEN_LOCKED) || (s->flags & SCREEN_AUTO_LOCKED)) return;
  s->flags &= ~SCREEN_LOCKED;
  s->driver->unlock();
}

void MarkWholeRowsDirty(ScreenContext* s, int first, int last) {
  // Clamped to the screen: -5..h+10 becomes 0..h-1. Only the first h bytes of dirty_lines are
  // marked here, one per pixel row.
  first = std::max(first, 0);
  last = std::min(last, s->h - 1);
  if (first > last) return;
  std::memset(s->dirty_lines + first, 1, static_cast<size_t>(last - first) + 1);
  std::fill(s->dirty_spans + first, s->dirty_spans + last + 1, DirtySpan{0, s->w - 1});
}

void ClearDirtyRows(ScreenContext* s) {
  // Unlike marking, this clears every scanline entry.
  std::memset(s->dirty_lines, 0, static_cast<size_t>(s->h) * s->scanline_size);
  std::fill_n(s->dirty_spans, s->h, DIRTY_SPAN_NONE);
}

bool AnyRowDirty(const ScreenContext* s) {
  // A missing dirty table counts as clean, and only the first h bytes are searched.
  return s->dirty_lines && std::memchr(s->dirty_lines, 1, static_cast<size_t>(s->h)) != nullptr;
}

namespace {

// The presenting thread's wake-up of the current mode, null while there is none.
std::atomic<void (*)()> presenting_wake{nullptr};

}  // namespace

// Passing null means no thread is woken.
void SetPresentingThread(void (*wake)()) { presenting_wake = wake; }

bool ScreenShowSoon() {
  // The pointer is read once, and that value is the one called. The result says whether a wake-up
  // ran.
  void (*const wake)() = presenting_wake.load();
  if (!wake) return false;
  wake();
  return true;
}

}  // namespace kx::gfx
