// SPDX-License-Identifier: GPL-2.0-or-later
// The window side that knows no window system: the update thread's life and its start/stop
// handshake, the window lock that is also the framebuffer lock, the wake-up, the design's
// mouse, key and window events, and the common driver operations. A window system (X11 in
// gfx/drivers/x11/, Wayland in gfx/drivers/wayland/) plugs in through the small table
// WindowSystem; a driver through WindowHooks.
#pragma once
#include <cstdint>

#include "gfx/drivers/blitters.h"
#include "gfx/drivers/driver.h"

namespace kx::gfx {

// The four routines a driver plugs into the window side, and two optional ones. All of them
// run in the update thread with the window lock held (window_init and window_exit also while
// switching between window and full screen).
struct WindowHooks {
  int (*window_init)();   // create the window and the driver's surfaces; 0 or -1
  void (*window_exit)();  // release the surfaces, restore the display mode, destroy the window
  void (*paint)(int x, int y, int w, int h);  // show that part of the current image
  void (*thread_main)();  // the driver's update loop: ReportWindowStart, then cycles while
                          // WindowRunning(), each ending in UpdateSleep()
  // Optional: the window manager gave the client area this size; lay the picture out in it.
  void (*resize)(int w, int h);
  // Optional: the window system switches the window between window and full screen itself
  // (mode_flags already shows the new state); without it the window is made anew.
  void (*switch_fullscreen)();
};

// The connection to the window system (named in the line, e.g. "X", "Wayland") is gone:
// nothing of the window can be shown or read any more. One line on standard error, the
// terminal as it was, and the process ends at once with status 1; returning would let the
// client library end it without restoring anything, and waiting for the update thread could
// hang.
[[noreturn]] void EndOnLostDisplay(const char* system);

// What a window system supplies. Every entry is required. "Lock" is the window lock; the
// window system's connection belongs to the update thread (to the program's thread for a
// thread-less start), and every call on it happens under the lock or in that thread alone.
struct WindowSystem {
  // Program's thread, first thing of every start: process-wide set-up (once is enough).
  void (*prepare)();
  // Opens the connection and looks up what every driver needs; sets window_state.scale.
  // false when there is no display. close undoes it (no-op when nothing is open).
  bool (*open)();
  void (*close)();
  // One cycle's events: read what has arrived (lock not held), turn it into the calls below
  // (lock held), then do the server work it asked for and CarryOutRequests (lock not held;
  // threaded: the switch and the resize take the lock themselves).
  void (*read_events)();
  void (*handle_events)();
  void (*run_deferred)(bool threaded);
  // window_state.title onto the window, sent at once (lock held).
  void (*apply_title)();
  // Moves the window's corner to x, y (0x80000000 keeps that coordinate); returns the old
  // corner as x | y << 16 in 16 bits each, 0 without a window (lock held).
  int (*move_window)(int x, int y);
  // The pointer: warp to x, y when x >= 0 (already clamped to the picture); show >= 0 shows
  // (1) or hides (0) the cursor; confine >= 0 confines (1) or frees (0) it. false when there
  // is no window, and nothing was done.
  bool (*set_pointer)(int x, int y, int show, int confine);
  // Keeps the pointer in the window, or lets it go (lock held).
  void (*confine_pointer)(bool confine);
  // Optional, for the update thread's sleep: the connection's descriptor, readable when the
  // window system has something to say (-1: none), and whether events already read from it
  // wait in the client library, unseen by a wait on the descriptor (lock held).
  int (*wait_fd)();
  bool (*events_waiting)();
};

struct WindowState {
  const WindowSystem* system;  // set by the driver before StartWindow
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
  int switching;           // 1 while a switch makes the window anew, at the user's request
  int frames_held;         // 1 while the driver shows no new frames (full screen without focus)
};

extern WindowState window_state;


// Work noted while the events are handled under the lock and done after it is released:
// the lock is never held across a wait for the server.
struct WindowRequests {
  bool toggle;          // switch between window and full screen
  int want_fullscreen;  // 1 or 0 as a state request asked, -1 none
  bool paint;
  int x0, y0, x1, y1;   // the union of the exposed areas
  bool resize;
  int resize_w, resize_h;
};
extern WindowRequests window_requests;
void RequestPaint(int x, int y, int w, int h);
// A client area of w x h: noted when it differs from the one the picture is laid out in.
void RequestResize(int w, int h);
// Carries out the noted switch, resize and paint (lock not held; threaded: taken here).
void CarryOutRequests(bool threaded);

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
// True until StopWindow: the update loop runs while it holds.
bool WindowRunning();
// One sleep of the update cycle: 10 ms, or less when the program has a frame ready
// (WakeUpdateThread, which ScreenShowSoon calls while the thread runs). After a cycle that
// found nothing to show, the thread calls UpdateIdleIfNoWork under the lock: when nothing
// waits then either, the sleep lasts until the program's drawing marks the visible page
// (the unlock wakes the thread), the window system's descriptor has input, or the stop.
void UpdateIdleIfNoWork();
void UpdateSleep();
// For the cycle, before it reads the window system's events: whether there may be any (the
// connection had input during the sleep, or the client library holds some already). A
// window system without wait_fd is read every cycle.
bool UpdateEventsToRead();
void WakeUpdateThread();
// Marks every framebuffer row for the next update.
void MarkAllRowsDirty();
// Forgets the pointer, the held keys and the requests of an earlier start.
void ResetWindowInput();

// ---- What a window system reports (lock held, from handle_events) -------------------------

// The window got or lost the keyboard focus; hidden: it was unmapped or minimised.
void FocusChanged(bool active);
void WindowHidden();
// The close button: the program decides; the window stays.
void CloseRequested();
// The pointer in client-area pixels; inside: on the same screen as the window.
void PointerMoved(int x, int y, int screen_x, int screen_y, bool inside);
// bit: the button's bit in the mouse state (1 left, 2 right, 4 middle, 8, 16), 0 for any other
// button (only its position counts); time in ms.
void PointerButton(int bit, bool press, int x, int y, bool inside, unsigned long time_ms);
// One notch of a wheel: +1 or -1 (up or right is +1).
void PointerWheel(int step, bool horizontal);
void PointerEntered();
// left: the pointer left the client area (a held button keeps it until its release).
void PointerLeft();

// Keys. The held-key records are by key code (Linux input code + 8) and by virtual key.
// NoteKeyHeld records a press or release and returns whether the key was down before.
bool NoteKeyHeld(unsigned int keycode, bool down);
// vk, and its left or right form when it has one (0 else).
void RecordVirtualKey(int vk, int side_vk, bool down);
bool VirtualKeyDown(int vk);
// Forgets every held key (a new focus sets them from the server's own record).
void ForgetHeldKeys();
// A key arrived: the toggle of Alt+Enter, the key buffer's code, the design's key event.
// state: the key translation's control-key state; typed: the Unicode character the key
// types, 0 for none.
void KeyArrived(bool press, bool previously_down, int vk, int scan, uint32_t state, uint32_t typed);

// The keys held down, by key code, as the key events and the focus keymap left them.
void HeldKeycodes(uint8_t held[256]);
// Key states of ScreenContext from the keys held down (lock held).
void RefreshKeyStates();

// Common driver operations.
void WindowLock();
// Also the program's side of the update thread's sleep: while that thread sleeps with nothing
// to show, an unlock that leaves a marked row or a new palette behind wakes it.
void WindowUnlock();
void WindowSetPalette(int index, int r, int g, int b);
void WindowFrameSleep();
int WindowGetMouse(int* x, int* y, int* wheel, int* buttons, int* clip);
int WindowSetMouse(int x, int y, int cursor, int clip);
void WindowSetTitle(const char* title);
int WindowSetPos(int x, int y);

}  // namespace kx::gfx
