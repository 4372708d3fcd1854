// SPDX-License-Identifier: GPL-2.0-or-later
// The key tables and TranslateKey, Linux input codes as scan codes, plus the fixed US key
// layout used where no keymap exists.
#include "runtime/key_translate.h"

namespace kx::rt {

// Extended codes keep their code byte in the high byte; the low byte is unused here.
const uint16_t PcKeyTable[PC_KEY_ROWS][4] = {
    //  none,  Shift,   Ctrl,    Alt       scan
    {     0,      0,      0,      0},  // 00
    {     0,      0,      0, 0x0100},  // 01
    {     0,      0,      0, 0x7800},  // 02
    {     0,      0, 0x0300, 0x7900},  // 03
    {     0,      0,      0, 0x7A00},  // 04
    {     0,      0,      0, 0x7B00},  // 05
    {     0,      0,      0, 0x7C00},  // 06
    {     0,      0,      0, 0x7D00},  // 07
    {     0,      0,      0, 0x7E00},  // 08
    {     0,      0,      0, 0x7F00},  // 09
    {     0,      0,      0, 0x8000},  // 0A
    {     0,      0,      0, 0x8100},  // 0B
    {     0,      0,      0, 0x8200},  // 0C
    {     0,      0,      0, 0x8300},  // 0D
    {     0,      0,      0, 0xE000},  // 0E
    {     0, 0x0F00, 0x9400, 0x0F00},  // 0F
    {     0,      0,      0, 0x1000},  // 10
    {     0,      0,      0, 0x1100},  // 11
    {     0,      0,      0, 0x1200},  // 12
    {     0,      0,      0, 0x1300},  // 13
    {     0,      0,      0, 0x1400},  // 14
    {     0,      0,      0, 0x1500},  // 15
    {     0,      0,      0, 0x1600},  // 16
    {     0,      0,      0, 0x1700},  // 17
    {     0,      0,      0, 0x1800},  // 18
    {     0,      0,      0, 0x1900},  // 19
    {     0,      0,      0, 0x1A00},  // 1A
    {     0,      0,      0, 0x1B00},  // 1B
    {     0,      0,      0, 0x1C00},  // 1C
    {     0,      0,      0,      0},  // 1D
    {     0,      0,      0, 0x1E00},  // 1E
    {     0,      0,      0, 0x1F00},  // 1F
    {     0,      0,      0, 0x2000},  // 20
    {     0,      0,      0, 0x2100},  // 21
    {     0,      0,      0, 0x2200},  // 22
    {     0,      0,      0, 0x2300},  // 23
    {     0,      0,      0, 0x2400},  // 24
    {     0,      0,      0, 0x2500},  // 25
    {     0,      0,      0, 0x2600},  // 26
    {     0,      0,      0, 0x2700},  // 27
    {     0,      0,      0, 0x2800},  // 28
    {     0,      0,      0, 0x2900},  // 29
    {     0,      0,      0,      0},  // 2A
    {     0,      0,      0,      0},  // 2B
    {     0,      0,      0, 0x2C00},  // 2C
    {     0,      0,      0, 0x2D00},  // 2D
    {     0,      0,      0, 0x2E00},  // 2E
    {     0,      0,      0, 0x2F00},  // 2F
    {     0,      0,      0, 0x3000},  // 30
    {     0,      0,      0, 0x3100},  // 31
    {     0,      0,      0, 0x3200},  // 32
    {     0,      0,      0, 0x3300},  // 33
    {     0,      0,      0, 0x3400},  // 34
    {     0,      0,      0, 0x3500},  // 35
    {     0,      0,      0,      0},  // 36
    {     0,      0,      0,      0},  // 37
    {     0,      0,      0,      0},  // 38
    {     0,      0,      0,      0},  // 39
    {     0,      0,      0,      0},  // 3A
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44
    {     0,      0,      0,      0},  // 45
    {     0,      0,      0,      0},  // 46
    {0x4700,      0, 0x7700,      0},  // 47
    {0x4800,      0, 0x8D00,      0},  // 48
    {0x4900,      0, 0x8400,      0},  // 49
    {     0,      0,      0,      0},  // 4A
    {0x4B00,      0, 0x7300,      0},  // 4B
    {0x4C00,      0, 0x8F00, 0x4C00},  // 4C
    {0x4D00,      0, 0x7400,      0},  // 4D
    {     0,      0,      0,      0},  // 4E
    {0x4F00,      0, 0x7500,      0},  // 4F
    {0x5000,      0, 0x9100,      0},  // 50
    {0x5100,      0, 0x7600,      0},  // 51
    {0x5200,      0, 0x9200,      0},  // 52
    {0x5300,      0, 0x9300,      0},  // 53
    {     0,      0,      0,      0},  // 54
    {     0,      0,      0,      0},  // 55
    {     0,      0,      0,      0},  // 56
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 57
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 58
};

// Rows are matched by scan code and hold, in order, the code with no modifier, then with Shift,
// Ctrl and Alt. TranslateKey reads this table only for records flagged KEY_ENHANCED that carry no
// character. Values below 0x100 come back as characters: keypad / with Shift gives 0x3F. Other
// values become extended codes: Left with Ctrl is 0x7300, returned as 0x73FF.
const EnhancedKey EnhancedKeyTable[ENHANCED_KEY_ROWS] = {
    {0x1C, 0x000D, 0x000D, 0x000A, 0xA600},  // keypad Enter
    {0x35, 0x002F, 0x003F, 0x9500, 0xA400},  // keypad /
    {0x47, 0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x48, 0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x49, 0x4900, 0x4900, 0x8400, 0x9900},  // Page Up
    {0x4B, 0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D, 0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4F, 0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x50, 0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x51, 0x5100, 0x5100, 0x7600, 0xA100},  // Page Down
    {0x52, 0x5200, 0x5200, 0x9200, 0xA200},  // Insert
    {0x53, 0x5300, 0x5300, 0x9300, 0xA300},  // Delete
};

// Rows run in rising scan-code order and end with the all-zero row. EventScanCode returns the
// first row whose virtual_key or alternate names the key. So VK_SHIFT gives 42 rather than 54,
// VK_SUBTRACT gives 12 and VK_DIVIDE gives 53. Keypad digits give the scan code of the navigation
// key that shares their position, so VK_NUMPAD7 gives 71.
const ScancodeKey ScancodeKeyTable[SCANCODE_KEY_ROWS + 1] = {
    {1, VK_ESCAPE, 0},
    {2, '1', 0}, {3, '2', 0}, {4, '3', 0}, {5, '4', 0}, {6, '5', 0},
    {7, '6', 0}, {8, '7', 0}, {9, '8', 0}, {10, '9', 0}, {11, '0', 0},
    {12, VK_OEM_MINUS, VK_SUBTRACT},
    {13, VK_OEM_PLUS, 0},
    {14, VK_BACK, 0},
    {15, VK_TAB, 0},
    {16, 'Q', 0}, {17, 'W', 0}, {18, 'E', 0}, {19, 'R', 0}, {20, 'T', 0},
    {21, 'Y', 0}, {22, 'U', 0}, {23, 'I', 0}, {24, 'O', 0}, {25, 'P', 0},
    {26, VK_OEM_4, 0},
    {27, VK_OEM_6, 0},
    {28, VK_RETURN, 0},
    {29, VK_CONTROL, 0},
    {30, 'A', 0}, {31, 'S', 0}, {32, 'D', 0}, {33, 'F', 0}, {34, 'G', 0},
    {35, 'H', 0}, {36, 'J', 0}, {37, 'K', 0}, {38, 'L', 0},
    {39, VK_OEM_1, 0},
    {40, VK_OEM_7, 0},
    {41, VK_OEM_3, 0},
    {42, VK_SHIFT, 0},
    {43, VK_OEM_5, 0},
    {44, 'Z', 0}, {45, 'X', 0}, {46, 'C', 0}, {47, 'V', 0}, {48, 'B', 0},
    {49, 'N', 0}, {50, 'M', 0},
    {51, VK_OEM_COMMA, 0},
    {52, VK_OEM_PERIOD, 0},
    {53, VK_OEM_2, VK_DIVIDE},
    {54, VK_SHIFT, 0},
    {55, VK_MULTIPLY, 0},
    {56, VK_MENU, 0},
    {57, VK_SPACE, 0},
    {58, VK_CAPITAL, 0},
    {59, VK_F1, 0}, {60, VK_F2, 0}, {61, VK_F3, 0}, {62, VK_F4, 0}, {63, VK_F5, 0},
    {64, VK_F6, 0}, {65, VK_F7, 0}, {66, VK_F8, 0}, {67, VK_F9, 0}, {68, VK_F10, 0},
    {69, VK_NUMLOCK, 0},
    {70, VK_SCROLL, 0},
    {71, VK_HOME, VK_NUMPAD7},
    {72, VK_UP, VK_NUMPAD8},
    {73, VK_PRIOR, VK_NUMPAD9},
    {75, VK_LEFT, VK_NUMPAD4},
    {77, VK_RIGHT, VK_NUMPAD6},
    {78, VK_ADD, 0},
    {79, VK_END, VK_NUMPAD1},
    {80, VK_DOWN, VK_NUMPAD2},
    {81, VK_NEXT, VK_NUMPAD3},
    {82, VK_INSERT, VK_NUMPAD0},
    {83, VK_DELETE, VK_DECIMAL},
    {87, VK_F11, 0},
    {88, VK_F12, 0},
    {125, VK_LWIN, 0},
    {126, VK_RWIN, 0},
    {127, VK_APPS, 0},
    {0, 0, 0},
};

namespace {

// Values below 0x100 pass through as characters. Larger values keep their high (code) byte and
// have the low byte set to 0xFF. For example 0x3B00 becomes 0x3BFF, which ConsoleInkey renders as
// CHR(255) followed by the byte 0x3B.
int32_t AsKeyCode(uint32_t value) {
  return value < 0x100 ? static_cast<int32_t>(value) : static_cast<int32_t>((value & 0xFF00) | 0xFF);
}

// Swaps the case of ASCII letters by adding or subtracting 32 and returns any other byte
// unchanged. TranslateKey uses it so that a letter key matches whether its character arrived upper
// or lower case.
uint8_t OtherCase(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  return c;
}

// The US layout: virtual key, scan code, unshifted and shifted character. Main-keyboard rows
// come before the keypad so that a character finds the main key first.
struct LayoutKey {
  uint8_t virtual_key;
  uint8_t scan_code;
  // A plain value of 0 marks a key that types nothing; VirtualKeyOfChar stops at the first such
  // row.
  uint8_t plain;
  uint8_t shifted;
};

// Row order matters, because every search here takes the first match. All rows that type a
// character must come before the characterless ones. Main-keyboard rows precede the keypad, so '1'
// maps to '1' rather than VK_NUMPAD1. VK_OEM_5 precedes VK_OEM_102, so a backslash maps to
// VK_OEM_5.
constexpr LayoutKey kLayout[] = {
    {VK_ESCAPE, 0x01, 0x1B, 0x1B}, {VK_BACK, 0x0E, 0x08, 0x08},
    {VK_TAB, 0x0F, 0x09, 0x09},    {VK_RETURN, 0x1C, 0x0D, 0x0D},
    {VK_SPACE, 0x39, ' ', ' '},
    {'1', 0x02, '1', '!'}, {'2', 0x03, '2', '@'}, {'3', 0x04, '3', '#'}, {'4', 0x05, '4', '$'},
    {'5', 0x06, '5', '%'}, {'6', 0x07, '6', '^'}, {'7', 0x08, '7', '&'}, {'8', 0x09, '8', '*'},
    {'9', 0x0A, '9', '('}, {'0', 0x0B, '0', ')'},
    {VK_OEM_MINUS, 0x0C, '-', '_'}, {VK_OEM_PLUS, 0x0D, '=', '+'},
    {'Q', 0x10, 'q', 'Q'}, {'W', 0x11, 'w', 'W'}, {'E', 0x12, 'e', 'E'}, {'R', 0x13, 'r', 'R'},
    {'T', 0x14, 't', 'T'}, {'Y', 0x15, 'y', 'Y'}, {'U', 0x16, 'u', 'U'}, {'I', 0x17, 'i', 'I'},
    {'O', 0x18, 'o', 'O'}, {'P', 0x19, 'p', 'P'},
    {VK_OEM_4, 0x1A, '[', '{'}, {VK_OEM_6, 0x1B, ']', '}'},
    {'A', 0x1E, 'a', 'A'}, {'S', 0x1F, 's', 'S'}, {'D', 0x20, 'd', 'D'}, {'F', 0x21, 'f', 'F'},
    {'G', 0x22, 'g', 'G'}, {'H', 0x23, 'h', 'H'}, {'J', 0x24, 'j', 'J'}, {'K', 0x25, 'k', 'K'},
    {'L', 0x26, 'l', 'L'},
    {VK_OEM_1, 0x27, ';', ':'}, {VK_OEM_7, 0x28, '\'', '"'}, {VK_OEM_3, 0x29, '`', '~'},
    {VK_OEM_5, 0x2B, '\\', '|'},
    {'Z', 0x2C, 'z', 'Z'}, {'X', 0x2D, 'x', 'X'}, {'C', 0x2E, 'c', 'C'}, {'V', 0x2F, 'v', 'V'},
    {'B', 0x30, 'b', 'B'}, {'N', 0x31, 'n', 'N'}, {'M', 0x32, 'm', 'M'},
    {VK_OEM_COMMA, 0x33, ',', '<'}, {VK_OEM_PERIOD, 0x34, '.', '>'}, {VK_OEM_2, 0x35, '/', '?'},
    {VK_OEM_102, 0x56, '\\', '|'},
    {VK_MULTIPLY, 0x37, '*', '*'}, {VK_SUBTRACT, 0x4A, '-', '-'}, {VK_ADD, 0x4E, '+', '+'},
    {VK_DECIMAL, 0x53, '.', '.'}, {VK_DIVIDE, 0x35, '/', '/'},
    {VK_NUMPAD0, 0x52, '0', '0'}, {VK_NUMPAD1, 0x4F, '1', '1'}, {VK_NUMPAD2, 0x50, '2', '2'},
    {VK_NUMPAD3, 0x51, '3', '3'}, {VK_NUMPAD4, 0x4B, '4', '4'}, {VK_NUMPAD5, 0x4C, '5', '5'},
    {VK_NUMPAD6, 0x4D, '6', '6'}, {VK_NUMPAD7, 0x47, '7', '7'}, {VK_NUMPAD8, 0x48, '8', '8'},
    {VK_NUMPAD9, 0x49, '9', '9'},
    // Keys without a character.
    {VK_SHIFT, 0x2A, 0, 0}, {VK_LSHIFT, 0x2A, 0, 0}, {VK_RSHIFT, 0x36, 0, 0},
    {VK_CONTROL, 0x1D, 0, 0}, {VK_LCONTROL, 0x1D, 0, 0}, {VK_RCONTROL, 0x1D, 0, 0},
    {VK_MENU, 0x38, 0, 0}, {VK_LMENU, 0x38, 0, 0}, {VK_RMENU, 0x38, 0, 0},
    {VK_CAPITAL, 0x3A, 0, 0}, {VK_NUMLOCK, 0x45, 0, 0}, {VK_SCROLL, 0x46, 0, 0},
    {VK_F1, 0x3B, 0, 0}, {VK_F2, 0x3C, 0, 0}, {VK_F3, 0x3D, 0, 0}, {VK_F4, 0x3E, 0, 0},
    {VK_F5, 0x3F, 0, 0}, {VK_F6, 0x40, 0, 0}, {VK_F7, 0x41, 0, 0}, {VK_F8, 0x42, 0, 0},
    {VK_F9, 0x43, 0, 0}, {VK_F10, 0x44, 0, 0}, {VK_F11, 0x57, 0, 0}, {VK_F12, 0x58, 0, 0},
    {VK_HOME, 0x47, 0, 0}, {VK_UP, 0x48, 0, 0}, {VK_PRIOR, 0x49, 0, 0}, {VK_LEFT, 0x4B, 0, 0},
    {VK_CLEAR, 0x4C, 0, 0}, {VK_RIGHT, 0x4D, 0, 0}, {VK_END, 0x4F, 0, 0}, {VK_DOWN, 0x50, 0, 0},
    {VK_NEXT, 0x51, 0, 0}, {VK_INSERT, 0x52, 0, 0}, {VK_DELETE, 0x53, 0, 0},
    {VK_LWIN, 0x5B, 0, 0}, {VK_RWIN, 0x5C, 0, 0}, {VK_APPS, 0x5D, 0, 0},
};

// A linear search that returns the first row for the key, or nullptr when there is none. The
// stored virtual keys are bytes, so any argument above 0xFF never matches.
const LayoutKey* FindLayoutKey(uint16_t virtual_key) {
  for (const LayoutKey& key : kLayout)
    if (key.virtual_key == virtual_key) return &key;
  return nullptr;
}

}  // namespace

// Records flagged enhanced that carry no character are resolved entirely by EnhancedKeyTable. Scan
// codes 0..0x58 may yield an extended code from PcKeyTable. In every other case the record's own
// character is returned, or -1 when it has none.
int32_t TranslateKey(int8_t character, int32_t scan_code, int32_t virtual_key, uint32_t state,
                     int32_t /*reserved*/) {
  // Compared and returned as 0..255: a character above 127 is a character, not a negative code.
  const uint8_t c = static_cast<uint8_t>(character);
  // Either side's Alt or Ctrl counts as that modifier.
  const bool alt = (state & KEY_ALT) != 0;
  const bool ctrl = (state & KEY_CTRL) != 0;
  const bool shift = (state & KEY_SHIFT) != 0;

  // An enhanced scan code missing from the table returns -1 here and never falls through to
  // PcKeyTable.
  if (c == 0 && (state & KEY_ENHANCED)) {
    for (const EnhancedKey& row : EnhancedKeyTable) {
      if (row.scan_code != scan_code) continue;
      if (!alt && !ctrl && !shift) return AsKeyCode(row.none);
      // Modifier priority is Alt, then Ctrl, then Shift.
      uint16_t value = alt ? row.alt : ctrl ? row.ctrl : row.shift;
      return value == 0 ? -1 : AsKeyCode(value);
    }
    return -1;
  }

  // This range check keeps the index within PcKeyTable's 89 rows; any other scan code goes
  // straight to the character result.
  if (scan_code >= 0 && scan_code <= 0x58) {
    const uint8_t ch = KeyCharOfVirtualKey(static_cast<uint16_t>(virtual_key));
    const uint8_t other = OtherCase(ch);
    const uint16_t* row = PcKeyTable[scan_code];
    uint32_t value;
    // With no modifier and a character present, value is the layout character, which is always
    // below 0x100. The extended test therefore fails and the character is returned.
    if (alt) value = row[3];
    else if (ctrl) value = row[2];
    else if (shift) value = row[1];
    else value = c != 0 ? ch : row[0];
    // An extended code is used only when the record's character agrees with the layout character
    // of its virtual key, in either case. F1 has no character, so 0 equals 0 and it yields 0x3BFF.
    // Ctrl+A finds 0 in the Ctrl column, so it returns its character 0x01. Alt+A carrying 'a'
    // gives 0x1EFF.
    if (value >= 0x100 && (c == ch || c == other)) return AsKeyCode(value);
  }
  // The character is returned as 0..255; -1 means the key produced nothing.
  return c != 0 ? c : -1;
}

// Letter keys return their shifted column, so 'A' gives 'A'. Other keys return their plain column,
// so VK_OEM_1 gives ';'. Unknown keys, and keys that type nothing, give 0.
uint8_t KeyCharOfVirtualKey(uint16_t virtual_key) {
  const LayoutKey* key = FindLayoutKey(virtual_key);
  if (!key) return 0;
  if (virtual_key >= 'A' && virtual_key <= 'Z') return key->shifted;  // letters upper case
  return key->plain;
}

// Returns the scan code from the key's own layout row, for example VK_F4 gives 0x3E; unknown keys
// give 0.
uint8_t ScanCodeOfVirtualKey(uint16_t virtual_key) {
  const LayoutKey* key = FindLayoutKey(virtual_key);
  return key ? key->scan_code : 0;
}

// The special cases are checked first. For example 0x0A would otherwise fall to the Ctrl+letter
// rule below and come out as Ctrl+J.
uint16_t VirtualKeyOfChar(uint8_t c) {
  if (c == 0) return 0x300 | '2';                         // Ctrl+Shift+2 (Ctrl+@)
  if (c == 0x0A) return 0x200 | VK_RETURN;                // Ctrl+Enter
  if (c == 0x7F) return 0x200 | VK_BACK;                  // Ctrl+Backspace
  for (const LayoutKey& key : kLayout) {
    // Relies on every character row of kLayout preceding the characterless rows.
    if (key.plain == 0) break;  // the rest type nothing
    // Each row's plain column is tested before its shifted one. So '!' gives 0x131 (Shift plus
    // '1'). Bytes 0x08, 0x09, 0x0D and 0x1B match layout rows here, before the Ctrl+letter rule
    // can claim them.
    if (key.plain == c) return key.virtual_key;
    if (key.shifted == c) return static_cast<uint16_t>(0x100 | key.virtual_key);
  }
  // Control bytes 1..26 become Ctrl plus a letter; 0x03, for example, gives 0x243 (Ctrl+C).
  if (c >= 1 && c <= 26) return static_cast<uint16_t>(0x200 | ('A' + c - 1));
  switch (c) {
    case 0x1C: return 0x200 | VK_OEM_5;
    case 0x1D: return 0x200 | VK_OEM_6;
    case 0x1E: return 0x300 | '6';
    case 0x1F: return 0x300 | VK_OEM_MINUS;
    // Bytes 0x80..0xFF, and any other byte no layout key types, end here.
    default: return 0xFFFF;
  }
}

void ScanOfInputCode(unsigned int code, int* scan, bool* extended) {
  *scan = 0;
  *extended = false;
  // Both outputs are cleared first, so every path leaves them defined. Codes 1..88 are already
  // their own PC scan codes and are not marked extended.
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
  // Keys of the extended block set *extended; input 103, for example, gives 0x48, which
  // EnhancedKeyTable lists as Up.
  for (const Ext& e : kExtended) {
    if (e.input == code) {
      *scan = e.scan;
      *extended = true;
      return;
    }
  }
  // Code 119 gets scan 0x45 but stays unmarked; any code not handled above leaves 0 and false.
  if (code == 119) *scan = 0x45;  // Pause
}

int EventScanCode(int vk) {
  // This early return is needed because many rows have alternate 0. Without it, a virtual key of 0
  // would match the Escape row and return 1.
  if (!vk) return 0;
  // The loop stops at SCANCODE_KEY_ROWS or at the terminating zero row, whichever comes first, and
  // the first matching row wins.
  for (int i = 0; i < SCANCODE_KEY_ROWS && ScancodeKeyTable[i].scan_code; ++i) {
    const ScancodeKey& row = ScancodeKeyTable[i];
    if (row.virtual_key == vk || row.alternate == vk) return row.scan_code;
  }
  return 0;
}

}  // namespace kx::rt
