// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 window: creation with its class, title, protocols and desktop properties (process,
// host, type, icon), the window manager's state, its place, and the pointer over it.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gfx/drivers/title_utf8.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/program_icon.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

using namespace std::chrono_literals;

void ClipToClient() {
  X11State& ws = x11;
  if (!ws.window) return;
  XGrabPointer(ws.display, ws.window, True,
               ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
               GrabModeAsync, GrabModeAsync, ws.window, None, CurrentTime);
}

void ReleaseClip() {
  if (x11.display) XUngrabPointer(x11.display, CurrentTime);
}

void ApplyTitle() {
  X11State& ws = x11;
  if (!ws.display || !ws.window) return;
  XStoreName(ws.display, ws.window, window_state.title);
  const std::string utf8 = TitleUtf8(window_state.title);
  XChangeProperty(ws.display, ws.window, ws.net_wm_name, ws.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
}

// What the desktop reads of a window beside its title and class: the process and the host
// (so that tools find the window by its process, and a hung one can be ended), the window's
// type, the program's icon, and whether a compositor may step aside (full screen).
void SetDesktopProperties(Window window) {
  X11State& ws = x11;
  Display* d = ws.display;
  const long pid = getpid();
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    char* list[1] = {host};
    XTextProperty text;
    if (XStringListToTextProperty(list, 1, &text)) {
      XSetWMClientMachine(d, window, &text);
      XFree(text.value);
    }
  }
  const Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&normal), 1);
  const std::vector<uint32_t>& icon = ProgramIcon();
  if (!icon.empty()) {
    const std::vector<long> cardinals(icon.begin(), icon.end());  // 32-bit items travel as longs
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(cardinals.data()), static_cast<int>(cardinals.size()));
  }
  if (window_state.mode_flags & MODE_FULLSCREEN) {
    const long bypass = 1;
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_BYPASS_COMPOSITOR", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&bypass), 1);
  }
}

}  // namespace

// What the window manager's state says of the window: maximised (either way), full screen.
void ReadWmState(bool* maximised, bool* fullscreen) {
  X11State& ws = x11;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  *maximised = *fullscreen = false;
  if (XGetWindowProperty(ws.display, ws.window, ws.net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success && data) {
    if (format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        if (atoms[i] == ws.net_wm_state_max_vert || atoms[i] == ws.net_wm_state_max_horz) *maximised = true;
        if (atoms[i] == ws.net_wm_state_fullscreen) *fullscreen = true;
      }
    }
    XFree(data);
  }
}

void WindowPlacedAt(int* out_x, int* out_y) {
  X11State& ws = x11;
  ::Display* d = ws.display;
  if (!d || !ws.window) return;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, ws.window, RootWindow(d, ws.screen), 0, 0, &x, &y, &child)) return;
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
  if (extents != None) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, ws.window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success && data) {
      if (format == 32 && n == 4) {
        const long* e = reinterpret_cast<const long*>(data);
        x -= static_cast<int>(e[0]);
        y -= static_cast<int>(e[2]);
      }
      XFree(data);
    }
  }
  *out_x = x;
  *out_y = y;
}

int CreateDriverWindow(int x, int y, int w, int h, bool override_redirect) {
  X11State& ws = x11;
  Display* d = ws.display;
  const Window root = RootWindow(d, ws.screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;
  attributes.border_pixel = 0;
  attributes.override_redirect = override_redirect ? True : False;
  // A driver may ask for a visual of its own (OpenGL's framebuffer configuration); the
  // window then needs a colour map of that visual.
  const bool own_visual = ws.visual && ws.visual != DefaultVisual(d, ws.screen);
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWOverrideRedirect | CWEventMask;
  if (own_visual) {
    if (!ws.colormap) ws.colormap = XCreateColormap(d, root, ws.visual, AllocNone);
    attributes.colormap = ws.colormap;
    mask |= CWColormap;
  }
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | FocusChangeMask | KeymapStateMask |
                          StructureNotifyMask | ExposureMask |
                          PropertyChangeMask;
  const Window window = XCreateWindow(d, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                      own_visual ? ws.visual_depth : CopyFromParent, InputOutput,
                                      own_visual ? ws.visual : CopyFromParent, mask, &attributes);
  if (!window) return -1;
  ws.window = window;

  XClassHint class_hint;
  class_hint.res_name = program_invocation_short_name;
  class_hint.res_class = window_state.class_name;
  XSetClassHint(d, window, &class_hint);
  ApplyTitle();
  Atom protocols[2] = {ws.wm_delete_window, ws.net_wm_ping};
  XSetWMProtocols(d, window, protocols, 2);
  SetDesktopProperties(window);

  XSizeHints* size = XAllocSizeHints();
  if (size) {
    // The size belongs to the program: no edge resize; a maximise becomes full screen.
    size->flags = PPosition | USPosition | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->min_width = size->max_width = w;
    size->min_height = size->max_height = h;
    XSetWMNormalHints(d, window, size);
    XFree(size);
  }
  window_state.client_w = w;
  window_state.client_h = h;
  XWMHints* hints = XAllocWMHints();
  if (hints) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(d, window, hints);
    XFree(hints);
  }
  if (window_state.mode_flags & MODE_NO_FRAME) {
    // Motif hints: decorations field only, no decorations.
    const long motif[5] = {2, 0, 0, 0, 0};
    const Atom motif_atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window, motif_atom, motif_atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
  }
  if (window_state.mode_flags & (MODE_ALWAYS_ON_TOP | MODE_FULLSCREEN)) {
    Atom states[2];
    int n = 0;
    if (window_state.mode_flags & MODE_ALWAYS_ON_TOP) states[n++] = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    if (window_state.mode_flags & MODE_FULLSCREEN) states[n++] = ws.net_wm_state_fullscreen;
    XChangeProperty(d, window, ws.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), n);
  }
  XMapRaised(d, window);
  // The first image must land on a viewable window: wait for the map (a window manager may
  // take a moment to frame it), then take the focus as a new foreground window does.
  XEvent ev;
  bool mapped = false;
  for (int waited = 0; waited < 1000 && !mapped; waited += 2) {
    if (XCheckTypedWindowEvent(d, window, MapNotify, &ev)) {
      mapped = true;
      break;
    }
    // A window manager that is still starting may drop the request: it is asked again.
    if (waited > 0 && waited % 250 == 0) XMapRaised(d, window);
    XFlush(d);
    std::this_thread::sleep_for(2ms);
  }
  if (mapped) XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XFlush(d);
  return 0;
}

bool SurfaceHoldsFramebufferBytes(const XImage* image, const Visual* visual) {
  const ScreenContext* s = screen_context;
  if (!s || s->scanline_size != 1) return false;
  const unsigned long r = visual->red_mask, g = visual->green_mask, b = visual->blue_mask;
  if (s->depth == 32) return image->bits_per_pixel == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
  if (s->depth == 16) return image->bits_per_pixel == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F;
  return false;
}

void X11ApplyTitle() {
  ApplyTitle();
  if (x11.display) XFlush(x11.display);
}

int X11MoveWindow(int x, int y) {
  X11State& ws = x11;
  int result = 0;
  if (ws.display && ws.window) {
    int old_x = 0, old_y = 0;
    Window child;
    XTranslateCoordinates(ws.display, ws.window, RootWindow(ws.display, ws.screen), 0, 0, &old_x, &old_y, &child);
    const int keep = static_cast<int>(0x80000000u);
    XMoveWindow(ws.display, ws.window, x == keep ? old_x : x, y == keep ? old_y : y);
    XFlush(ws.display);
    result = static_cast<int>((static_cast<uint32_t>(old_x) & 0xFFFF) | (static_cast<uint32_t>(old_y) << 16));
  }
  return result;
}

bool X11SetPointer(int x, int y, int show, int confine) {
  X11State& ws = x11;
  Display* d = ws.display;
  if (!d || !ws.window) return false;
  if (x >= 0) XWarpPointer(d, None, ws.window, 0, 0, 0, 0, x, y);
  if (show == 0) {
    if (!ws.blank_cursor) {
      static const char empty[8] = {};
      const Pixmap bits = XCreateBitmapFromData(d, ws.window, empty, 8, 8);
      XColor black{};
      ws.blank_cursor = XCreatePixmapCursor(d, bits, bits, &black, &black, 0, 0);
      XFreePixmap(d, bits);
    }
    XDefineCursor(d, ws.window, ws.blank_cursor);
  } else if (show > 0) {
    XUndefineCursor(d, ws.window);
  }
  if (confine == 0) ReleaseClip();
  else if (confine > 0) ClipToClient();
  XFlush(d);
  return true;
}

void X11ConfinePointer(bool confine) {
  if (confine) ClipToClient();
  else ReleaseClip();
}

}  // namespace kx::gfx
