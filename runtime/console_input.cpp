// SPDX-License-Identifier: GPL-2.0-or-later
// The console key ring and the key operations on it. Keys come from the terminal (see
// terminal_input.cpp); the close notification is counted by the signal handlers and posted
// here, on the program's thread, so the ring is only ever written by one thread.
#include "runtime/console_input.h"

#include "runtime/key_translate.h"
#include "runtime/keys.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"
#include "runtime/terminal_input.h"

namespace kx::rt {

namespace {

struct ConsoleKeyEntry {
  int32_t code;
  KeyRecord record;
};

struct ConsoleKeyRing {
  ConsoleKeyEntry entries[CONSOLE_KEY_RING_SIZE];
  int32_t tail;  // next write
  int32_t head;  // next read; head = tail: empty
  int32_t key_arrived;
  int32_t alt_code;  // the number typed so far with Alt + keypad digits, 0 = none
  int32_t handler_installed;
};

ConsoleKeyRing ring;

bool IsKeypadDigit(uint16_t virtual_key) { return virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9; }

// Alt released after keypad digits: the typed number's low byte as a key of its own.
void PostTypedCharacter() {
  const uint8_t c = static_cast<uint8_t>(ring.alt_code & 0xFF);
  const uint16_t v = VirtualKeyOfChar(c);
  KeyRecord record{};
  record.event_type = KEY_EVENT_TYPE;
  record.virtual_key = v & 0xFF;
  record.character = static_cast<char>(c);
  if (v & 0x100) record.control_key_state |= KEY_SHIFT;
  if (v & 0x200) record.control_key_state |= KEY_LEFT_CTRL;
  if (v & 0x400) record.control_key_state |= KEY_LEFT_ALT;
  record.scan_code = ScanCodeOfVirtualKey(record.virtual_key);
  PostConsoleKey(c, record);
  ring.alt_code = 0;
}

void RemoveConsoleCtrlHandler() {
  if (ring.handler_installed) RemoveCloseSignals();
}

void EmitRecord(const KeyRecord& record, void*) { HandleConsoleInput(record); }

}  // namespace

void HandleConsoleInput(const KeyRecord& record) {
  if (record.event_type != KEY_EVENT_TYPE) return;  // mouse, size, focus, menu: dropped
  const uint32_t state = record.control_key_state;
  const bool typing_digit = IsKeypadDigit(record.virtual_key) && AltAlone(state);
  if (!record.key_down) {
    if (!typing_digit && !AltAlone(state) && ring.alt_code != 0) PostTypedCharacter();
    return;
  }
  if (record.repeat_count == 0) return;
  const int32_t code = TranslateKey(static_cast<int8_t>(record.character), record.scan_code,
                                    record.virtual_key, state, 0);
  if (typing_digit) {
    // Only the low 8 bits are typed; folding longer numbers into 256..511 keeps them and
    // keeps a typed number non-zero, without overflow however many digits are held.
    const int32_t value = ring.alt_code * 10 + (record.virtual_key - VK_NUMPAD0);
    ring.alt_code = value >= 256 ? 256 | (value & 0xFF) : value;
  } else if (code != -1) {
    ring.alt_code = 0;
  } else if (!AltAlone(state) && ring.alt_code != 0) {
    PostTypedCharacter();
  }
  if (code != -1) PostConsoleKey(code, record);
}

int32_t PollConsoleInput() {
  if (!ring.handler_installed) {
    ring.handler_installed = 1;
    RegisterExitHandler(RemoveConsoleCtrlHandler);
    InstallCloseSignals();
  }
  for (int32_t type; (type = TakeCloseNotification()) >= 0;) ConsoleCtrlHandler(type);
  if (TerminalKeysOpen()) TerminalKeysRead(EmitRecord, nullptr);
  return 0;
}

void PostConsoleKey(int32_t code, const KeyRecord& record) {
  ring.entries[ring.tail] = {code, record};
  const int32_t next = (ring.tail + 1) & (CONSOLE_KEY_RING_SIZE - 1);
  if (next == ring.head) ring.head = (next + 1) & (CONSOLE_KEY_RING_SIZE - 1);  // drop the oldest
  ring.tail = next;
  ring.key_arrived = 1;
}

int32_t ConsoleKeyArrived() {
  PollConsoleInput();
  const int32_t arrived = ring.key_arrived;
  ring.key_arrived = 0;
  return arrived;
}

int32_t ConsoleGetKey(int32_t take) {
  PollConsoleInput();
  if (ring.head == ring.tail) return -1;
  const int32_t code = ring.entries[ring.head].code;
  if (take == 1) {
    ring.head = (ring.head + 1) & (CONSOLE_KEY_RING_SIZE - 1);
    ConsoleKeyArrived();
  }
  return code;
}

RtString* ConsoleInkey() {
  const int32_t code = ConsoleGetKey(1);
  if (code == -1) return NullString();
  RtString* s = code >= 256 ? MakeCharString(2, 255, (code >> 8) & 0xFF) : MakeCharString(1, code);
  return s ? s : NullString();
}

int32_t ConsoleGetkey() {
  int32_t code;
  while ((code = ConsoleGetKey(1)) == -1) SleepMs(-1);
  return code;
}

int32_t ConsoleKeyHit() { return ConsoleGetKey(0) != -1 ? 1 : 0; }

int32_t ConsoleCtrlHandler(int32_t control_type) {
  if (control_type != CTRL_CLOSE_EVENT && control_type != CTRL_LOGOFF_EVENT &&
      control_type != CTRL_SHUTDOWN_EVENT)
    return 0;
  KeyRecord record{};
  record.event_type = KEY_EVENT_TYPE;
  record.virtual_key = VK_F4;
  record.scan_code = ScanCodeOfVirtualKey(VK_F4);
  record.control_key_state = KEY_LEFT_ALT;
  PostConsoleKey(QUIT_KEY, record);
  return 1;
}

}  // namespace kx::rt
