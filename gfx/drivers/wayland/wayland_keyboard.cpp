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
#include "gfx/drivers/window_thread.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"

namespace kx::gfx::wl {

Seat seat;

namespace {

bool ModActive(const char* name) {
  return seat.state && xkb_state_mod_name_is_active(seat.state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

// The left or right form of a modifier key's virtual key, 0 for other keys.
int SideVirtualKey(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_Shift_L: return rt::VK_LSHIFT;
    case XKB_KEY_Shift_R: return rt::VK_RSHIFT;
    case XKB_KEY_Control_L: return rt::VK_LCONTROL;
    case XKB_KEY_Control_R: return rt::VK_RCONTROL;
    case XKB_KEY_Alt_L: case XKB_KEY_Meta_L: return rt::VK_LMENU;
    case XKB_KEY_Alt_R: case XKB_KEY_Meta_R: case XKB_KEY_ISO_Level3_Shift: return rt::VK_RMENU;
    default: return 0;
  }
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
  const bool altgr = VirtualKeyDown(rt::VK_RMENU) && !alt_mod && ModActive("Mod5");
  uint32_t state = 0;
  if (VirtualKeyDown(rt::VK_SHIFT) || ModActive(XKB_MOD_NAME_SHIFT)) state |= rt::KEY_SHIFT;
  if (VirtualKeyDown(rt::VK_CONTROL) || altgr || ModActive(XKB_MOD_NAME_CTRL)) state ^= rt::KEY_LEFT_CTRL;
  if (VirtualKeyDown(rt::VK_RCONTROL)) state ^= rt::KEY_RIGHT_CTRL;
  if (VirtualKeyDown(rt::VK_MENU) || alt_mod) state ^= rt::KEY_LEFT_ALT;
  if (VirtualKeyDown(rt::VK_RMENU)) state ^= rt::KEY_RIGHT_ALT;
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
  const bool previously_down = NoteKeyHeld(keycode, press) || repeat;
  RecordVirtualKey(vk, SideVirtualKey(base), press);

  // As the terminal reads them: Delete types no character, Shift+Tab types the Tab that
  // makes its extended code.
  uint32_t typed = xkb_state_key_get_utf32(seat.state, keycode);
  if (base == XKB_KEY_Delete || sym == XKB_KEY_KP_Delete) typed = 0;
  if (sym == XKB_KEY_ISO_Left_Tab) typed = '\t';
  KeyArrived(press, previously_down, vk, scan, ControlKeyState(extended), typed);
}

void ClearHeld() {
  ForgetHeldKeys();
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
  FocusChanged(true);
  seat.repeat_key = 0;
  // The keys held as the focus came: the held record starts from the compositor's.
  if (!seat.state) return;
  const auto* held = static_cast<const uint32_t*>(keys->data);
  for (size_t i = 0; i < keys->size / sizeof(uint32_t); ++i) {
    if (held[i] >= 256 - 8) continue;
    NoteKeyHeld(held[i] + 8, true);
    const xkb_keysym_t base = BaseSym(held[i] + 8);
    RecordVirtualKey(VirtualKeyOfKeysym(base), SideVirtualKey(base), true);
  }
}

void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface* surface) {
  if (surface != top.surface) return;
  FocusChanged(false);
  seat.repeat_key = 0;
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

void RepeatKeys() {
  if (!seat.repeat_key || seat.repeat_rate <= 0 || !window_state.is_active) return;
  const int64_t now = NowMs();
  const int64_t period = 1000 / seat.repeat_rate;
  // A cycle that came late repeats once, not for every period it missed.
  if (now < seat.repeat_next_ms) return;
  HandleKey(seat.repeat_key, true, true);
  seat.repeat_next_ms = now + (period > 0 ? period : 1);
}

}  // namespace kx::gfx::wl
