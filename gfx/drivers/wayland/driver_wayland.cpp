// SPDX-License-Identifier: GPL-2.0-or-later
// The "DirectX" driver on a Wayland compositor: the Wayland side of the window thread (the
// connection, its events, the seat) and the present pipeline's transport into wl_shm buffers
// at the compositor's pace. No compositor: init fails at once (or within the connection
// bound) and the X11 drivers take over.
#include <errno.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/drivers/driver.h"
#include "gfx/drivers/present.h"
#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/drivers/window_thread.h"
#include "gfx/screen.h"
#include "gfx/window_scale.h"

namespace kx::gfx::wl {

Mode mode;

namespace {

// ---- The window system ---------------------------------------------------------------------

void Prepare() {}

bool Open() {
  const WindowState& ws = window_state;
  // The app id is the desktop file's name: docks and switchers find the installed icon by it.
  mode = Mode{ws.mode_w, ws.mode_h, ws.mode_flags, ws.title[0] ? ws.title : "weihnachten", UserWindowScale()};
  window_state.scale = mode.user_scale > 0 ? mode.user_scale : 1;
  if (Connect()) return true;
  Disconnect();  // a compositor that answered without what a window needs
  return false;
}

void Close() { Disconnect(); }

// Reads what the compositor sent without waiting; the listeners run under the lock, in
// HandleEvents. A broken connection ends the process.
void ReadEvents() {
  wl_display* d = conn.display;
  if (wl_display_prepare_read(d) != 0) return;  // events wait already
  if (wl_display_flush(d) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(d);
    ConnectionLost();
  }
  pollfd p{wl_display_get_fd(d), POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (wl_display_read_events(d) < 0) ConnectionLost();
  } else {
    wl_display_cancel_read(d);
  }
}

void HandleEvents() {
  if (wl_display_dispatch_pending(conn.display) < 0) ConnectionLost();
  RepeatKeys();
}

// A frame noted while the compositor was busy goes out once it is ready; then everything
// asked of it is sent.
void RunDeferred(bool threaded) {
  CarryOutRequests(threaded);
  CommitFrame();
  if (wl_display_flush(conn.display) < 0 && errno != EAGAIN) ConnectionLost();
}

void ApplyTitle() {
  SetTitle(window_state.title);
  wl_display_flush(conn.display);
}

// The compositor places windows; a client neither knows nor sets its position.
int MoveWindow(int, int) { return 0; }

// A Wayland client cannot move the pointer nor confine it by itself: the position is taken
// as the program's, and the confinement is only remembered.
bool SetPointer(int, int, int show, int) {
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (!caller_locked) WindowLock();
  const bool shown = top.surface != nullptr;
  if (shown && show >= 0) {
    SetCursorVisible(show > 0);
    wl_display_flush(conn.display);
  }
  if (!caller_locked) WindowUnlock();
  return shown;
}

void ConfinePointer(bool) {}

int WaitFd() { return conn.display ? wl_display_get_fd(conn.display) : -1; }

// Whether the update thread must not sleep on the connection alone (lock held): events read
// and not yet handled, a held key repeating, a layout a configure asked for.
bool EventsWaiting() {
  if (!conn.display) return false;
  if ((seat.repeat_key && window_state.is_active) || top.layout_stale) return true;
  if (wl_display_prepare_read(conn.display) != 0) return true;
  wl_display_cancel_read(conn.display);
  return false;
}

const WindowSystem kWaylandSystem = {
    Prepare,    Open,       Close,          ReadEvents, HandleEvents, RunDeferred,
    ApplyTitle, MoveWindow, SetPointer, ConfinePointer, WaitFd,       EventsWaiting,
};

// ---- The transport ---------------------------------------------------------------------------

int RefreshRate() {
  int best = 0;
  for (const Output& o : conn.outputs)
    if (o.refresh_mhz > best) best = o.refresh_mhz;
  return (best + 500) / 1000;
}

int Start() {
  window_state.blitter = PresentBlitter(32, 0);  // XRGB8888: red in bits 16..23
  if (!window_state.blitter || !CreateToplevel()) return -1;
  if (screen_context) screen_context->refresh_rate = RefreshRate();
  return 0;
}

void Stop() {
  PresentForget();
  DestroyToplevel();
}

// The compositor asks for no paint: every frame is a whole buffer it keeps.
void Paint(int, int, int, int) {}

constexpr PresentTransport kTransport = {
    Start, Stop, nullptr, FollowLayout, nullptr, RefreshKeyStates, NoteDamage, true,
};

void UpdateLoop() { PresentLoop(kTransport); }

// ---- Operations ----------------------------------------------------------------------------

int WaylandInit(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  if (!CompositorSocketPresent()) return -1;  // an X11 session: no thread is started for nothing
  if (flags & (MODE_OPENGL | MODE_SHAPED_WINDOW)) return -1;
  std::memset(&window_state, 0, sizeof window_state);
  PresentNewMode();
  window_state.hooks = WindowHooks{Start, Stop, Paint, UpdateLoop, nullptr, SwitchFullscreen};
  window_state.system = &kWaylandSystem;
  return StartWindow(title, w, h, depth, refresh_rate, flags);
}

// The outputs' current sizes while the window is shown; 32 bits is the buffers' depth.
int* WaylandFetchModes(int depth, int* count) {
  *count = 0;
  if (depth != 32 && depth != 24) return nullptr;
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (!caller_locked) WindowLock();
  std::vector<int> sizes;
  if (WindowRunning())
    for (const Output& o : conn.outputs)
      if (o.width > 0 && o.height > 0) sizes.push_back(static_cast<int>((o.width << 16) | (o.height & 0xFFFF)));
  if (!caller_locked) WindowUnlock();
  if (sizes.empty()) return nullptr;
  int* out = static_cast<int*>(std::malloc(sizes.size() * sizeof(int)));
  if (!out) return nullptr;
  std::memcpy(out, sizes.data(), sizes.size() * sizeof(int));
  *count = static_cast<int>(sizes.size());
  return out;
}

}  // namespace
}  // namespace kx::gfx::wl

namespace kx::gfx {

const DisplayDriver DriverWaylandShm = {
    "DirectX",       wl::WaylandInit,  StopWindow,       WindowLock,
    WindowUnlock,    WindowSetPalette, WindowFrameSleep, WindowGetMouse,
    WindowSetMouse,  WindowSetTitle,   WindowSetPos,     wl::WaylandFetchModes,
    nullptr,         nullptr,
};

}  // namespace kx::gfx
