// SPDX-License-Identifier: GPL-2.0-or-later
// The seat's pointer: positions in picture pixels, buttons, wheels, enter and leave into the
// window side's mouse state and events; the cursor image from the desktop's theme.
#include <linux/input-event-codes.h>

#include <cstdlib>

#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/screen.h"

namespace kx::gfx::wl {

namespace {

constexpr uint32_t DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_DISTANCE = 4;

bool InClient(int x, int y) { return x >= 0 && y >= 0 && x < mode.w && y < mode.h; }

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
  if (!mouse.cursor_visible) {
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

void MouseEnterCheck(WindowEvent* pending) {
  if (mouse.inside || !is_active) return;
  mouse.inside = 1;
  *pending = WindowEvent{EVENT_MOUSE_ENTER, 0, 0, 0, 0};
}

void Move(double sx, double sy) {
  const int px = PictureX(sx), py = PictureY(sy);
  mouse.in_client = InClient(px, py);
  // Picture coordinates as unsigned 16-bit numbers: left of the window reads 65535 for -1.
  mouse.x = px & 0xFFFF;
  mouse.y = py & 0xFFFF;
  int dx = 0, dy = 0;
  if (mouse.last_x >= 0) {
    dx = static_cast<int>(sx) - static_cast<int>(mouse.last_x);
    dy = static_cast<int>(sy) - static_cast<int>(mouse.last_y);
  }
  mouse.last_x = sx;
  mouse.last_y = sy;
  WindowEvent pending{};
  if ((dx || dy) && is_active) pending = WindowEvent{EVENT_MOUSE_MOVE, mouse.x, mouse.y, dx, dy};
  if (mouse.in_client) MouseEnterCheck(&pending);
  if (pending.type) PostEvent(pending);
}

void OnEnter(void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  if (surface != top.surface) return;
  seat.enter_serial = serial;
  ShowCursor();
  Move(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void OnLeave(void*, wl_pointer*, uint32_t, wl_surface* surface) {
  if (surface != top.surface) return;
  mouse.in_client = 0;
  // While a button holds the pointer the window keeps it: the leave counts at the release.
  if (mouse.buttons) return;
  if (is_active && mouse.inside) {
    Post(EVENT_MOUSE_EXIT);
    mouse.inside = 0;
  }
}

void OnMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  Move(wl_fixed_to_double(x), wl_fixed_to_double(y));
}

void OnButton(void*, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state) {
  const int bit = ButtonBit(button);
  if (!bit) return;
  if (state == WL_POINTER_BUTTON_STATE_PRESSED) {
    mouse.buttons |= bit;
    const bool double_click = button == mouse.last_click_button && time - mouse.last_click_time <= DOUBLE_CLICK_MS &&
                              std::abs(mouse.x - mouse.last_click_x) <= DOUBLE_CLICK_DISTANCE &&
                              std::abs(mouse.y - mouse.last_click_y) <= DOUBLE_CLICK_DISTANCE;
    mouse.last_click_button = double_click ? 0 : button;
    mouse.last_click_time = time;
    mouse.last_click_x = mouse.x;
    mouse.last_click_y = mouse.y;
    Post(double_click ? EVENT_MOUSE_DOUBLE_CLICK : EVENT_MOUSE_BUTTON_PRESS, bit);
  } else {
    mouse.buttons &= ~bit;
    Post(EVENT_MOUSE_BUTTON_RELEASE, bit);
    if (!mouse.buttons && !mouse.in_client && mouse.inside && is_active) {
      Post(EVENT_MOUSE_EXIT);
      mouse.inside = 0;
    }
  }
}

// One step per notch whatever its size; up and right count up.
void OnAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  if (value == 0) return;
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) {
    mouse.wheel += value < 0 ? 1 : -1;
    Post(EVENT_MOUSE_WHEEL, mouse.wheel);
  } else if (axis == WL_POINTER_AXIS_HORIZONTAL_SCROLL) {
    mouse.hwheel += value > 0 ? 1 : -1;
    Post(EVENT_MOUSE_HWHEEL, mouse.hwheel);
  }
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
  mouse.cursor_visible = visible ? 1 : 0;
  ShowCursor();
}

}  // namespace kx::gfx::wl
