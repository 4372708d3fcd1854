// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 keyboard: keysyms to virtual keys, key codes to scan codes, the control-key state
// from the event's modifier mask, and the typed character; the window side does the rest.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>

#include "gfx/drivers/x11/x11.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"

namespace kx::gfx {

namespace {

struct KeysymVk {
  KeySym sym;
  uint8_t vk;
};

// Keysyms of the keys that have a virtual key, besides letters, digits and F-keys.
constexpr KeysymVk kKeysymVk[] = {
    {XK_BackSpace, rt::VK_BACK}, {XK_Tab, rt::VK_TAB}, {XK_ISO_Left_Tab, rt::VK_TAB},
    {XK_Clear, rt::VK_CLEAR}, {XK_Return, rt::VK_RETURN}, {XK_Pause, rt::VK_PAUSE},
    {XK_Caps_Lock, rt::VK_CAPITAL}, {XK_Escape, rt::VK_ESCAPE}, {XK_space, rt::VK_SPACE},
    {XK_Prior, rt::VK_PRIOR}, {XK_Next, rt::VK_NEXT}, {XK_End, rt::VK_END}, {XK_Home, rt::VK_HOME},
    {XK_Left, rt::VK_LEFT}, {XK_Up, rt::VK_UP}, {XK_Right, rt::VK_RIGHT}, {XK_Down, rt::VK_DOWN},
    {XK_Print, rt::VK_SNAPSHOT}, {XK_Insert, rt::VK_INSERT}, {XK_Delete, rt::VK_DELETE},
    {XK_Super_L, rt::VK_LWIN}, {XK_Super_R, rt::VK_RWIN}, {XK_Menu, rt::VK_APPS},
    {XK_Num_Lock, rt::VK_NUMLOCK}, {XK_Scroll_Lock, rt::VK_SCROLL},
    {XK_Shift_L, rt::VK_SHIFT}, {XK_Shift_R, rt::VK_SHIFT},
    {XK_Control_L, rt::VK_CONTROL}, {XK_Control_R, rt::VK_CONTROL},
    {XK_Alt_L, rt::VK_MENU}, {XK_Alt_R, rt::VK_MENU}, {XK_Meta_L, rt::VK_MENU},
    {XK_Meta_R, rt::VK_MENU}, {XK_ISO_Level3_Shift, rt::VK_MENU},
    {XK_KP_0, rt::VK_NUMPAD0}, {XK_KP_1, rt::VK_NUMPAD1}, {XK_KP_2, rt::VK_NUMPAD2},
    {XK_KP_3, rt::VK_NUMPAD3}, {XK_KP_4, rt::VK_NUMPAD4}, {XK_KP_5, rt::VK_NUMPAD5},
    {XK_KP_6, rt::VK_NUMPAD6}, {XK_KP_7, rt::VK_NUMPAD7}, {XK_KP_8, rt::VK_NUMPAD8},
    {XK_KP_9, rt::VK_NUMPAD9}, {XK_KP_Multiply, rt::VK_MULTIPLY}, {XK_KP_Add, rt::VK_ADD},
    {XK_KP_Separator, rt::VK_SEPARATOR}, {XK_KP_Subtract, rt::VK_SUBTRACT},
    {XK_KP_Decimal, rt::VK_DECIMAL}, {XK_KP_Divide, rt::VK_DIVIDE}, {XK_KP_Enter, rt::VK_RETURN},
    {XK_KP_Home, rt::VK_HOME}, {XK_KP_Up, rt::VK_UP}, {XK_KP_Prior, rt::VK_PRIOR},
    {XK_KP_Left, rt::VK_LEFT}, {XK_KP_Begin, rt::VK_CLEAR}, {XK_KP_Right, rt::VK_RIGHT},
    {XK_KP_End, rt::VK_END}, {XK_KP_Down, rt::VK_DOWN}, {XK_KP_Next, rt::VK_NEXT},
    {XK_KP_Insert, rt::VK_INSERT}, {XK_KP_Delete, rt::VK_DELETE},
    {XK_semicolon, rt::VK_OEM_1}, {XK_equal, rt::VK_OEM_PLUS}, {XK_comma, rt::VK_OEM_COMMA},
    {XK_minus, rt::VK_OEM_MINUS}, {XK_period, rt::VK_OEM_PERIOD}, {XK_slash, rt::VK_OEM_2},
    {XK_grave, rt::VK_OEM_3}, {XK_bracketleft, rt::VK_OEM_4}, {XK_backslash, rt::VK_OEM_5},
    {XK_bracketright, rt::VK_OEM_6}, {XK_apostrophe, rt::VK_OEM_7}, {XK_less, rt::VK_OEM_102},
    // The German layout's own keys, where the same positions carry other keysyms.
    {XK_udiaeresis, rt::VK_OEM_1}, {XK_plus, rt::VK_OEM_PLUS}, {XK_numbersign, rt::VK_OEM_2},
    {XK_odiaeresis, rt::VK_OEM_3}, {XK_ssharp, rt::VK_OEM_4}, {XK_dead_circumflex, rt::VK_OEM_5},
    {XK_dead_acute, rt::VK_OEM_6}, {XK_adiaeresis, rt::VK_OEM_7},
};

int VirtualKeyOfKeysym(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<int>(rt::VK_F1 + (sym - XK_F1));
  for (const KeysymVk& k : kKeysymVk)
    if (k.sym == sym) return k.vk;
  return 0;
}

// X keycode minus 8 is the Linux input code: the PC scan code for 1..88; the keys of the
// extended block map to their PC scan code with the extended flag.
void ScanOfKeycode(unsigned int keycode, int* scan, bool* extended) {
  *scan = 0;
  *extended = false;
  if (keycode < 8) return;
  const unsigned int code = keycode - 8;
  if (code >= 1 && code <= 88) {
    *scan = static_cast<int>(code);
    return;
  }
  struct Ext {
    uint8_t input, scan;
  };
  static constexpr Ext kExtended[] = {
      {96, 0x1C}, {97, 0x1D}, {98, 0x35}, {99, 0x37}, {100, 0x38}, {102, 0x47}, {103, 0x48},
      {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52},
      {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
  };
  for (const Ext& e : kExtended) {
    if (e.input == code) {
      *scan = e.scan;
      *extended = true;
      return;
    }
  }
  if (code == 119) *scan = 0x45;  // Pause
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
