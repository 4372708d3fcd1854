// SPDX-License-Identifier: GPL-2.0-or-later
// Key translation, the console key ring, Alt + keypad typing and the close notification.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/console_input.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"
#include "runtime/strings.h"

namespace kx::rt {
namespace {

// Each row feeds a character, scan code, virtual key and control-key state to TranslateKey and
// names the code it must give. Plain characters come back as themselves ('a', and Ctrl+A as 1).
// Codes with no character carry 0xFF in the low byte, as F1 gives 0x3BFF. A result of -1 means the
// key gives nothing, as for Alt+keypad Up or a scan code above 0x58 with no character.
TEST(TranslateKey, GivesTheConsoleCodes) {
  struct Case {
    const char* name;
    int ch;
    int scan;
    int vk;
    uint32_t state;
    int32_t code;
  };
  // KEY_ENHANCED tells a grey key from its keypad twin: scan code 0x48 with ext and Alt gives
  // 0x98FF, while without ext it gives -1.
  const uint32_t alt = KEY_LEFT_ALT, ctrl = KEY_LEFT_CTRL, shift = KEY_SHIFT, ext = KEY_ENHANCED;
  const Case cases[] = {
      {"F1", 0, 0x3B, VK_F1, 0, 0x3BFF},
      {"Shift+F1", 0, 0x3B, VK_F1, shift, 0x54FF},
      {"Ctrl+F1", 0, 0x3B, VK_F1, ctrl, 0x5EFF},
      {"Alt+F4", 0, 0x3E, VK_F4, alt, QUIT_KEY},
      {"right Alt+F4", 0, 0x3E, VK_F4, KEY_RIGHT_ALT, QUIT_KEY},
      {"Alt wins over Ctrl and Shift", 0, 0x3E, VK_F4, alt | ctrl | shift, QUIT_KEY},
      {"F12, Ctrl+F12", 0, 0x58, VK_F12, ctrl, 0x8AFF},
      {"Alt+A", 'a', 0x1E, 'A', alt, 0x1EFF},
      {"Alt+Shift+A", 'A', 0x1E, 'A', alt | shift, 0x1EFF},
      {"Ctrl+A", 0x01, 0x1E, 'A', ctrl, 1},
      {"A", 'a', 0x1E, 'A', 0, 'a'},
      {"Shift+A", 'A', 0x1E, 'A', shift, 'A'},
      {"Alt+7", '7', 0x08, '7', alt, 0x7EFF},
      {"Alt+8", '8', 0x09, '8', alt, 0x7FFF},
      {"Alt+-", '-', 0x0C, VK_OEM_MINUS, alt, 0x82FF},
      {"Alt with a character of another key", '@', 0x1E, 'A', alt, '@'},
      {"grey Up", 0, 0x48, VK_UP, ext, 0x48FF},
      {"Shift+grey Up", 0, 0x48, VK_UP, ext | shift, 0x48FF},
      {"Ctrl+grey Up", 0, 0x48, VK_UP, ext | ctrl, 0x8DFF},
      {"Alt+grey Up", 0, 0x48, VK_UP, ext | alt, 0x98FF},
      {"keypad Up", 0, 0x48, VK_UP, 0, 0x48FF},
      {"Alt+keypad Up has none", 0, 0x48, VK_UP, alt, -1},
      {"keypad Enter", 0x0D, 0x1C, VK_RETURN, ext, 13},
      {"Ctrl+keypad Enter", 0x0A, 0x1C, VK_RETURN, ext | ctrl, 10},
      {"Alt+keypad Enter", 0, 0x1C, VK_RETURN, ext | alt, 0xA6FF},
      {"Ctrl+keypad /", 0, 0x35, VK_DIVIDE, ext | ctrl, 0x95FF},
      {"enhanced key without a row", 0, 0x5B, VK_LWIN, ext, -1},
      {"Shift+Tab", 0x09, 0x0F, VK_TAB, shift, 0x0FFF},
      {"Alt+Backspace", 0x08, 0x0E, VK_BACK, alt, 0xE0FF},
      {"scan code above 0x58 with a character", 'x', 0x59, 0, 0, 'x'},
      {"scan code above 0x58 without one", 0, 0x64, 0, 0, -1},
      {"character above 127 stays positive", 0x84, 0x28, VK_OEM_7, 0, 0x84},
      {"character 255 is not 'no key'", 0xFF, 0, 0, 0, 0xFF},
  };
  for (const Case& c : cases) {
    // The character is narrowed to int8_t, as a signed char would arrive. The last two rows check
    // that 0x84 and 0xFF still come back as positive codes, so 0xFF is not taken for -1.
    EXPECT_EQ(TranslateKey(static_cast<int8_t>(c.ch), c.scan, c.vk, c.state, 0), c.code) << c.name;
  }
}

TEST(ScancodeKeyTable, HoldsEveryRowInScanOrderAndEnds) {
  int rows = 0;
  int previous = 0;
  // The table ends at the first row whose scan_code is 0. Each earlier row must be strictly larger
  // than the one before, so the loop also proves there are no duplicates.
  while (ScancodeKeyTable[rows].scan_code != 0) {
    EXPECT_GT(ScancodeKeyTable[rows].scan_code, previous) << "row " << rows;
    previous = ScancodeKeyTable[rows].scan_code;
    ++rows;
  }
  // The row count must match SCANCODE_KEY_ROWS, and the last row must hold scan code 127.
  EXPECT_EQ(rows, SCANCODE_KEY_ROWS);
  EXPECT_EQ(previous, 127);
}

// Empties the shared key ring and clears its arrival flag, so each ring test starts from nothing,
// whatever earlier tests left. ConsoleKeyArrived both reports and clears the flag, as the arrival
// test shows.
void DrainRing() {
  while (ConsoleGetKey(1) != -1) {
  }
  ConsoleKeyArrived();
}

// Builds a key-down or key-up event record with a repeat count of 1; tests change single fields
// after it.
KeyRecord Key(bool down, uint16_t vk, uint16_t scan, char ch, uint32_t state) {
  KeyRecord r{};
  r.event_type = KEY_EVENT_TYPE;
  r.key_down = down ? 1 : 0;
  r.repeat_count = 1;
  r.virtual_key = vk;
  r.scan_code = scan;
  r.character = ch;
  r.control_key_state = state;
  return r;
}

// Holding Alt, typing keypad digits and releasing Alt, as the console reports it.
void TypeWithAlt(const char* digits) {
  // Indexed by the digit's value: the scan code sent with VK_NUMPAD0 + digit.
  static constexpr uint16_t kScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  HandleConsoleInput(Key(true, VK_MENU, 0x38, 0, KEY_LEFT_ALT));
  for (const char* d = digits; *d; ++d) {
    const int digit = *d - '0';
    HandleConsoleInput(Key(true, static_cast<uint16_t>(VK_NUMPAD0 + digit), kScan[digit], 0, KEY_LEFT_ALT));
    HandleConsoleInput(Key(false, static_cast<uint16_t>(VK_NUMPAD0 + digit), kScan[digit], 0, KEY_LEFT_ALT));
  }
  // Alt goes up with a state of 0. This release is what delivers the typed number, since the ring
  // stays empty until it comes.
  HandleConsoleInput(Key(false, VK_MENU, 0x38, 0, 0));
}

TEST(ConsoleKeyRing, AltAndKeypadDigitsTypeOneCharacter) {
  DrainRing();
  HandleConsoleInput(Key(true, VK_MENU, 0x38, 0, KEY_LEFT_ALT));
  // Alt, then keypad 1, 3 and 0 (the last two with no release) type the number 130.
  HandleConsoleInput(Key(true, VK_NUMPAD1, 0x4F, 0, KEY_LEFT_ALT));
  HandleConsoleInput(Key(false, VK_NUMPAD1, 0x4F, 0, KEY_LEFT_ALT));
  HandleConsoleInput(Key(true, VK_NUMPAD3, 0x51, 0, KEY_LEFT_ALT));
  HandleConsoleInput(Key(true, VK_NUMPAD0, 0x52, 0, KEY_LEFT_ALT));
  EXPECT_EQ(ConsoleKeyHit(), 0) << "the digits themselves put nothing in";
  HandleConsoleInput(Key(false, VK_MENU, 0x38, 0, 0));
  EXPECT_EQ(ConsoleGetKey(1), 130);
  EXPECT_EQ(ConsoleGetKey(1), -1) << "exactly once";

  struct Case {
    const char* digits;
    int32_t code;
  };
  // Longer numbers keep their low 8 bits, however many digits are typed.
  const Case cases[] = {{"65", 65}, {"0065", 65}, {"321", 321 & 0xFF}, {"256", 0},
                        {"999999999999", 999999999999LL & 0xFF}};
  // Leading zeros count for nothing ('0065' gives 65). 321 keeps 321 & 0xFF = 65, 256 wraps to 0,
  // and twelve digits still leave only the low byte.
  for (const Case& c : cases) {
    TypeWithAlt(c.digits);
    EXPECT_EQ(ConsoleGetKey(1), c.code) << c.digits;
    EXPECT_EQ(ConsoleGetKey(1), -1) << c.digits;
  }
}

TEST(ConsoleKeyRing, KeyWithARepeatCountOfZeroOrAnotherEventPutsNothing) {
  DrainRing();
  KeyRecord r = Key(true, 'A', 0x1E, 'a', 0);
  // A repeat count of 0 puts nothing in the ring. So does any record whose event_type is not
  // KEY_EVENT_TYPE, even with a repeat count of 5.
  r.repeat_count = 0;
  HandleConsoleInput(r);
  r.repeat_count = 5;
  r.event_type = 2;  // a mouse event
  HandleConsoleInput(r);
  EXPECT_EQ(ConsoleGetKey(1), -1);
  r.event_type = KEY_EVENT_TYPE;
  HandleConsoleInput(r);  // a repeat count of 5 is one key
  EXPECT_EQ(ConsoleGetKey(1), 'a');
  EXPECT_EQ(ConsoleGetKey(1), -1);
}

TEST(ConsoleKeyRing, SixHundredKeysLeaveTheNewest511) {
  DrainRing();
  const KeyRecord r = Key(true, 'A', 0x1E, 'a', 0);
  // 600 posts overflow the ring, which keeps the newest 511. The oldest 600 - 511 = 89 codes (1000
  // to 1088) are gone, so 1089 comes first.
  for (int32_t i = 0; i < 600; ++i) PostConsoleKey(1000 + i, r);
  EXPECT_EQ(ConsoleKeyHit(), 1);
  EXPECT_EQ(ConsoleGetKey(0), 1000 + 89) << "looking does not take";
  for (int32_t i = 89; i < 600; ++i) ASSERT_EQ(ConsoleGetKey(1), 1000 + i);
  EXPECT_EQ(ConsoleGetKey(1), -1);
  EXPECT_EQ(ConsoleKeyHit(), 0);
}

TEST(ConsoleKeyRing, ArrivalFlagIsSetByPostsAndClearedByReads) {
  DrainRing();
  EXPECT_EQ(ConsoleKeyArrived(), 0);
  PostConsoleKey('x', Key(true, 'X', 0x2D, 'x', 0));
  PostConsoleKey('y', Key(true, 'Y', 0x15, 'y', 0));
  // Two posts raise the flag once. The first read reports 1 and clears it, so the second read
  // gives 0.
  EXPECT_EQ(ConsoleKeyArrived(), 1);
  EXPECT_EQ(ConsoleKeyArrived(), 0);
  PostConsoleKey('z', Key(true, 'Z', 0x2C, 'z', 0));
  EXPECT_EQ(ConsoleGetKey(1), 'x');
  EXPECT_EQ(ConsoleKeyArrived(), 0) << "taking a key clears the flag";
  // ConsoleGetkey takes the remaining keys in the order they were posted.
  EXPECT_EQ(ConsoleGetkey(), 'y');
  EXPECT_EQ(ConsoleGetkey(), 'z');
}

TEST(ConsoleKeyRing, InkeyGivesOneOrTwoCharacters) {
  DrainRing();
  PostConsoleKey('a', Key(true, 'A', 0x1E, 'a', 0));
  // 0x3BFF comes out of ConsoleInkey as two characters: the low byte 0xFF first, then the high
  // byte 0x3B, which is ';'.
  PostConsoleKey(0x3BFF, Key(true, VK_F1, 0x3B, 0, 0));
  PostConsoleKey(0x84, Key(true, 0, 0, static_cast<char>(0x84), 0));
  RtString* s = ConsoleInkey();
  ASSERT_EQ(StringLength(s), 1);
  EXPECT_EQ(s->data[0], 'a');
  ReleaseTemp(s);
  s = ConsoleInkey();
  ASSERT_EQ(StringLength(s), 2);
  EXPECT_EQ(std::memcmp(s->data, "\xFF;", 2), 0);
  ReleaseTemp(s);
  s = ConsoleInkey();
  ASSERT_EQ(StringLength(s), 1);
  EXPECT_EQ(static_cast<uint8_t>(s->data[0]), 0x84);
  ReleaseTemp(s);
  // With the ring empty, the string is empty.
  EXPECT_EQ(StringLength(ConsoleInkey()), 0);
}

TEST(ConsoleKeyRing, CloseLogOffAndShutDownPostTheQuitKeyOthersAreLeftAlone) {
  DrainRing();
  // Ctrl+C and Ctrl+Break return 0 and post nothing. Close, log-off and shut-down each return 1
  // and post QUIT_KEY, the same code Alt+F4 gives.
  EXPECT_EQ(ConsoleCtrlHandler(CTRL_C_EVENT), 0);
  EXPECT_EQ(ConsoleCtrlHandler(CTRL_BREAK_EVENT), 0);
  EXPECT_EQ(ConsoleGetKey(1), -1);
  for (int32_t type : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_EQ(ConsoleCtrlHandler(type), 1);
    EXPECT_EQ(ConsoleGetKey(1), QUIT_KEY) << type;
  }
}

}  // namespace
}  // namespace kx::rt
