// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 backend of the window side: its connection record, the WindowSystem table it hands
// to the window thread, and what the X11 drivers ("DirectX", "GDI", "OpenGL") call of it.
// Only this folder includes Xlib headers.
#pragma once
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <climits>

#include <cstdint>

#include "gfx/drivers/window_thread.h"

namespace kx::gfx {

// The connection of the window side and the window on it (lock held wherever it changes
// after the start). Reset by every driver's init.
struct X11State {
  Display* display;  // owned by the update thread
  int screen;
  Window window;     // 0 before creation
  Visual* visual;
  int visual_depth;
  Colormap colormap;  // for a visual other than the default one, else 0
  Cursor blank_cursor;
  // The window's corner while not full screen, kept across the switches of a mode (the first
  // start centres it on the pointer's monitor); INT_MIN while unknown.
  int place_x = INT_MIN, place_y = INT_MIN;
  // Atoms of the window manager protocols, looked up when the connection opens.
  Atom wm_protocols, wm_delete_window, net_wm_name, utf8_string, net_wm_state,
      net_wm_state_fullscreen, net_wm_state_max_vert, net_wm_state_max_horz, net_wm_ping;
  // The window was not yet mapped when its making stopped waiting: its MapNotify brings
  // AfterWindowMapped. The time of the switch it answers (0: none), for the activation then.
  bool map_awaited;
  uint32_t activate_at;
};
extern X11State x11;

// The table the X11 drivers put into window_state.system.
extern const WindowSystem X11WindowSystem;

// ---- Connection (connection.cpp) -----------------------------------------------------------

// XOpenDisplay with CONNECT_BOUND_MS (name null: $DISPLAY): the server is first asked to
// answer a connection setup within the bound. Null when it refused or did not answer in time;
// once a display has not answered, every later open of it fails at once, so the next driver
// and then the terminal take over without further waits.
::Display* OpenDisplayBounded(const char* name);

// ---- Window (window.cpp) -------------------------------------------------------------------

// Creates and maps the top-level window of the mode (size w x h at x, y; override_redirect
// for a full-screen window), sets its class, title and protocols; the window manager gives it
// the focus (a bare server: it takes the focus itself). 0 or -1.
int CreateDriverWindow(int x, int y, int w, int h, bool override_redirect);
// What follows the window's map, on the thread that owns the connection: the activation of
// a window that replaces ours and the full-screen request, or on a bare server the focus.
void AfterWindowMapped();
// Where the window was placed (its frame's corner, as a window manager reads a position it
// is given), so that it comes back there after full screen; unchanged outputs when unknown.
void WindowPlacedAt(int* x, int* y);
// True when converting the framebuffer to an image of the visual is a plain copy: the image
// can then be the last frame sent, and the noted spans bring the changes into it.
bool SurfaceHoldsFramebufferBytes(const XImage* image, const Visual* visual);
// What the window manager's state says of the window: maximised (either way), full screen.
void ReadWmState(bool* maximised, bool* fullscreen);
// The server time of the user's latest action for the window (a key, a click, a state the
// window manager set): a window made by a switch asks for the focus with it.
void NoteUserTime(Time time);
void X11ApplyTitle();
int X11MoveWindow(int x, int y);
bool X11SetPointer(int x, int y, int show, int confine);
void X11ConfinePointer(bool confine);

// ---- Monitors (monitors.cpp) ---------------------------------------------------------------

// An area of the screen in root-window pixels.
struct ScreenArea {
  int x, y, w, h;
};
// The XRandR monitor that holds point (x, y; null: none), else the primary one, else the
// first; the whole screen without XRandR or for a monitor without a size.
ScreenArea MonitorArea(::Display* d, int screen, const int* point);
// Where a window of w x h opens: centred on the monitor under the pointer (as MonitorArea
// chooses it); x, y is the window's corner, w, h the monitor's size.
ScreenArea CentreOnPointerMonitor(::Display* d, int screen, int w, int h);
// Refresh rate of the primary (else the first connected) output's display mode, 0 when the
// server cannot tell.
int MonitorRefreshRate(::Display* d, int screen);
// XRandR 1.2 or later, and the CRTC of the primary output (or of the first connected one).
bool HaveRandr12(::Display* d);
bool FindCrtc(::Display* d, Window root, XRRScreenResources* res, RRCrtc* crtc, RROutput* output);
// How a driver's fetch_modes matches the requested depth against the display's.
enum class ModeDepthMatch {
  kPaired,   // 15 counts as 16 and 24 as 32
  kExact,    // only 24 counts as 32
  kSurface,  // 24 counts as 32; a 16-bit visual with 5-bit green is 15
};
// The display's XRandR modes, each (width << 16) OR height once, in a malloc'd array the
// caller frees; null with count 0 when the depth does not match or there are none.
int* FetchDisplayModes(int depth, int* count, ModeDepthMatch match);
// The window's factor: the user's, else the desktop's; lowered until a window of w x h fits
// the screen.
int EffectiveScale(::Display* d, int screen, int w, int h);

// ---- Keyboard (keyboard.cpp) ---------------------------------------------------------------

void HandleKey(XKeyEvent& ev, bool press);
// The keys held when the focus came: the held-key records start from the server's own.
void HandleKeymap(const XKeymapEvent& ev);

// ---- Events (events.cpp) -------------------------------------------------------------------

// Every pending X event, for a driver without an update thread: read, handled, and the server
// work they asked for done.
void PumpMessages();
// Drops what an earlier start left unhandled (the connection opens).
void ForgetEvents();
// The update thread's three steps of the same: read the events (lock not held), handle them
// (lock held), then do the server work they asked for (lock not held; a switch between window
// and full screen takes the lock itself when threaded).
void ReadEvents();
void HandleEvents();
// For the update thread's sleep: the connection's descriptor, and whether Xlib already holds
// events read from it.
int EventsFd();
bool EventsWaiting();
void RunDeferred(bool threaded);

}  // namespace kx::gfx
