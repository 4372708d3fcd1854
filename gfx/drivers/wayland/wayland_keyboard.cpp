// SPDX-License-Identifier: GPL-2.0-or-later
// The seat's keyboard: the compositor's keymap through xkbcommon into the key codes, events
// and key states the X11 window and the terminal give for the same keys; held keys repeat
// at the compositor's rate and delay.
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "gfx/drivers/key_codes.h"
#include "gfx/drivers/wayland/wayland_window.h"
#include "gfx/key_buffer.h"
#include "gfx/screen.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"
#include "runtime/terminal_keys.h"

namespace kx::gfx::wl {

Seat seat;

namespace {

uint8_t code_down[256];  // keys held, by input code: tells a repeat from a press
uint8_t vk_down[256];    // keys held, by virtual key (generic and side-specific forms)

bool ModActive(const char* name) {
  return seat.state && xkb_state_mod_name_is_active(seat.state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

void RecordKey(xkb_keysym_t sym, int vk, bool down) {
  const uint8_t v = down ? 1 : 0;
  if (vk) vk_down[vk] = v;
  switch (sym) {
    case XKB_KEY_Shift_L: vk_down[rt::VK_LSHIFT] = v; break;
    case XKB_KEY_Shift_R: vk_down[rt::VK_RSHIFT] = v; break;
    case XKB_KEY_Control_L: vk_down[rt::VK_LCONTROL] = v; break;
    case XKB_KEY_Control_R: vk_down[rt::VK_RCONTROL] = v; break;
    case XKB_KEY_Alt_L: case XKB_KEY_Meta_L: vk_down[rt::VK_LMENU] = v; break;
    case XKB_KEY_Alt_R: case XKB_KEY_Meta_R: case XKB_KEY_ISO_Level3_Shift: vk_down[rt::VK_RMENU] = v; break;
    default: break;
  }
  vk_down[rt::VK_SHIFT] = vk_down[rt::VK_LSHIFT] | vk_down[rt::VK_RSHIFT];
  vk_down[rt::VK_CONTROL] = vk_down[rt::VK_LCONTROL] | vk_down[rt::VK_RCONTROL];
  vk_down[rt::VK_MENU] = vk_down[rt::VK_LMENU] | vk_down[rt::VK_RMENU];
}

// The keysym of the key's position (its first level), which names its virtual key.
xkb_keysym_t BaseSym(xkb_keycode_t keycode) {
  const xkb_keysym_t* syms = nullptr;
  const int n = xkb_keymap_key_get_syms_by_level(seat.keymap, keycode, xkb_state_key_get_layout(seat.state, keycode),
                                                 0, &syms);
  return n > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

// ControlKeyState as the key translation expects it. The modifiers the compositor reports
// change after a modifier key's own event, so the modifier keys count from the held record.
uint32_t ControlKeyState(bool extended) {
  const bool alt_mod = ModActive(XKB_MOD_NAME_ALT);
  const bool altgr = vk_down[rt::VK_RMENU] && !alt_mod && ModActive("Mod5");
  uint32_t state = 0;
  if (vk_down[rt::VK_SHIFT] || ModActive(XKB_MOD_NAME_SHIFT)) state |= rt::KEY_SHIFT;
  if (vk_down[rt::VK_CONTROL] || altgr || ModActive(XKB_MOD_NAME_CTRL)) state ^= rt::KEY_LEFT_CTRL;
  if (vk_down[rt::VK_RCONTROL]) state ^= rt::KEY_RIGHT_CTRL;
  if (vk_down[rt::VK_MENU] || alt_mod) state ^= rt::KEY_LEFT_ALT;
  if (vk_down[rt::VK_RMENU]) state ^= rt::KEY_RIGHT_ALT;
  if (extended) state |= rt::KEY_ENHANCED;
  return state;
}

void HandleKey(uint32_t code, bool press, bool repeat) {
  if (!seat.state || code >= 256 - 8) return;
  const xkb_keycode_t keycode = code + 8;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(seat.state, keycode);
  const xkb_keysym_t base = BaseSym(keycode);
  // Keypad keys follow Num Lock as their virtual keys do.
  const bool keypad = base >= XKB_KEY_KP_Space && base <= XKB_KEY_KP_Equal;
  int vk = VirtualKeyOfKeysym(keypad ? sym : base);
  if (!vk) vk = VirtualKeyOfKeysym(sym);
  int scan;
  bool extended;
  ScanOfInputCode(code, &scan, &extended);
  const bool previously_down = repeat || code_down[code] != 0;
  code_down[code] = press ? 1 : 0;
  RecordKey(base, vk, press);

  const uint32_t state = ControlKeyState(extended);
  const bool ctrl = (state & rt::KEY_CTRL) != 0;
  const bool alt = (state & rt::KEY_ALT) != 0;
  // What the system treats as a system key: F10, and keys with Alt but without Ctrl.
  const bool system_key = vk == rt::VK_F10 || (alt && !ctrl);
  if (press && system_key && vk == rt::VK_RETURN && alt) {
    if (!previously_down) ToggleFullscreen();  // once per press, not per repeat
    return;
  }
  if (press && system_key && !is_active) return;

  // As the terminal reads them: Delete types no character, Shift+Tab types the Tab that
  // makes its extended code.
  uint32_t typed = xkb_state_key_get_utf32(seat.state, keycode);
  if (base == XKB_KEY_Delete || sym == XKB_KEY_KP_Delete) typed = 0;
  if (sym == XKB_KEY_ISO_Left_Tab) typed = '\t';
  const int8_t character = static_cast<int8_t>(typed <= 0xFF ? typed : 0);
  const int32_t key_code = vk ? rt::TranslateKey(character, scan, vk, state, 0) : -1;

  int32_t type = EVENT_KEY_RELEASE;
  if (press) {
    if (!system_key) type = previously_down ? EVENT_KEY_REPEAT : EVENT_KEY_PRESS;
    if (key_code > 255) {
      KeyBufferPut(key_code);
    } else if (typed != 0 && !system_key) {
      const uint8_t c = typed < 0x80 ? static_cast<uint8_t>(typed) : rt::Cp437FromUnicode(typed);
      if (c != 0) KeyBufferPut(c);
    }
  }
  if (!press && system_key) return;  // releases of system keys reach nothing
  if (vk == rt::VK_F10 || vk == rt::VK_MENU || key_code == rt::QUIT_KEY) return;
  if (!vk && key_code < 0) return;
  Post(type, EventScanCode(vk), (key_code >= 0 && key_code <= 255) ? key_code : 0);
}

void ClearHeld() {
  std::memset(code_down, 0, sizeof code_down);
  std::memset(vk_down, 0, sizeof vk_down);
  seat.repeat_key = 0;
}

// ---- Keyboard listener ----------------------------------------------------------------------

void OnKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    close(fd);
    return;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  // The text ends with its terminator within size; a keymap that does not is refused.
  xkb_keymap* keymap = static_cast<const char*>(map)[size - 1] == '\0'
                           ? xkb_keymap_new_from_string(seat.xkb, static_cast<const char*>(map),
                                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                           : nullptr;
  munmap(map, size);
  if (!keymap) return;
  xkb_state* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (seat.state) xkb_state_unref(seat.state);
  if (seat.keymap) xkb_keymap_unref(seat.keymap);
  seat.keymap = keymap;
  seat.state = state;
}

void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array* keys) {
  if (surface != top.surface) return;
  Activate(true);
  // The keys held as the focus came: the held record starts from the compositor's.
  if (!seat.state) return;
  const auto* held = static_cast<const uint32_t*>(keys->data);
  for (size_t i = 0; i < keys->size / sizeof(uint32_t); ++i) {
    if (held[i] >= 256 - 8) continue;
    code_down[held[i]] = 1;
    const xkb_keysym_t base = BaseSym(held[i] + 8);
    RecordKey(base, VirtualKeyOfKeysym(base), true);
  }
}

void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface* surface) {
  if (surface != top.surface) return;
  Activate(false);
}

void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  const bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  HandleKey(key, press, false);
  if (press && seat.keymap && seat.repeat_rate > 0 && xkb_keymap_key_repeats(seat.keymap, key + 8)) {
    seat.repeat_key = key;
    seat.repeat_next_ms = NowMs() + seat.repeat_delay;
  } else if (!press && key == seat.repeat_key) {
    seat.repeat_key = 0;
  }
}

void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
  if (seat.state) xkb_state_update_mask(seat.state, depressed, latched, locked, 0, 0, group);
}

void OnRepeatInfo(void*, wl_keyboard*, int32_t rate, int32_t delay) {
  seat.repeat_rate = rate > 0 ? (rate > 1000 ? 1000 : rate) : 0;
  seat.repeat_delay = delay > 0 ? delay : 0;
}

const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnEnter, OnLeave, OnKey, OnModifiers, OnRepeatInfo};

// ---- Seat ---------------------------------------------------------------------------------

void OnCapabilities(void*, wl_seat* s, uint32_t caps) {
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !seat.keyboard) {
    seat.keyboard = wl_seat_get_keyboard(s);
    wl_keyboard_add_listener(seat.keyboard, &kKeyboardListener, nullptr);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && seat.keyboard) {
    wl_keyboard_release(seat.keyboard);
    seat.keyboard = nullptr;
  }
  BindPointer(s, (caps & WL_SEAT_CAPABILITY_POINTER) != 0);
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnCapabilities, OnSeatName};

}  // namespace

void BindSeat(wl_seat* s) {
  ClearHeld();
  seat.repeat_rate = 25;  // until the compositor tells its own
  seat.repeat_delay = 600;
  if (!seat.xkb) seat.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  wl_seat_add_listener(s, &kSeatListener, nullptr);
}

void ReleaseSeat() {
  BindPointer(nullptr, false);
  if (seat.keyboard) wl_keyboard_release(seat.keyboard);
  if (seat.state) xkb_state_unref(seat.state);
  if (seat.keymap) xkb_keymap_unref(seat.keymap);
  if (seat.xkb) xkb_context_unref(seat.xkb);
  if (conn.seat) wl_seat_release(conn.seat);
  conn.seat = nullptr;
  seat = Seat{};
  ClearHeld();
}

void ForgetHeldKeys() { ClearHeld(); }

void RepeatKeys() {
  if (!seat.repeat_key || seat.repeat_rate <= 0 || !is_active) return;
  const int64_t now = NowMs();
  const int64_t period = 1000 / seat.repeat_rate;
  // A cycle that came late repeats once, not for every period it missed.
  if (now < seat.repeat_next_ms) return;
  HandleKey(seat.repeat_key, true, true);
  seat.repeat_next_ms = now + (period > 0 ? period : 1);
}

void RefreshKeyStates() {
  ScreenContext* s = screen_context;
  if (!s || !s->key) return;
  // The whole keyboard at once; an extended key lights the slot of its base scan code.
  std::memset(s->key, 0, 128);
  for (unsigned int code = 1; code < 256 - 8; ++code) {
    if (!code_down[code]) continue;
    int scan;
    bool extended;
    ScanOfInputCode(code, &scan, &extended);
    if (scan > 0 && scan < 128) s->key[scan] = 1;
  }
}

}  // namespace kx::gfx::wl
