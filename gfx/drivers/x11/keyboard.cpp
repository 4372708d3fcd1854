// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 keyboard: an event's keysyms, key code and modifier mask as the virtual key, scan
// code, control-key state and typed character the window side takes.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>

#include "gfx/drivers/key_codes.h"
#include "gfx/drivers/x11/x11.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"

namespace kx::gfx {

namespace {

// X keycode minus 8 is the Linux input code.
void ScanOfKeycode(unsigned int keycode, int* scan, bool* extended) {
  *scan = 0;
  *extended = false;
  if (keycode >= 8) ScanOfInputCode(keycode - 8, scan, extended);
}

// Held-key record for the key states and for the modifier bits the event mask cannot tell.
void RecordKey(KeySym sym, int vk, bool down) {
  int side = 0;
  switch (sym) {
    case XK_Shift_L: side = rt::VK_LSHIFT; break;
    case XK_Shift_R: side = rt::VK_RSHIFT; break;
    case XK_Control_L: side = rt::VK_LCONTROL; break;
    case XK_Control_R: side = rt::VK_RCONTROL; break;
    case XK_Alt_L: case XK_Meta_L: side = rt::VK_LMENU; break;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: side = rt::VK_RMENU; break;
    default: break;
  }
  RecordVirtualKey(vk, side, down);
}

bool IsModifierSym(KeySym sym, KeySym a, KeySym b) { return sym == a || sym == b; }

// ControlKeyState as the key translation expects it. The event's mask holds the modifiers
// before this event, so the modifier keys themselves count from the held-key record.
uint32_t ControlKeyState(unsigned int mask, KeySym sym, bool extended) {
  const bool altgr = VirtualKeyDown(rt::VK_RMENU) && !(mask & Mod1Mask) && (mask & Mod5Mask);
  const bool shift = VirtualKeyDown(rt::VK_SHIFT) || ((mask & ShiftMask) && !IsModifierSym(sym, XK_Shift_L, XK_Shift_R));
  const bool ctrl = VirtualKeyDown(rt::VK_CONTROL) || altgr ||
                    ((mask & ControlMask) && !IsModifierSym(sym, XK_Control_L, XK_Control_R));
  const bool alt = VirtualKeyDown(rt::VK_MENU) || ((mask & Mod1Mask) && !IsModifierSym(sym, XK_Alt_L, XK_Alt_R));
  uint32_t state = 0;
  if (shift) state |= rt::KEY_SHIFT;
  if (ctrl) state ^= rt::KEY_LEFT_CTRL;
  if (VirtualKeyDown(rt::VK_RCONTROL)) state ^= rt::KEY_RIGHT_CTRL;
  if (alt) state ^= rt::KEY_LEFT_ALT;
  if (VirtualKeyDown(rt::VK_RMENU)) state ^= rt::KEY_RIGHT_ALT;
  if (extended) state |= rt::KEY_ENHANCED;
  return state;
}

// The Unicode character a key press types, 0 when it types none (dead keys, function keys).
uint32_t TypedCharacter(const char* text, int n, KeySym sym) {
  if (n == 1) return static_cast<uint8_t>(text[0]);  // Latin-1, so also Unicode
  if (n == 0 && sym >= 0x01000100 && sym <= 0x0110FFFF) return static_cast<uint32_t>(sym - 0x01000000);
  return 0;
}

}  // namespace

void HandleKey(XKeyEvent& ev, bool press) {
  char text[16];
  KeySym sym = NoSymbol;
  const int n = XLookupString(&ev, text, sizeof text, &sym, nullptr);
  const KeySym base = XLookupKeysym(&ev, 0);
  // The virtual key belongs to the key's position (the unshifted keysym); keypad keys follow
  // Num Lock as their virtual keys do.
  int vk = VirtualKeyOfKeysym(IsKeypadKey(base) ? sym : base);
  if (!vk) vk = VirtualKeyOfKeysym(sym);
  int scan;
  bool extended;
  ScanOfKeycode(ev.keycode, &scan, &extended);
  const bool previously_down = NoteKeyHeld(ev.keycode & 0xFF, press);
  RecordKey(base, vk, press);
  const uint32_t state = ControlKeyState(ev.state, base, extended);
  // As the terminal reads them: Delete types no character (it is an editing key with its
  // extended codes), Shift+Tab types the Tab that makes its extended code.
  uint32_t typed = TypedCharacter(text, n, sym);
  if (base == XK_Delete || sym == XK_KP_Delete) typed = 0;
  if (sym == XK_ISO_Left_Tab) typed = '\t';
  KeyArrived(press, previously_down, vk, scan, state, typed);
}

void HandleKeymap(const XKeymapEvent& ev) {
  // The keys held when the focus came (the event names no window; it follows the FocusIn
  // of ours): the held-key record starts from the server's own.
  ForgetHeldKeys();
  for (int kc = 8; kc < 256; ++kc) {
    if (!(ev.key_vector[kc >> 3] & (1 << (kc & 7)))) continue;
    NoteKeyHeld(static_cast<unsigned>(kc), true);
    const KeySym sym = XkbKeycodeToKeysym(x11.display, static_cast<KeyCode>(kc), 0, 0);
    RecordKey(sym, VirtualKeyOfKeysym(sym), true);
  }
}

}  // namespace kx::gfx
