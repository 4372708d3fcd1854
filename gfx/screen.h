// SPDX-License-Identifier: GPL-2.0-or-later
// The active graphics mode (ScreenContext), the drawing state (DrawContext), mode setup and
// teardown, the framebuffer lock protocol and the event ring.
#pragma once
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>

#include "gfx/drivers/driver.h"
#include "runtime/runtime.h"

namespace kx::gfx {

struct FontDescriptor;
struct PaletteDescriptor;
struct DrawContext;

struct ScreenModeInfo {
  uint16_t w;  // 0 = the mode does not exist
  uint16_t h;
  uint8_t depth;
  uint8_t scanline_size;  // display rows per framebuffer row
  const PaletteDescriptor* default_palette;
  const FontDescriptor* font;
  uint8_t text_w;
  uint8_t text_h;
};

// The columns x0..x1 that drawing touched in one framebuffer row since the row was last
// shown. A flagged row whose span is empty (x0 > x1) is shown whole: a writer that only sets
// the row's flag still gets every pixel of it shown.
struct DirtySpan {
  int32_t x0, x1;
};
inline constexpr DirtySpan DIRTY_SPAN_NONE = {INT32_MAX, -1};

struct TextCell {
  uint32_t code;  // character 0..255 in the low 16 bits
  uint32_t fg;
  uint32_t bg;
};

// Event types posted by the window side.
enum WindowEventType : int32_t {
  EVENT_KEY_PRESS = 1, EVENT_KEY_RELEASE, EVENT_KEY_REPEAT, EVENT_MOUSE_MOVE,
  EVENT_MOUSE_BUTTON_PRESS, EVENT_MOUSE_BUTTON_RELEASE, EVENT_MOUSE_DOUBLE_CLICK,
  EVENT_MOUSE_WHEEL, EVENT_MOUSE_ENTER, EVENT_MOUSE_EXIT, EVENT_WINDOW_GOT_FOCUS,
  EVENT_WINDOW_LOST_FOCUS, EVENT_WINDOW_CLOSE, EVENT_MOUSE_HWHEEL,
};

// Five 32-bit fields; a..d mean scancode/ascii, x/y/dx/dy, button, z or hwheel by type.
struct WindowEvent {
  int32_t type;
  int32_t a, b, c, d;
};

inline constexpr int EVENT_RING_SIZE = 128;

// ScreenContext.flags bits.
inline constexpr uint32_t SCREEN_LOCKED = 0x1;
inline constexpr uint32_t SCREEN_AUTO_LOCKED = 0x2;
inline constexpr uint32_t SCREEN_LINE_FEED_PENDING = 0x4;
inline constexpr uint32_t SCREEN_ALPHA_PRIMITIVES = 0x8;
inline constexpr uint32_t SCREEN_HAS_SIMD = 0x1000000;
inline constexpr uint32_t SCREEN_OPENGL = 0x20000000;

struct ScreenContext {
  int32_t id;
  int32_t mode_num;  // 1..21, or -1 for a ScreenRes mode
  uint8_t** page;
  int32_t num_pages;
  int32_t visible_page;
  uint8_t* framebuffer;  // page[visible_page]
  int32_t w, h;
  int32_t depth;  // 1, 2, 4, 8, 16 or 32
  int32_t bpp;
  int32_t pitch;
  uint32_t* palette;          // 256 entries, red in bits 0..7
  uint32_t* device_palette;   // 256 entries, red in bits 0..7
  uint8_t* color_association; // 16 entries
  uint8_t* dirty_lines;       // h * scanline_size flags
  DirtySpan* dirty_spans;     // h spans, one per framebuffer row: see DirtySpan
  const DisplayDriver* driver;
  uint32_t color_mask;
  const PaletteDescriptor* default_palette;
  int32_t scanline_size;
  int32_t cursor_x, cursor_y;
  const FontDescriptor* font;
  int32_t text_w, text_h;
  uint8_t* key;  // 128 down flags by scan code
  int32_t refresh_rate;
  TextCell** con_pages;
  WindowEvent* event_queue;
  int32_t event_head, event_tail;
  rt::RuntimeLock* event_lock;
  uint32_t flags;
};

extern ScreenContext* screen_context;   // null while no mode is active
extern uint8_t* blitter_scratch;        // 2048 bytes, allocated at each mode set

// Pixel routines of one bytes-per-pixel class.
using PutPixelFn = void (*)(DrawContext* ctx, int x, int y, uint32_t color);
using GetPixelFn = uint32_t (*)(DrawContext* ctx, int x, int y);
using PixelSetFn = void (*)(void* row, uint32_t color, int n);
using PixelCopyFn = void (*)(void* dst, const void* src, int n);

// DrawContext.flags bits.
inline constexpr uint32_t DRAW_VIEW_FROM_SAVED = 0x1;
inline constexpr uint32_t DRAW_TARGET_IMAGE = 0x2;
inline constexpr uint32_t DRAW_WINDOW_MAPPING = 0x4;
inline constexpr uint32_t DRAW_WINDOW_SCREEN_ORIENTED = 0x8;
inline constexpr uint32_t DRAW_VIEW_SET = 0x10;
inline constexpr uint32_t DRAW_ABSOLUTE = 0x20;

struct PutRoutineTable;

struct DrawContext {
  int32_t id;
  int32_t work_page;
  uint8_t** line;
  int32_t max_h;
  int32_t target_bpp, target_pitch;
  const void* last_target;
  float last_x, last_y;
  int32_t view_x, view_y, view_w, view_h;
  int32_t old_view_x, old_view_y, old_view_w, old_view_h;
  float win_x, win_y, win_w, win_h;
  uint32_t fg_color, bg_color;
  PutPixelFn put_pixel;
  GetPixelFn get_pixel;
  PixelSetFn pixel_set;
  const PutRoutineTable* trans_routines;
  const PutRoutineTable* pset_routines;
  int32_t reserved[8];
  uint32_t flags;
};

// Mode setup.
int32_t ScreenRes(int32_t w, int32_t h, int32_t depth, int32_t num_pages, int32_t flags,
                  int32_t refresh_rate);
int32_t ScreenMode(int32_t mode, int32_t depth, int32_t num_pages, int32_t flags,
                   int32_t refresh_rate);
int32_t ScreenModePages(int32_t mode, int32_t work_page, int32_t visible_page);
int32_t SetMode(const ScreenModeInfo* info, int32_t mode_num, int32_t depth, int32_t num_pages,
                int32_t refresh_rate, int32_t flags);
void CloseMode();
int32_t SetWindowTitle(rt::RtString* title);
const char* WindowTitle();
// The numbered mode table, 1..21 (index 0 unused).
const ScreenModeInfo* ModeInfo(int32_t mode);

// The drawing context, rebuilt when the mode changed since it was last built.
DrawContext* RebuildDrawContext();
extern DrawContext* current_draw_context;  // slot 4, once created
inline DrawContext* GetDrawContext() {
  DrawContext* ctx = current_draw_context;
  if (ctx && screen_context && ctx->id == screen_context->id) return ctx;
  return RebuildDrawContext();
}
// Makes an image (or, for null, the work page) the drawing target. Drawing on the work page
// again and again costs one test.
void SwitchTarget(DrawContext* ctx, const void* image);
inline void SelectTarget(DrawContext* ctx, const void* image) {
  if (!image && !(ctx->flags & (DRAW_VIEW_FROM_SAVED | DRAW_TARGET_IMAGE))) [[likely]]
    ctx->last_target = nullptr;
  else
    SwitchTarget(ctx, image);  // an image's header is read at every selection
}
void PostEvent(const WindowEvent& event);
// Takes the oldest event; false when the ring is empty.
bool PollEvent(WindowEvent* event);

// Framebuffer lock protocol as every drawing operation performs it.
inline void ScreenLock() {
  ScreenContext* s = screen_context;
  if (!(s->flags & (SCREEN_LOCKED | SCREEN_AUTO_LOCKED))) {
    s->driver->lock();
    s->flags |= SCREEN_LOCKED | SCREEN_AUTO_LOCKED;
  }
}
inline void ScreenUnlock() {
  ScreenContext* s = screen_context;
  if (s->flags & SCREEN_AUTO_LOCKED) {
    s->driver->unlock();
    s->flags &= ~(SCREEN_LOCKED | SCREEN_AUTO_LOCKED);
  }
}
// The program's own lock, held across several drawing operations (never nested).
void ScreenLockProgram();
void ScreenUnlockProgram();

// Asks the driver's own presenting thread (a window driver's update thread) to bring the
// framebuffer to the window now rather than at its next turn; false when the driver has no
// such thread (the picture shows at the program's flip, or nowhere).
bool ScreenShowSoon();
// For a driver whose own thread presents, while its mode lasts: wake ends that thread's wait
// for its next turn (a routine that does nothing when the thread polls); null at the end.
void SetPresentingThread(void (*wake)());

// (Re)allocates one zeroed text-cell buffer per page for the current grid; false when out
// of memory. BlankTextPage fills one page's cells with blanks in the given colours.
bool AllocateTextPages(ScreenContext* s);
void BlankTextPage(ScreenContext* s, int page, uint32_t fg, uint32_t bg);

// Marks columns x0..x1 of framebuffer rows first..last (inclusive) dirty when the context's
// target is the visible page; the caller has clipped both ranges to the screen. One pixel, as
// every one-pixel drawing marks, is a flag and two compares.
inline void MarkDirtySpan(DirtySpan* span, int x0, int x1) {
  span->x0 = x0 < span->x0 ? x0 : span->x0;
  span->x1 = x1 > span->x1 ? x1 : span->x1;
}
inline void MarkDirtyRows(const DrawContext* ctx, int first, int last, int x0, int x1) {
  ScreenContext* s = screen_context;
  if (ctx->line[0] != s->framebuffer || first > last) return;
  // The flags go first, in one store or one memset: a byte store may alias the context, so
  // flags set inside the span loop made it load both arrays' addresses afresh on every row.
  if (first == last) s->dirty_lines[first] = 1;
  else std::memset(s->dirty_lines + first, 1, static_cast<size_t>(last - first) + 1);
  DirtySpan* const spans = s->dirty_spans;
  for (int y = first; y <= last; ++y) MarkDirtySpan(spans + y, x0, x1);
}
// Rows first..last of the visible page dirty across their whole width (a new palette, a
// page flip, a mode's first clear), whatever the drawing target.
void MarkWholeRowsDirty(ScreenContext* s, int first, int last);
// Clears every row's flag and span: what they marked has been shown.
void ClearDirtyRows(ScreenContext* s);
// True when a row of the visible page waits to be shown.
bool AnyRowDirty(const ScreenContext* s);

}  // namespace kx::gfx
