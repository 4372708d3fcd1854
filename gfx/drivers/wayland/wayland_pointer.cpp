// SPDX-License-Identifier: GPL-2.0-or-later
// The seat's pointer: positions in device pixels, buttons, wheels, enter and leave handed to
// the window side, which keeps the mouse state and its events; the cursor image from the
// desktop's theme.
#include <linux/input-event-codes.h>

#include <cstdlib>

#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/drivers/window_thread.h"

namespace kx::gfx::wl {

namespace {

int ButtonBit(uint32_t button) {
  switch (button) {
    case BTN_LEFT: return 1;
    case BTN_RIGHT: return 2;
    case BTN_MIDDLE: return 4;
    case BTN_SIDE: return 8;
    case BTN_EXTRA: return 16;
    default: return 0;
  }
}

void ShowCursor() {
  if (!seat.pointer || !seat.enter_serial) return;
  if (seat.cursor_hidden) {
    wl_pointer_set_cursor(seat.pointer, seat.enter_serial, nullptr, 0, 0);
    return;
  }
  if (!seat.cursor_theme) {
    const char* size_text = std::getenv("XCURSOR_SIZE");
    const int size = size_text && std::atoi(size_text) > 0 && std::atoi(size_text) <= 256 ? std::atoi(size_text) : 24;
    seat.cursor_theme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * OutputScale(), conn.shm);
  }
  wl_cursor* cursor = seat.cursor_theme ? wl_cursor_theme_get_cursor(seat.cursor_theme, "left_ptr") : nullptr;
  if (!cursor && seat.cursor_theme) cursor = wl_cursor_theme_get_cursor(seat.cursor_theme, "default");
  if (!cursor || cursor->image_count == 0) return;  // the compositor's own then
  wl_cursor_image* image = cursor->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (!buffer) return;
  if (!seat.cursor_surface) seat.cursor_surface = wl_compositor_create_surface(conn.compositor);
  const int scale = OutputScale();
  wl_surface_set_buffer_scale(seat.cursor_surface, scale);
  wl_surface_attach(seat.cursor_surface, buffer, 0, 0);
  wl_surface_damage_buffer(seat.cursor_surface, 0, 0, static_cast<int32_t>(image->width),
                           static_cast<int32_t>(image->height));
  wl_surface_commit(seat.cursor_surface);
  wl_pointer_set_cursor(seat.pointer, seat.enter_serial, seat.cursor_surface,
                        static_cast<int32_t>(image->hotspot_x) / scale, static_cast<int32_t>(image->hotspot_y) / scale);
}

// Surface positions in logical units: the window side gets device pixels, in which the
// picture is laid out, and the logical ones for the distance moved.
void Move(double sx, double sy) {
  seat.pointer_x = DeviceX(sx);
  seat.pointer_y = DeviceY(sy);
  PointerMoved(seat.pointer_x, seat.pointer_y, static_cast<int>(sx), static_cast<int>(sy), true);
}

// The pointer's events come for each surface of ours, libdecor's title bar and shadow too:
// only those on the window's own surface are the program's.
void OnEnter(void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  seat.pointer_on_window = surface && surface == top.surface;
  if (!seat.pointer_on_window) return;
  seat.enter_serial = serial;
  ShowCursor();
  Move(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void OnLeave(void*, wl_pointer*, uint32_t, wl_surface* surface) {
  if (seat.pointer_on_window && surface == top.surface) PointerLeft();
  seat.pointer_on_window = false;
}

void OnMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  if (seat.pointer_on_window) Move(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void OnButton(void*, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state) {
  if (!seat.pointer_on_window) return;
  const int bit = ButtonBit(button);
  if (bit)
    PointerButton(bit, state == WL_POINTER_BUTTON_STATE_PRESSED, seat.pointer_x, seat.pointer_y, true, time);
}

// One step per notch whatever its size; up and right count up.
void OnAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  if (value == 0 || !seat.pointer_on_window) return;
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) PointerWheel(value < 0 ? 1 : -1, false);
  else if (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL) PointerWheel(value > 0 ? 1 : -1, true);
}

void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, uint32_t) {}
void OnAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}

const wl_pointer_listener kPointerListener = {OnEnter,      OnLeave,    OnMotion,       OnButton,      OnAxis,
                                              OnFrame,      OnAxisSource, OnAxisStop, OnAxisDiscrete, OnAxisDiscrete};

}  // namespace

void BindPointer(wl_seat* s, bool present) {
  if (present && s && !seat.pointer) {
    seat.pointer = wl_seat_get_pointer(s);
    wl_pointer_add_listener(seat.pointer, &kPointerListener, nullptr);
    return;
  }
  if (present) return;
  if (seat.pointer) wl_pointer_release(seat.pointer);
  seat.pointer = nullptr;
  if (seat.cursor_surface) wl_surface_destroy(seat.cursor_surface);
  seat.cursor_surface = nullptr;
  if (seat.cursor_theme) wl_cursor_theme_destroy(seat.cursor_theme);
  seat.cursor_theme = nullptr;
}

void SetCursorVisible(bool visible) {
  seat.cursor_hidden = !visible;
  ShowCursor();
}

}  // namespace kx::gfx::wl
