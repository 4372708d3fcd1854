// SPDX-License-Identifier: GPL-2.0-or-later
// The keysym -> virtual key table of every window system.
#include "gfx/drivers/key_codes.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include "runtime/key_translate.h"

namespace kx::gfx {

namespace {

// One row of the keysym table. The table is searched from the top, so the first row whose keysym
// matches decides, and several keysyms may share one virtual key: both Shift keys give VK_SHIFT,
// and each keypad arrow gives the same key as its main-block twin.
struct KeysymVk {
  // The keysym, compared exactly against the argument of VirtualKeyOfKeysym.
  uint32_t sym;
  // The virtual key for that keysym; it is returned widened to int.
  uint8_t vk;
};

// Keysyms of the keys that have a virtual key, besides letters, digits and F-keys.
constexpr KeysymVk kKeysymVk[] = {
    {XKB_KEY_BackSpace, rt::VK_BACK}, {XKB_KEY_Tab, rt::VK_TAB}, {XKB_KEY_ISO_Left_Tab, rt::VK_TAB},
    {XKB_KEY_Clear, rt::VK_CLEAR}, {XKB_KEY_Return, rt::VK_RETURN}, {XKB_KEY_Pause, rt::VK_PAUSE},
    {XKB_KEY_Caps_Lock, rt::VK_CAPITAL}, {XKB_KEY_Escape, rt::VK_ESCAPE}, {XKB_KEY_space, rt::VK_SPACE},
    {XKB_KEY_Prior, rt::VK_PRIOR}, {XKB_KEY_Next, rt::VK_NEXT}, {XKB_KEY_End, rt::VK_END},
    {XKB_KEY_Home, rt::VK_HOME}, {XKB_KEY_Left, rt::VK_LEFT}, {XKB_KEY_Up, rt::VK_UP},
    {XKB_KEY_Right, rt::VK_RIGHT}, {XKB_KEY_Down, rt::VK_DOWN}, {XKB_KEY_Print, rt::VK_SNAPSHOT},
    {XKB_KEY_Insert, rt::VK_INSERT}, {XKB_KEY_Delete, rt::VK_DELETE}, {XKB_KEY_Super_L, rt::VK_LWIN},
    {XKB_KEY_Super_R, rt::VK_RWIN}, {XKB_KEY_Menu, rt::VK_APPS}, {XKB_KEY_Num_Lock, rt::VK_NUMLOCK},
    {XKB_KEY_Scroll_Lock, rt::VK_SCROLL}, {XKB_KEY_Shift_L, rt::VK_SHIFT}, {XKB_KEY_Shift_R, rt::VK_SHIFT},
    {XKB_KEY_Control_L, rt::VK_CONTROL}, {XKB_KEY_Control_R, rt::VK_CONTROL}, {XKB_KEY_Alt_L, rt::VK_MENU},
    {XKB_KEY_Alt_R, rt::VK_MENU}, {XKB_KEY_Meta_L, rt::VK_MENU}, {XKB_KEY_Meta_R, rt::VK_MENU},
    {XKB_KEY_ISO_Level3_Shift, rt::VK_MENU},
    {XKB_KEY_KP_0, rt::VK_NUMPAD0}, {XKB_KEY_KP_1, rt::VK_NUMPAD1}, {XKB_KEY_KP_2, rt::VK_NUMPAD2},
    {XKB_KEY_KP_3, rt::VK_NUMPAD3}, {XKB_KEY_KP_4, rt::VK_NUMPAD4}, {XKB_KEY_KP_5, rt::VK_NUMPAD5},
    {XKB_KEY_KP_6, rt::VK_NUMPAD6}, {XKB_KEY_KP_7, rt::VK_NUMPAD7}, {XKB_KEY_KP_8, rt::VK_NUMPAD8},
    {XKB_KEY_KP_9, rt::VK_NUMPAD9}, {XKB_KEY_KP_Multiply, rt::VK_MULTIPLY}, {XKB_KEY_KP_Add, rt::VK_ADD},
    {XKB_KEY_KP_Separator, rt::VK_SEPARATOR}, {XKB_KEY_KP_Subtract, rt::VK_SUBTRACT},
    {XKB_KEY_KP_Decimal, rt::VK_DECIMAL}, {XKB_KEY_KP_Divide, rt::VK_DIVIDE}, {XKB_KEY_KP_Enter, rt::VK_RETURN},
    {XKB_KEY_KP_Home, rt::VK_HOME}, {XKB_KEY_KP_Up, rt::VK_UP}, {XKB_KEY_KP_Prior, rt::VK_PRIOR},
    {XKB_KEY_KP_Left, rt::VK_LEFT}, {XKB_KEY_KP_Begin, rt::VK_CLEAR}, {XKB_KEY_KP_Right, rt::VK_RIGHT},
    {XKB_KEY_KP_End, rt::VK_END}, {XKB_KEY_KP_Down, rt::VK_DOWN}, {XKB_KEY_KP_Next, rt::VK_NEXT},
    {XKB_KEY_KP_Insert, rt::VK_INSERT}, {XKB_KEY_KP_Delete, rt::VK_DELETE},
    {XKB_KEY_semicolon, rt::VK_OEM_1}, {XKB_KEY_equal, rt::VK_OEM_PLUS}, {XKB_KEY_comma, rt::VK_OEM_COMMA},
    {XKB_KEY_minus, rt::VK_OEM_MINUS}, {XKB_KEY_period, rt::VK_OEM_PERIOD}, {XKB_KEY_slash, rt::VK_OEM_2},
    {XKB_KEY_grave, rt::VK_OEM_3}, {XKB_KEY_bracketleft, rt::VK_OEM_4}, {XKB_KEY_backslash, rt::VK_OEM_5},
    {XKB_KEY_bracketright, rt::VK_OEM_6}, {XKB_KEY_apostrophe, rt::VK_OEM_7}, {XKB_KEY_less, rt::VK_OEM_102},
    // The German layout's own keys, where the same positions carry other keysyms.
    {XKB_KEY_udiaeresis, rt::VK_OEM_1}, {XKB_KEY_plus, rt::VK_OEM_PLUS}, {XKB_KEY_numbersign, rt::VK_OEM_2},
    {XKB_KEY_odiaeresis, rt::VK_OEM_3}, {XKB_KEY_ssharp, rt::VK_OEM_4},
    {XKB_KEY_dead_circumflex, rt::VK_OEM_5}, {XKB_KEY_dead_acute, rt::VK_OEM_6},
    {XKB_KEY_adiaeresis, rt::VK_OEM_7},
};

}  // namespace

// Tries four contiguous keysym ranges first, then scans the table row by row, so a table row for a
// keysym inside one of those ranges would never be reached.
int VirtualKeyOfKeysym(uint32_t sym) {
  // Lower-case letters give the upper-case character code, the same as their capital keysyms
  // below. For example, the keysym of c is XKB_KEY_a + 2, which gives 'A' + 2, that is 'C'.
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return static_cast<int>('A' + (sym - XKB_KEY_a));
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return static_cast<int>('A' + (sym - XKB_KEY_A));
  // The main-row digits give their own character codes; keypad digits are not in this range and
  // come from the table's VK_NUMPAD rows.
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return static_cast<int>('0' + (sym - XKB_KEY_0));
  // Offsets from F1 carry over unchanged: F5 is XKB_KEY_F1 + 4 and gives rt::VK_F1 + 4.
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return static_cast<int>(rt::VK_F1 + (sym - XKB_KEY_F1));
  // A linear scan of a few dozen rows; the first match returns.
  for (const KeysymVk& k : kKeysymVk)
    if (k.sym == sym) return k.vk;
  // Zero means no virtual key, and any keysym outside the ranges and the table gets it.
  return 0;
}

}  // namespace kx::gfx
