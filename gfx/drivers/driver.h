// SPDX-License-Identifier: GPL-2.0-or-later
// The display driver record, the driver list and the mode flags the drivers read.
#pragma once
#include <cstdint>

namespace kx::gfx {

// ModeFlags: the flags word of a mode request, passed unchanged to a driver's init.
inline constexpr uint32_t MODE_FULLSCREEN = 0x1;
inline constexpr uint32_t MODE_OPENGL = 0x2;
inline constexpr uint32_t MODE_NO_SWITCH = 0x4;
inline constexpr uint32_t MODE_NO_FRAME = 0x8;
inline constexpr uint32_t MODE_SHAPED_WINDOW = 0x10;
inline constexpr uint32_t MODE_ALWAYS_ON_TOP = 0x20;
inline constexpr uint32_t MODE_ALPHA_PRIMITIVES = 0x40;
inline constexpr uint32_t MODE_STENCIL_BUFFER = 0x10000;
inline constexpr uint32_t MODE_ACCUMULATION_BUFFER = 0x20000;
inline constexpr uint32_t MODE_MULTISAMPLE = 0x40000;
inline constexpr uint32_t MODE_EXIT_MARKER = 0x80000000u;

// How long opening a window system's connection may take: a server or compositor that accepts
// the connection and never answers (stopped, hung, a stale socket) must not hold the start
// for ever.
inline constexpr int CONNECT_BOUND_MS = 3000;

// Driver operations return 0 for success and -1 for failure; absent operations are null.
struct DisplayDriver {
  const char* name;
  int (*init)(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags);
  void (*exit)();
  void (*lock)();
  void (*unlock)();
  void (*set_palette)(int index, int r, int g, int b);
  void (*wait_vsync)();
  int (*get_mouse)(int* x, int* y, int* wheel, int* buttons, int* clip);
  int (*set_mouse)(int x, int y, int cursor, int clip);
  void (*set_window_title)(const char* title);
  int (*set_window_pos)(int x, int y);
  int* (*fetch_modes)(int depth, int* count);  // caller frees with free()
  void (*flip)();
  void (*poll_events)();
};

// Defined in the window-system folders (wayland/, x11/); a build without them has "Null" alone.
extern const DisplayDriver DriverWaylandShm;  // "DirectX" on a Wayland compositor
extern const DisplayDriver DriverDirectX;     // "DirectX" on X11 (MIT-SHM)
extern const DisplayDriver DriverGdi;
extern const DisplayDriver DriverOpenGl;
extern const DisplayDriver DriverNull;

// The drivers this build holds in preference order, ended by null (written from the folders
// the build takes, see driver_list.cpp). Tests may swap in a list of their own.
extern const DisplayDriver* const DriverList[];
extern const DisplayDriver* const* active_driver_list;

}  // namespace kx::gfx
