// SPDX-License-Identifier: GPL-2.0-or-later
// What a window system reports, turned into the design's events and state without knowing
// which one it is: focus, the close button, the pointer, the keys, and the requests (paint,
// resize, full-screen switch) carried out once the window lock is released.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/drivers/key_codes.h"
#include "gfx/drivers/window_thread.h"
#include "gfx/key_buffer.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "runtime/code_page_437.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"

namespace kx::gfx {

WindowRequests window_requests{false, -1, false, 0, 0, 0, 0, false, 0, 0};

namespace {

// Window-side state outside the record (lock held wherever it changes after the start).
int cursor_visible = 1;
int mouse_buttons = 0;
int mouse_wheel = 0;
int mouse_hwheel = 0;
int mouse_x = 0, mouse_y = 0;
int cursor_in_client = 0;
int last_screen_x = 0xFFFF, last_screen_y = 0;
int mouse_inside = 0;
uint8_t vk_down[256];       // keys held, by virtual key (generic and side-specific forms)
uint8_t keycode_down[256];  // keys held, by key code: tells a repeat from a press
int last_click_bit = 0;
unsigned long last_click_time = 0;
int last_click_x = 0, last_click_y = 0;

constexpr unsigned long DOUBLE_CLICK_MS = 500;
constexpr int DOUBLE_CLICK_DISTANCE = 4;

void ResetRequests() {
  window_requests = WindowRequests{};
  window_requests.want_fullscreen = -1;
}

void Post(int32_t type, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  PostEvent(WindowEvent{type, a, b, c, d});
}

void ConfinePointer(bool confine) {
  if (window_state.system) window_state.system->confine_pointer(confine);
}

// A position in the client area as a picture pixel: the picture may be enlarged and set off
// from the corner (floor division, so that left of the picture stays negative).
int PictureCoordinate(int v, int origin) {
  const WindowState& ws = window_state;
  const int s = ws.image_scale > 0 ? ws.image_scale : 1;
  const int d = v - origin;
  return d >= 0 ? d / s : -((-d + s - 1) / s);
}
int PictureX(int x) { return PictureCoordinate(x, window_state.image_x); }
int PictureY(int y) { return PictureCoordinate(y, window_state.image_y); }

bool InClient(int x, int y) {
  return x >= 0 && y >= 0 && x < window_state.mode_w && y < window_state.mode_h;
}

// Puts MouseEnter into *pending when the pointer has just come in.
void MouseEnterCheck(WindowEvent* pending) {
  if (mouse_inside || !window_state.is_active) return;
  mouse_inside = 1;
  *pending = WindowEvent{EVENT_MOUSE_ENTER, 0, 0, 0, 0};
  if (window_state.mouse_clip) ConfinePointer(true);
}

void ClearHeldKeys() {
  if (screen_context && screen_context->key) std::memset(screen_context->key, 0, 128);
  std::memset(vk_down, 0, sizeof vk_down);
  std::memset(keycode_down, 0, sizeof keycode_down);
}

void ToggleFullscreen() {
  WindowState& ws = window_state;
  ws.fullscreen_seen = 0;
  if (mouse_inside) Post(EVENT_MOUSE_EXIT);
  if (ws.mode_flags & MODE_NO_SWITCH) return;
  if (ws.mouse_clip) ConfinePointer(false);
  ws.hooks.window_exit();
  ws.mode_flags ^= MODE_FULLSCREEN;
  ws.switching = 1;
  if (ws.hooks.window_init() != 0) {
    ws.hooks.window_exit();
    ws.mode_flags ^= MODE_FULLSCREEN;
    ws.hooks.window_init();
  }
  ws.switching = 0;
  ResendPalette();
  MarkAllRowsDirty();
  ws.is_active = 1;
  mouse_inside = 0;
}

}  // namespace

void ResetWindowInput() {
  cursor_visible = 1;
  last_screen_x = 0xFFFF;
  mouse_wheel = 0;
  mouse_buttons = 0;
  mouse_inside = 0;
  cursor_in_client = 0;
  last_click_bit = 0;
  std::memset(vk_down, 0, sizeof vk_down);
  std::memset(keycode_down, 0, sizeof keycode_down);
  ResetRequests();
}

// ---- Requests --------------------------------------------------------------------------------

void RequestPaint(int x, int y, int w, int h) {
  WindowRequests& r = window_requests;
  const int x1 = x + w, y1 = y + h;
  if (!r.paint) {
    r.paint = true;
    r.x0 = x;
    r.y0 = y;
    r.x1 = x1;
    r.y1 = y1;
  } else {
    r.x0 = std::min(r.x0, x);
    r.y0 = std::min(r.y0, y);
    r.x1 = std::max(r.x1, x1);
    r.y1 = std::max(r.y1, y1);
  }
}

void RequestResize(int w, int h) {
  if (w == window_state.client_w && h == window_state.client_h) return;
  window_requests.resize = true;
  window_requests.resize_w = w;
  window_requests.resize_h = h;
}

void CarryOutRequests(bool threaded) {
  WindowState& ws = window_state;
  WindowRequests work = window_requests;
  ResetRequests();
  const bool in_fullscreen = (ws.mode_flags & MODE_FULLSCREEN) != 0;
  if (work.want_fullscreen >= 0 && (work.want_fullscreen == 1) != in_fullscreen) work.toggle = true;
  if (work.toggle) {
    if (threaded) WindowLock();
    if (WindowRunning()) ToggleFullscreen();
    if (threaded) WindowUnlock();
    return;
  }
  if (work.resize && ws.hooks.resize) {  // the window system drops both without a window
    if (threaded) WindowLock();
    if (WindowRunning()) {
      ws.client_w = work.resize_w;
      ws.client_h = work.resize_h;
      ws.hooks.resize(work.resize_w, work.resize_h);
    }
    if (threaded) WindowUnlock();
  }
  // A window moved and resized at once loses its contents: the exposure that comes with the
  // new size is painted too, or the picture stays blank until its pixels change.
  if (work.paint) ws.hooks.paint(work.x0, work.y0, work.x1 - work.x0, work.y1 - work.y0);
}

// ---- Focus, close and mouse ---------------------------------------------------------------

void FocusChanged(bool active) {
  WindowState& ws = window_state;
  ws.is_active = active ? 1 : 0;
  ClearHeldKeys();
  mouse_buttons = 0;
  MarkAllRowsDirty();
  if (!active && mouse_inside) {
    Post(EVENT_MOUSE_EXIT);
    mouse_inside = 0;
  }
  Post(active ? EVENT_WINDOW_GOT_FOCUS : EVENT_WINDOW_LOST_FOCUS);
  if (active && cursor_in_client) {
    WindowEvent pending{};
    MouseEnterCheck(&pending);
    if (pending.type) PostEvent(pending);
  } else if (ws.mouse_clip) {
    ConfinePointer(active);
  }
}

void WindowHidden() {
  if (window_state.is_active) FocusChanged(false);
}

void CloseRequested() {
  KeyBufferPut(rt::QUIT_KEY);
  Post(EVENT_WINDOW_CLOSE);
}

void PointerWheel(int step, bool horizontal) {
  if (horizontal) {
    mouse_hwheel += step;
    Post(EVENT_MOUSE_HWHEEL, mouse_hwheel);
  } else {
    mouse_wheel += step;
    Post(EVENT_MOUSE_WHEEL, mouse_wheel);
  }
}

void PointerButton(int bit, bool press, int x, int y, bool inside, unsigned long time_ms) {
  cursor_in_client = inside && InClient(PictureX(x), PictureY(y));
  if (!bit) return;
  if (press) {
    // While a button is held the pointer stays with the window, so positions outside it
    // keep arriving.
    mouse_buttons |= bit;
    const bool double_click = bit == last_click_bit && time_ms - last_click_time <= DOUBLE_CLICK_MS &&
                              std::abs(x - last_click_x) <= DOUBLE_CLICK_DISTANCE &&
                              std::abs(y - last_click_y) <= DOUBLE_CLICK_DISTANCE;
    last_click_bit = double_click ? 0 : bit;
    last_click_time = time_ms;
    last_click_x = x;
    last_click_y = y;
    Post(double_click ? EVENT_MOUSE_DOUBLE_CLICK : EVENT_MOUSE_BUTTON_PRESS, bit);
  } else {
    mouse_buttons &= ~bit;
    Post(EVENT_MOUSE_BUTTON_RELEASE, bit);
    if (!mouse_buttons && !cursor_in_client && mouse_inside && window_state.is_active) {
      Post(EVENT_MOUSE_EXIT);
      mouse_inside = 0;
    }
  }
}

void PointerMoved(int x, int y, int screen_x, int screen_y, bool inside) {
  cursor_in_client = inside && InClient(PictureX(x), PictureY(y));
  // Picture coordinates as unsigned 16-bit numbers: left of the window reads 65535 for -1.
  mouse_x = PictureX(x) & 0xFFFF;
  mouse_y = PictureY(y) & 0xFFFF;
  int dx = 0, dy = 0;
  if (last_screen_x != 0xFFFF) {
    dx = screen_x - last_screen_x;
    dy = screen_y - last_screen_y;
  }
  last_screen_x = screen_x;
  last_screen_y = screen_y;
  WindowEvent pending{};
  if ((dx || dy) && window_state.is_active) pending = WindowEvent{EVENT_MOUSE_MOVE, mouse_x, mouse_y, dx, dy};
  MouseEnterCheck(&pending);
  if (pending.type) PostEvent(pending);
}

void PointerEntered() {
  cursor_in_client = 1;
  WindowEvent pending{};
  MouseEnterCheck(&pending);
  if (pending.type) PostEvent(pending);
}

void PointerLeft() {
  cursor_in_client = 0;
  // While a button holds the pointer the window keeps it: the leave counts at the release.
  if (mouse_buttons) return;
  if (window_state.is_active && mouse_inside) {
    Post(EVENT_MOUSE_EXIT);
    mouse_inside = 0;
  }
}

// ---- Keys --------------------------------------------------------------------------------

bool NoteKeyHeld(unsigned int keycode, bool down) {
  const bool before = keycode_down[keycode & 0xFF] != 0;
  keycode_down[keycode & 0xFF] = down ? 1 : 0;
  return before;
}

void RecordVirtualKey(int vk, int side_vk, bool down) {
  const uint8_t v = down ? 1 : 0;
  if (vk) vk_down[vk] = v;
  if (side_vk) vk_down[side_vk] = v;
  vk_down[rt::VK_SHIFT] = vk_down[rt::VK_LSHIFT] | vk_down[rt::VK_RSHIFT];
  vk_down[rt::VK_CONTROL] = vk_down[rt::VK_LCONTROL] | vk_down[rt::VK_RCONTROL];
  vk_down[rt::VK_MENU] = vk_down[rt::VK_LMENU] | vk_down[rt::VK_RMENU];
}

bool VirtualKeyDown(int vk) { return vk_down[vk & 0xFF] != 0; }

void ForgetHeldKeys() {
  std::memset(keycode_down, 0, sizeof keycode_down);
  std::memset(vk_down, 0, sizeof vk_down);
}


void KeyArrived(bool press, bool previously_down, int vk, int scan, uint32_t state, uint32_t typed) {
  const bool ctrl = (state & rt::KEY_CTRL) != 0;
  const bool alt = (state & rt::KEY_ALT) != 0;
  // What the system treats as a system key: F10, and keys with Alt but without Ctrl.
  const bool system_key = vk == rt::VK_F10 || (alt && !ctrl);

  if (press && system_key && vk == rt::VK_RETURN && alt) {
    // Once per press: the repeats of a held Alt+Enter switch nothing.
    if (!previously_down) window_requests.toggle = true;
    return;
  }
  if (press && system_key && !window_state.is_active) return;

  const int8_t character = static_cast<int8_t>(typed <= 0xFF ? typed : 0);
  const int32_t code = vk ? rt::TranslateKey(character, scan, vk, state, 0) : -1;

  int32_t type = EVENT_KEY_RELEASE;
  if (press) {
    if (!system_key) type = previously_down ? EVENT_KEY_REPEAT : EVENT_KEY_PRESS;
    // One code per press or repeat, the one the terminal gives for the same key: the extended
    // code when there is one (Alt and F10 combinations included), else the typed text in
    // code page 437.
    if (code > 255) {
      KeyBufferPut(code);
    } else if (typed != 0 && !system_key) {
      const uint8_t c = typed < 0x80 ? static_cast<uint8_t>(typed) : rt::Cp437FromUnicode(typed);
      if (c != 0) KeyBufferPut(c);
    }
  }
  if (!press && system_key) return;  // releases of system keys reach nothing
  if (vk == rt::VK_F10 || vk == rt::VK_MENU || code == rt::QUIT_KEY) return;
  if (!vk && code < 0) return;  // a key outside every table
  Post(type, EventScanCode(vk), (code >= 0 && code <= 255) ? code : 0);
}

void HeldKeycodes(uint8_t held[256]) { std::memcpy(held, keycode_down, sizeof keycode_down); }

void RefreshKeyStates() {
  ScreenContext* s = screen_context;
  if (!s || !s->key) return;
  for (int i = 0; i < rt::SCANCODE_KEY_ROWS && rt::ScancodeKeyTable[i].scan_code; ++i) {
    const rt::ScancodeKey& row = rt::ScancodeKeyTable[i];
    if (row.scan_code >= 128) continue;
    const uint8_t down = vk_down[row.virtual_key] | (row.alternate ? vk_down[row.alternate] : 0);
    s->key[row.scan_code] = down ? 1 : 0;
  }
}

int WindowGetMouse(int* x, int* y, int* wheel, int* buttons, int* clip) {
  if (!window_state.is_active || !cursor_in_client) return -1;
  *x = mouse_x;
  *y = mouse_y;
  *wheel = mouse_wheel;
  *buttons = mouse_buttons;
  *clip = window_state.mouse_clip;
  return 0;
}

int WindowSetMouse(int x, int y, int cursor, int clip) {
  WindowState& ws = window_state;
  if (!ws.system) return 0;
  int tx = -1, ty = 0;
  if (x >= 0) {
    tx = x < ws.mode_w - 1 ? x : ws.mode_w - 1;
    ty = y < 0 ? 0 : y > ws.mode_h - 1 ? ws.mode_h - 1 : y;
  }
  const int show = cursor == 0 && cursor_visible ? 0 : cursor > 0 && !cursor_visible ? 1 : -1;
  const int confine = clip < 0 ? -1 : clip > 0 ? 1 : 0;
  if (!ws.system->set_pointer(tx, ty, show, confine)) return 0;
  WakeUpdateThread();  // the call may have read the update thread's events off the connection
  if (x >= 0) {
    mouse_x = x;
    mouse_y = y;
  }
  if (show >= 0) cursor_visible = show;
  if (confine >= 0) ws.mouse_clip = confine;
  return 0;
}

}  // namespace kx::gfx
