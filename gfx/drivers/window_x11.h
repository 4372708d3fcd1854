// SPDX-License-Identifier: GPL-2.0-or-later
// The window side shared by the threaded display drivers: one X11 window per mode, the update
// thread that owns the display connection and brings the framebuffer to the window every
// 10 ms, the window lock that is also the framebuffer lock, the translation of X events into
// key codes, key states, mouse state and window events, and the common driver operations.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

#include "gfx/drivers/blitters.h"
#include "gfx/drivers/driver.h"
#include "gfx/program_icon.h"

namespace kx::gfx {

// The four routines a driver plugs into the window side. All of them run in the update
// thread with the window lock held (window_init and window_exit also while switching between
// window and full screen).
struct WindowHooks {
  int (*window_init)();   // create the window and the driver's surfaces; 0 or -1
  void (*window_exit)();  // release the surfaces, restore the display mode, destroy the window
  void (*paint)(int x, int y, int w, int h);  // show that part of the current image
  void (*thread_main)();  // the driver's update loop (see RunUpdateLoop)
  // Optional: the window manager gave the client area this size; lay the picture out in it.
  void (*resize)(int w, int h);
};

struct WindowState {
  Display* display;  // owned by the update thread
  int screen;
  Window window;     // 0 before creation
  Visual* visual;
  int visual_depth;
  Colormap colormap;  // for a visual other than the default one, else 0
  uint8_t palette_entries[256][4];  // red, green, blue, flags (always 4)
  BlitFunction blitter;
  int palette_changed;
  int is_active;
  int mode_w, mode_h;  // width and display height asked of the driver
  int mode_depth;      // at least 8
  uint32_t mode_flags; // the fullscreen bit flips on every switch
  int mode_refresh;
  char title[128];
  char class_name[140];  // "kxgfxclass_" + title
  WindowHooks hooks;
  int mouse_clip;
  int client_w, client_h;  // the client area the driver lays the picture out in
  int scale;               // the factor of a window (not full screen): user's or desktop's
  // Where the picture sits in the client area now, and its enlargement: the mouse positions
  // are turned back into picture pixels with these.
  int image_x, image_y, image_scale;
  int fullscreen_seen;     // 1 once the window's state has shown full screen
  // Atoms of the window manager protocols, looked up when the connection opens.
  Atom wm_protocols, wm_delete_window, net_wm_name, utf8_string, net_wm_state,
      net_wm_state_fullscreen, net_wm_state_max_vert, net_wm_state_max_horz, net_wm_ping;
};

extern WindowState window_state;

// XOpenDisplay with CONNECT_BOUND_MS (name null: $DISPLAY): the server is first asked to answer a
// connection setup within the bound. Null when it refused or did not answer in time; once a
// display has not answered, every later open of it fails at once, so the next driver and then
// the terminal take over without further waits.
::Display* OpenDisplayBounded(const char* name);

// Window side for the drivers.
// The common start: records the request and starts the update thread, which opens the
// display and runs hooks.thread_main; returns 0 once the window exists, -1 when the thread
// ended first (no display, or window_init failed). With MODE_OPENGL the connection opens in
// the calling thread and no thread starts: the driver creates its window itself.
int StartWindow(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags);
// The common stop and the drivers' exit: ends the update thread (waiting at most 1 s), which
// destroys the window, restores the screen saver and closes the connection.
void StopWindow();
// For thread_main: reports the outcome of the start to StartWindow.
void ReportWindowStart(bool ok);
// Creates and maps the top-level window of the mode (size w x h at x, y; override_redirect
// for a full-screen window), sets its class, title and protocols, and gives it the focus.
// 0 or -1.
int CreateDriverWindow(int x, int y, int w, int h, bool override_redirect);
// Every pending X event, for a driver without an update thread: read, handled, and the server
// work they asked for done.
void PumpMessages();
// The update thread's three steps of the same: read the events (lock not held), handle them
// (lock held), then do the server work they asked for (lock not held; a switch between window
// and full screen takes the lock itself when threaded).
void ReadEvents();
void HandleEvents();
void RunDeferred(bool threaded);
// The keys held down, by X keycode, as the key events and the focus keymap left them.
void HeldKeycodes(uint8_t held[256]);
// Key states of ScreenContext from the keys held down (lock held).
void RefreshKeyStates();
// True when converting the framebuffer to an image of the visual is a plain copy: the image
// can then be the last frame sent, and the frame diff brings the changes into it.
bool SurfaceHoldsFramebufferBytes(const XImage* image, const Visual* visual);
// Marks every framebuffer row for the next update.
void MarkAllRowsDirty();
// True until StopWindow: the update loop runs while it holds.
bool WindowRunning();
// One sleep of the update cycle.
void UpdateSleep();

// Common driver operations.
void WindowLock();
void WindowUnlock();
void WindowSetPalette(int index, int r, int g, int b);
void WindowFrameSleep();
int WindowGetMouse(int* x, int* y, int* wheel, int* buttons, int* clip);
int WindowSetMouse(int x, int y, int cursor, int clip);
void WindowSetTitle(const char* title);
int WindowSetPos(int x, int y);

// Where a window of w x h opens: centred on the XRandR monitor under the pointer (the primary
// one when the pointer is on none, the whole screen without XRandR); x, y is the window's
// corner, w, h the monitor's size.
struct Placement {
  int x, y, w, h;
};
Placement CentreOnPointerMonitor(::Display* d, int screen, int w, int h);
// Where the window was placed (its frame's corner, as a window manager reads a position it
// is given), so that it comes back there after full screen; unchanged outputs when unknown.
void WindowPlacedAt(int* x, int* y);

// Code page 437 form of a Unicode character typed on the keyboard, 0 when it has none.
uint8_t UnicodeToCp437(uint32_t code_point);

// How a driver's fetch_modes matches the requested depth against the display's.
enum class ModeDepthMatch {
  kPaired,   // 15 counts as 16 and 24 as 32
  kExact,    // only 24 counts as 32
  kSurface,  // 24 counts as 32; a 16-bit visual with 5-bit green is 15
};
// The display's XRandR modes, each (width << 16) OR height once, in a malloc'd array the
// caller frees; null with count 0 when the depth does not match or there are none.
int* FetchDisplayModes(int depth, int* count, ModeDepthMatch match);

}  // namespace kx::gfx
