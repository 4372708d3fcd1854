// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland window side's shared state: the connection and its globals, the toplevel and
// its buffers, the seat; and the routines its files offer each other. Private to this folder.
#pragma once
// First: the libraries' names must stand for their loaded entries before the protocol
// headers' inline requests are read.
#include "gfx/drivers/wayland/wayland_library.h"
// Then the core protocol's requests.
#include <wayland-client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fractional-scale-v1-client.h"
#include "gfx/drivers/present.h"
#include "idle-inhibit-unstable-v1-client.h"
#include "viewporter-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-shell-client.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace kx::gfx::wl {

struct Output {
  wl_output* output;
  uint32_t name;  // the registry's name of the global
  int scale;      // whole factor, clamped to 1..WINDOW_SCALE_MAX
  int width, height;  // current mode in device pixels, 0 unknown
  int refresh_mhz;
  bool entered;   // the surface shows on it
};

// One shared-memory buffer of the surface.
struct Buffer {
  wl_buffer* buffer;
  uint8_t* data;
  size_t size;
  int w, h, stride;
  bool busy;                       // the compositor may still read it
  std::vector<PresentRect> stale;  // parts of the canvas this buffer does not hold yet
};

inline constexpr int BUFFER_COUNT = 2;

struct Connection {
  wl_display* display;
  wl_registry* registry;
  wl_compositor* compositor;
  wl_shm* shm;
  xdg_wm_base* wm_base;
  wl_seat* seat;
  zxdg_decoration_manager_v1* decoration_manager;
  wp_viewporter* viewporter;
  wp_fractional_scale_manager_v1* fractional_manager;
  zwp_idle_inhibit_manager_v1* idle_manager;
  std::vector<Output> outputs;
  bool shm_xrgb;  // the compositor takes XRGB8888 (every compositor must)
  bool subcompositor;  // offered: a client-side frame has subsurfaces to be drawn on
};

struct Toplevel {
  wl_surface* surface;
  xdg_surface* xdg;
  xdg_toplevel* toplevel;
  zxdg_toplevel_decoration_v1* decoration;
  uint32_t decoration_mode;  // who draws the decorations, as the compositor said; 0 unsaid
  wp_viewport* viewport;
  wp_fractional_scale_v1* fractional;
  zwp_idle_inhibitor_v1* inhibitor;
  wl_callback* frame;  // a frame callback is outstanding: no commit until it is done
  Buffer buffers[BUFFER_COUNT];
  bool configured;     // the first configure was acknowledged
  bool entered_once;   // the surface has been on an output
  bool closed;
  // What the last configure asked for (logical size, 0 = ours to choose; states).
  int config_w, config_h;
  bool config_fullscreen, config_maximized;
  bool want_fullscreen;   // asked of the compositor
  bool seen_fullscreen;   // a configure has shown full screen since it was asked for
  bool layout_stale;      // size or scale changed: buffers and layout are made anew
  int fractional_120;     // the compositor's preferred scale in 120ths, 0 none
  // The layout: logical size, device (buffer) size, buffer scale, and where the picture sits
  // in device pixels with its whole enlargement.
  int logical_w, logical_h;
  int device_w, device_h;
  int buffer_scale;
  int image_x, image_y, image_scale;
  // The present pipeline converts into the canvas (device size); a commit copies the parts
  // a buffer lacks into it. damage: what changed since the last commit, in device pixels.
  std::vector<uint8_t> canvas;
  std::vector<PresentRect> damage;
};

struct Seat {
  wl_keyboard* keyboard;
  wl_pointer* pointer;
  xkb_context* xkb;
  xkb_keymap* keymap;
  xkb_state* state;
  int repeat_rate, repeat_delay;  // per second, ms; rate 0: no repeat
  uint32_t repeat_key;            // input code of the key repeating, 0 none
  int64_t repeat_next_ms;
  uint32_t enter_serial;          // the pointer's, for the cursor image
  bool pointer_on_window;         // on our surface, not on a frame's part or another client's
  bool cursor_hidden;             // the program hid it
  int pointer_x, pointer_y;       // last position, device pixels
  wl_cursor_theme* cursor_theme;
  wl_surface* cursor_surface;
};

extern Connection conn;
extern Toplevel top;
extern Seat seat;

// The request of the mode.
struct Mode {
  int w, h;
  uint32_t flags;
  std::string app_id;
  int user_scale;  // --scale, 0 none
};
extern Mode mode;

// wayland_connection.cpp
// True when there is a socket where Connect would look: without one no compositor can answer,
// and the driver declines on the caller's thread, at once.
bool CompositorSocketPresent();
// Connects within the bound and binds the globals; false when no compositor answers or one
// lacks what a window needs (xdg_wm_base, wl_shm with XRGB8888, wl_compositor 4).
bool Connect();
void Disconnect();
// Waits for the compositor's events at most ms (or until *done), then dispatches them; false
// when the connection failed or the time ran out without *done.
bool DispatchUntil(const bool* done, int ms);
// The compositor went away: one line on standard error, the terminal as it was, exit 1.
[[noreturn]] void ConnectionLost();
// The compositor answered the connect but not in time since: later starts skip it at once.
void GiveUpOnCompositor();
int64_t NowMs();

// wayland_surface.cpp
// The toplevel and its first layout (lock held); false when the compositor did not
// configure it in time or the buffers could not be made.
bool CreateToplevel();
void DestroyToplevel();
// Lays the picture out anew when a configure or the outputs asked for it (lock held).
void FollowLayout();
// Notes rectangles of the canvas for the next commit (lock not held).
void NoteDamage(const std::vector<PresentRect>& rects);
// Commits what was noted when the compositor is ready for a frame and a buffer is free: at
// most one commit per call, none while nothing changed (lock not held).
void CommitFrame();
// window_state.mode_flags shows the full-screen state to ask of the compositor (lock held).
void SwitchFullscreen();
void SetTitle(const char* title);
// Largest output scale of the outputs the surface is on (of all, before it is on one).
int OutputScale();
// Device pixels of a surface position in logical units.
int DeviceX(double x);
int DeviceY(double y);

// Applies an acknowledged configure (logical size, 0 = ours to choose; its states).
void ApplyConfigure(int w, int h, bool fullscreen, bool maximized);

// wayland_decor.cpp: client-side decorations through libdecor, for a compositor that draws
// none. DecorateToplevel wraps top.surface in a frame that makes the xdg surface and
// toplevel itself (top.xdg and top.toplevel are then the frame's, destroyed with it); false
// when libdecor is not installed or fails (or its globals did not come within ms): the
// toplevel is made plain. The Decor* calls are for a decorated toplevel only.
bool DecorAvailable();  // libdecor is installed (loaded on the first call)
bool DecorateToplevel(int ms);
bool Decorated();
void DecorMap();  // the first commit, after title, app id and sizes
void DecorSetTitle(const char* utf8);
void DecorSetAppId(const char* app_id);
void DecorSetFixedSize(int w, int h);  // content size; 0 x 0 unfixed
void DecorSetFullscreen(bool on);
void DecorUnsetMaximized();
void DecorContentSize(int w, int h);   // the layout's size, when it changed (no-op undecorated)
void DestroyDecoration();

// wayland_keyboard.cpp / wayland_pointer.cpp
void BindSeat(wl_seat* s);
void ReleaseSeat();
void BindPointer(wl_seat* s, bool present);  // null, false: release
void RepeatKeys();  // under the lock, every cycle
void SetCursorVisible(bool visible);

}  // namespace kx::gfx::wl
