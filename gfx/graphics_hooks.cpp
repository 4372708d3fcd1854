// SPDX-License-Identifier: GPL-2.0-or-later
// The console hook table of a graphics mode, in slot order.
#include "gfx/graphics_hooks.h"

#include <cstring>

#include "gfx/key_buffer.h"
#include "gfx/line_input.h"
#include "gfx/screen.h"
#include "gfx/text_console.h"
#include "runtime/runtime.h"

namespace kx::gfx {

namespace {

// Connects the runtime's console hooks to graphics-mode routines while a screen mode is active.
// The mouse routines check that a screen context exists and that its driver offers the operation,
// then call the driver with the screen lock held, so the call does not overlap other screen work.
// Each reports its outcome through rt::SetError. InstallGraphicsHooks fills the hook table and
// then sets up close requests; ClearGraphicsHooks zeroes the whole table.
int32_t GfxGetMouse(int32_t* x, int32_t* y, int32_t* wheel, int32_t* buttons, int32_t* clip) {
  ScreenContext* s = screen_context;
  int result = -1;
  int vx = 0, vy = 0, vw = 0, vb = 0, vc = 0;
  if (s && s->driver->get_mouse) {
    ScreenLock();
    result = s->driver->get_mouse(&vx, &vy, &vw, &vb, &vc);
    ScreenUnlock();
  }
  // No context, no driver routine, or a driver failure all make every value -1; a null output
  // pointer is skipped.
  if (result != 0) vx = vy = vw = vb = vc = -1;
  if (x) *x = vx;
  if (y) *y = vy;
  if (wheel) *wheel = vw;
  if (buttons) *buttons = vb;
  if (clip) *clip = vc;
  return rt::SetError(result == 0 ? rt::ERR_OK : rt::ERR_NOT_POSSIBLE);
}

int32_t GfxSetMouse(int32_t x, int32_t y, int32_t cursor, int32_t clip) {
  ScreenContext* s = screen_context;
  // Without a driver routine the call fails before the lock is taken.
  if (!s || !s->driver->set_mouse) return rt::SetError(rt::ERR_NOT_POSSIBLE);
  ScreenLock();
  int result = s->driver->set_mouse(x, y, cursor, clip);
  ScreenUnlock();
  return rt::SetError(result == 0 ? rt::ERR_OK : rt::ERR_NOT_POSSIBLE);
}

void GfxViewUpdate(int32_t) {}

// A graphics console always reports 0 for every argument.
int32_t GfxIsRedirected(int32_t) { return 0; }

}  // namespace

void InstallGraphicsHooks() {
  rt::ConsoleHooks& h = rt::Runtime().hooks;
  h.inkey = GfxInkey;
  h.getkey = GfxGetkey;
  h.keyhit = GfxKeyHit;
  h.cls = GfxCls;
  h.color = GfxColor;
  h.locate = GfxLocate;
  h.width = GfxWidth;
  h.get_x = GfxGetX;
  h.get_y = GfxGetY;
  h.get_xy = GfxGetXY;
  h.get_size = GfxGetSize;
  h.print_buffer = GfxPrintBuffer;
  h.print_buffer_wide = GfxPrintBufferWide;
  h.multikey = GfxMultikey;
  h.get_mouse = GfxGetMouse;
  h.set_mouse = GfxSetMouse;
  h.port_in = GfxPortIn;
  h.port_out = GfxPortOut;
  h.view_update = GfxViewUpdate;
  h.read_string = GfxReadString;
  h.line_input = GfxLineInput;
  h.line_input_wide = GfxLineInputWide;
  h.read_cell = GfxReadCell;
  h.sleep = GfxSleep;
  h.is_redirected = GfxIsRedirected;
  h.page_copy = GfxPageCopy;
  h.page_set = GfxPageSet;
  InstallCloseRequests();
}

void ClearGraphicsHooks() { std::memset(&rt::Runtime().hooks, 0, sizeof(rt::ConsoleHooks)); }

}  // namespace kx::gfx
