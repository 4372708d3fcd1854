// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 window: creation with its class, title, protocols and desktop properties (process,
// host, type, icon), the window manager's state, its place, and the pointer over it.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/drivers/title_utf8.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/program_icon.h"
#include "gfx/screen.h"

namespace kx::gfx {

namespace {

using namespace std::chrono_literals;

uint32_t user_time = 0;  // server time of the user's latest action for the window, 0 unknown
int made_w = 0, made_h = 0;  // the size the window was made with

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

// An EWMH request about our window to the window manager (sent to the root; the fourth
// field names an application as its source).
void SendWmRequest(Display* d, Window window, Atom type, long l0, long l1, long l2) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = 1;
  const Window root = RootWindow(d, x11.screen);
  XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
}

// An EWMH window manager runs: the root names a check window that names itself.
bool WindowManagerRuns(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  auto named = [&](Window w) -> Window {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1 && format == 32) found = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return found;
  };
  const Window wm = named(RootWindow(d, x11.screen));
  return wm != 0 && named(wm) == wm;
}

// The launch's time from the desktop's startup notification ("..._TIME<server time>" at the
// end of DESKTOP_STARTUP_ID), 0 when the launcher gave none.
uint32_t LaunchTime() {
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  if (!id) return 0;
  const char* at = std::strstr(id, "_TIME");
  if (!at) return 0;
  for (const char* next; (next = std::strstr(at + 1, "_TIME"));) at = next;
  char* end = nullptr;
  const unsigned long time = std::strtoul(at + 5, &end, 10);
  return end != at + 5 && *end == '\0' && time <= 0xFFFFFFFFul ? static_cast<uint32_t>(time) : 0;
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

void NoteUserTime(Time time) { user_time = static_cast<uint32_t>(time); }

void WindowPlacedAt(int* out_x, int* out_y) {
  X11State& ws = x11;
  ::Display* d = ws.display;
  if (!d || !ws.window) return;
  // A maximised window stands where the window manager put it for the maximise: the place
  // known from before is the one to come back to. (Some set the state after the new size, so
  // a size other than the window's own counts as maximised too.)
  bool maximised, fullscreen;
  ReadWmState(&maximised, &fullscreen);
  XWindowAttributes attributes;
  if (maximised || !XGetWindowAttributes(d, ws.window, &attributes) || attributes.width != made_w ||
      attributes.height != made_h)
    return;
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
    // The size belongs to the program: no edge resize. A window manager offers its maximise
    // (title button, double click, keys, task bar) only for a window it may resize, and a
    // maximise becomes full screen here: in a window that may switch, the width may grow in
    // steps wider than any screen, so that no drag changes it; the fixed height keeps it a
    // window of fixed size for compositors that float those (sway). Full screen, and a window
    // that never switches, have one size only.
    size->flags = PPosition | USPosition | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->min_width = size->max_width = w;
    size->min_height = size->max_height = h;
    if (!(window_state.mode_flags & (MODE_FULLSCREEN | MODE_NO_SWITCH))) {
      constexpr int kLargestSize = 32767;  // of an X window
      size->flags |= PBaseSize | PResizeInc;
      size->max_width = kLargestSize;
      size->base_width = w;
      size->base_height = h;
      size->width_inc = kLargestSize;
      size->height_inc = 1;
    }
    XSetWMNormalHints(d, window, size);
    XFree(size);
  }
  // The time of the user's action this window answers (the launch, a switch): the window
  // manager weighs it against the user's later work in other windows before it gives the
  // focus. Unknown (0): its own rules alone.
  const uint32_t asked_at = window_state.switching ? user_time : LaunchTime();
  if (asked_at != 0) {
    const long time = asked_at;
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
  }
  window_state.client_w = made_w = w;
  window_state.client_h = made_h = h;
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
  // take a moment to frame it), up to a second. The wait watches the connection, so the map
  // is seen as soon as the server tells it (a bare server does so within a round trip).
  XEvent ev;
  bool mapped = false;
  const auto start = std::chrono::steady_clock::now();
  auto asked = start;
  for (;;) {
    if (XCheckTypedWindowEvent(d, window, MapNotify, &ev)) {
      mapped = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start >= 1s) break;
    // A window manager that is still starting may drop the request: it is asked again.
    if (now - asked >= 250ms) {
      XMapRaised(d, window);
      asked = now;
    }
    XFlush(d);
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 2);
  }
  // A window manager that takes longer (one still starting, a busy compositor) maps it later:
  // what follows the map is then done when the event tells it (AfterWindowMapped).
  x11.map_awaited = !mapped;
  x11.activate_at = window_state.switching ? asked_at : 0;
  if (mapped) AfterWindowMapped();
  XFlush(d);
  return 0;
}

void AfterWindowMapped() {
  X11State& ws = x11;
  Display* d = ws.display;
  const Window window = ws.window;
  ws.map_awaited = false;
  if (!d || !window) return;
  if (WindowManagerRuns(d)) {
    // The focus is the window manager's to give, never taken: a new window has only its user
    // time, which the window manager weighs (some grant any activation request, whatever its
    // time). A window that replaces ours at the user's request (a switch) asks for the focus
    // ours had, with the time of that request. Full screen is asked for again once the window
    // is mapped: a window manager that reads the state only through requests (the Xwayland of
    // a compositor) would otherwise keep a floating window of the screen's size.
    if (ws.activate_at != 0)
      SendWmRequest(d, window, XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 1, static_cast<long>(ws.activate_at), 0);
    if (window_state.mode_flags & MODE_FULLSCREEN)
      SendWmRequest(d, window, ws.net_wm_state, 1, static_cast<long>(ws.net_wm_state_fullscreen), 0);
  } else {
    // A bare server: keys would follow the pointer; the window takes them as a new window does.
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
  }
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
