// SPDX-License-Identifier: GPL-2.0-or-later
// Key translation shared by the terminal and the window: virtual-key numbers, the modifier
// bits of ControlKeyState, the scan-code tables (Linux input codes among them) and TranslateKey.
// No input source lives here.
#pragma once
#include <cstdint>

namespace kx::rt {

// Virtual-key numbers. Letters and digits use their upper-case ASCII codes ('A', '0').
inline constexpr uint16_t VK_BACK = 0x08;
inline constexpr uint16_t VK_TAB = 0x09;
inline constexpr uint16_t VK_CLEAR = 0x0C;
inline constexpr uint16_t VK_RETURN = 0x0D;
inline constexpr uint16_t VK_SHIFT = 0x10;
inline constexpr uint16_t VK_CONTROL = 0x11;
inline constexpr uint16_t VK_MENU = 0x12;
inline constexpr uint16_t VK_PAUSE = 0x13;
inline constexpr uint16_t VK_CAPITAL = 0x14;
inline constexpr uint16_t VK_ESCAPE = 0x1B;
inline constexpr uint16_t VK_SPACE = 0x20;
inline constexpr uint16_t VK_PRIOR = 0x21;
inline constexpr uint16_t VK_NEXT = 0x22;
inline constexpr uint16_t VK_END = 0x23;
inline constexpr uint16_t VK_HOME = 0x24;
inline constexpr uint16_t VK_LEFT = 0x25;
inline constexpr uint16_t VK_UP = 0x26;
inline constexpr uint16_t VK_RIGHT = 0x27;
inline constexpr uint16_t VK_DOWN = 0x28;
inline constexpr uint16_t VK_SNAPSHOT = 0x2C;
inline constexpr uint16_t VK_INSERT = 0x2D;
inline constexpr uint16_t VK_DELETE = 0x2E;
inline constexpr uint16_t VK_LWIN = 0x5B;
inline constexpr uint16_t VK_RWIN = 0x5C;
inline constexpr uint16_t VK_APPS = 0x5D;
inline constexpr uint16_t VK_NUMPAD0 = 0x60;
inline constexpr uint16_t VK_NUMPAD1 = 0x61;
inline constexpr uint16_t VK_NUMPAD2 = 0x62;
inline constexpr uint16_t VK_NUMPAD3 = 0x63;
inline constexpr uint16_t VK_NUMPAD4 = 0x64;
inline constexpr uint16_t VK_NUMPAD5 = 0x65;
inline constexpr uint16_t VK_NUMPAD6 = 0x66;
inline constexpr uint16_t VK_NUMPAD7 = 0x67;
inline constexpr uint16_t VK_NUMPAD8 = 0x68;
inline constexpr uint16_t VK_NUMPAD9 = 0x69;
inline constexpr uint16_t VK_MULTIPLY = 0x6A;
inline constexpr uint16_t VK_ADD = 0x6B;
inline constexpr uint16_t VK_SEPARATOR = 0x6C;
inline constexpr uint16_t VK_SUBTRACT = 0x6D;
inline constexpr uint16_t VK_DECIMAL = 0x6E;
inline constexpr uint16_t VK_DIVIDE = 0x6F;
inline constexpr uint16_t VK_F1 = 0x70;
inline constexpr uint16_t VK_F2 = 0x71;
inline constexpr uint16_t VK_F3 = 0x72;
inline constexpr uint16_t VK_F4 = 0x73;
inline constexpr uint16_t VK_F5 = 0x74;
inline constexpr uint16_t VK_F6 = 0x75;
inline constexpr uint16_t VK_F7 = 0x76;
inline constexpr uint16_t VK_F8 = 0x77;
inline constexpr uint16_t VK_F9 = 0x78;
inline constexpr uint16_t VK_F10 = 0x79;
inline constexpr uint16_t VK_F11 = 0x7A;
inline constexpr uint16_t VK_F12 = 0x7B;
inline constexpr uint16_t VK_NUMLOCK = 0x90;
inline constexpr uint16_t VK_SCROLL = 0x91;
inline constexpr uint16_t VK_LSHIFT = 0xA0;
inline constexpr uint16_t VK_RSHIFT = 0xA1;
inline constexpr uint16_t VK_LCONTROL = 0xA2;
inline constexpr uint16_t VK_RCONTROL = 0xA3;
inline constexpr uint16_t VK_LMENU = 0xA4;
inline constexpr uint16_t VK_RMENU = 0xA5;
inline constexpr uint16_t VK_OEM_1 = 0xBA;       // ;:
inline constexpr uint16_t VK_OEM_PLUS = 0xBB;    // =+
inline constexpr uint16_t VK_OEM_COMMA = 0xBC;   // ,<
inline constexpr uint16_t VK_OEM_MINUS = 0xBD;   // -_
inline constexpr uint16_t VK_OEM_PERIOD = 0xBE;  // .>
inline constexpr uint16_t VK_OEM_2 = 0xBF;       // /?
inline constexpr uint16_t VK_OEM_3 = 0xC0;       // `~
inline constexpr uint16_t VK_OEM_4 = 0xDB;       // [{
inline constexpr uint16_t VK_OEM_5 = 0xDC;       // \|
inline constexpr uint16_t VK_OEM_6 = 0xDD;       // ]}
inline constexpr uint16_t VK_OEM_7 = 0xDE;       // '"
inline constexpr uint16_t VK_OEM_102 = 0xE2;     // the extra key left of Z on 102-key boards

// ControlKeyState bits. Alt is (state & KEY_ALT) != 0, Ctrl (state & KEY_CTRL) != 0.
inline constexpr uint32_t KEY_RIGHT_ALT = 0x1;
inline constexpr uint32_t KEY_LEFT_ALT = 0x2;
inline constexpr uint32_t KEY_RIGHT_CTRL = 0x4;
inline constexpr uint32_t KEY_LEFT_CTRL = 0x8;
inline constexpr uint32_t KEY_SHIFT = 0x10;
inline constexpr uint32_t KEY_ENHANCED = 0x100;
inline constexpr uint32_t KEY_ALT = KEY_RIGHT_ALT | KEY_LEFT_ALT;
inline constexpr uint32_t KEY_CTRL = KEY_RIGHT_CTRL | KEY_LEFT_CTRL;

// Alt held with neither Ctrl nor Shift.
inline bool AltAlone(uint32_t state) { return (state & 0x1C) == 0 && (state & KEY_ALT) != 0; }

// Extended codes by scan code 0x00..0x58: none, Shift, Ctrl, Alt. 0 = no extended code.
inline constexpr int PC_KEY_ROWS = 89;
extern const uint16_t PcKeyTable[PC_KEY_ROWS][4];

// The keys marked as enhanced: values below 0x100 are characters, the rest extended codes.
struct EnhancedKey {
  uint8_t scan_code;
  uint16_t none, shift, ctrl, alt;
};
inline constexpr int ENHANCED_KEY_ROWS = 12;
extern const EnhancedKey EnhancedKeyTable[ENHANCED_KEY_ROWS];

// Scan code -> the virtual keys that count as that key (alternate 0 = none). The list holds
// SCANCODE_KEY_ROWS rows and ends with a row whose scan code is 0.
struct ScancodeKey {
  uint8_t scan_code;
  uint8_t virtual_key;
  uint8_t alternate;
};
inline constexpr int SCANCODE_KEY_ROWS = 86;
extern const ScancodeKey ScancodeKeyTable[SCANCODE_KEY_ROWS + 1];

// Key record -> runtime key code: 0..255 a character, (code byte << 8) | 0xFF an extended
// key, -1 none. `character` is the key's 8-bit character as a signed byte; `reserved` is 0.
int32_t TranslateKey(int8_t character, int32_t scan_code, int32_t virtual_key, uint32_t state,
                     int32_t reserved);

// A Linux input code (the kernel's key code; an X keycode minus 8) as a PC scan code: 1..88
// are their own scan code; the keys of the extended block carry theirs with *extended set;
// 0 when none.
void ScanOfInputCode(unsigned int code, int* scan, bool* extended);
// The scan code a key event carries: the first row of ScancodeKeyTable that names the virtual
// key, 0 when none does.
int EventScanCode(int virtual_key);

// The fixed key layout (US) that ties characters to key positions where no keymap tells
// them apart (the terminal reports characters only):
// the unshifted character of a virtual key (letters upper case), 0 when it has none;
uint8_t KeyCharOfVirtualKey(uint16_t virtual_key);
// the PC scan code of a virtual key, 0 when it has none;
uint8_t ScanCodeOfVirtualKey(uint16_t virtual_key);
// the key typing character c: low byte the virtual key, 0x100 Shift, 0x200 Ctrl, 0x400 Alt;
// 0xFFFF when no key of the layout types it.
uint16_t VirtualKeyOfChar(uint8_t c);

}  // namespace kx::rt
