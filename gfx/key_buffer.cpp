// SPDX-License-Identifier: GPL-2.0-or-later
// The key buffer and the key reading of a graphics mode; every access from the program's side
// holds the screen lock. While a mode is active the system's close notifications are turned
// into QUIT_KEY here, so that a terminated program leaves its loop like a closed window; on the
// "Null" driver the terminal's keys come in here too.
#include "gfx/key_buffer.h"

#include <algorithm>

#include "gfx/drivers/driver.h"
#include "gfx/screen.h"
#include "runtime/console_input.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"
#include "runtime/runtime.h"
#include "runtime/strings.h"
#include "runtime/terminal_input.h"
#include "runtime/timer.h"

namespace kx::gfx {

KeyBuffer key_buffer;

namespace {

// Second bytes of the extended keys 256..276: the close request, Up, Down, Left, Right,
// Insert, Delete, Home, End, Page Up, Page Down, F1..F10.
constexpr uint8_t kIndexedKeys[21] = {'k', 'H', 'P', 'K', 'M', 'R', 'S', 'G', 'O', 'I', 'Q',
                                      59,  60,  61,  62,  63,  64,  65,  66,  67,  68};

bool close_requests_installed = false;

// A key the terminal typed, as the window's key handling would post it.
void PutTerminalKey(const rt::KeyRecord& record, void*) {
  if (record.event_type != rt::KEY_EVENT_TYPE || !record.key_down || record.repeat_count == 0) return;
  const int32_t code = rt::TranslateKey(static_cast<int8_t>(record.character), record.scan_code,
                                        record.virtual_key, record.control_key_state, 0);
  if (code != -1) KeyBufferPut(code);
}

// Called with the screen lock held: each pending close notification becomes one QUIT_KEY.
// The "Null" driver has no window to type into, but a terminal on standard input may be there:
// its keys go into the key buffer, so that any key ends a program that waits for one.
void TakeCloseRequests() {
  while (rt::TakeCloseNotification() >= 0) KeyBufferPut(rt::QUIT_KEY);
  if (screen_context && screen_context->driver == &DriverNull && rt::TerminalKeysOpen())
    rt::TerminalKeysRead(PutTerminalKey, nullptr);
}

}  // namespace

void InstallCloseRequests() {
  if (close_requests_installed) return;
  close_requests_installed = true;
  rt::InstallCloseSignals();
  rt::RegisterExitHandler(rt::RemoveCloseSignals);
}

void KeyBufferPut(int32_t code) {
  KeyBuffer& k = key_buffer;
  k.codes[k.tail] = code;
  k.tail = (k.tail + 1) & 15;
  if (k.tail == k.head) k.head = (k.tail + 1) & 15;
  k.key_arrived = 1;
}

int32_t TestKeyArrived() {
  if (!screen_context) {
    const int32_t v = key_buffer.key_arrived;
    key_buffer.key_arrived = 0;
    return v;
  }
  ScreenLock();
  TakeCloseRequests();
  const int32_t v = key_buffer.key_arrived;
  key_buffer.key_arrived = 0;
  ScreenUnlock();
  return v;
}

int32_t KeyBufferGet() {
  if (!screen_context) return 0;
  ScreenLock();
  TakeCloseRequests();
  KeyBuffer& k = key_buffer;
  int32_t code = 0;
  if (k.head != k.tail) {
    code = k.codes[k.head];
    k.head = (k.head + 1) & 15;
  }
  k.key_arrived = 0;  // the read clears the flag whether a code was found or not
  ScreenUnlock();
  return code;
}

int32_t GfxKeyHit() {
  if (!screen_context) return 0;
  ScreenLock();
  TakeCloseRequests();
  const int32_t hit = key_buffer.head != key_buffer.tail ? 1 : 0;
  ScreenUnlock();
  return hit;
}

int32_t GfxMultikey(int32_t scancode) {
  if (scancode < 0 || scancode > 127 || !screen_context) return 0;
  ScreenLock();
  const int32_t down = screen_context->key[scancode] ? -1 : 0;
  ScreenUnlock();
  return down;
}

rt::RtString* GfxInkey() {
  if (!screen_context) return rt::NullString();
  const int32_t code = KeyBufferGet();
  if (code == 0) return rt::NullString();
  rt::RtString* s;
  if (code >= 1 && code <= 255) {
    s = rt::MakeCharString(1, code);
  } else {
    const uint32_t u = static_cast<uint32_t>(code);
    uint8_t second;
    if ((u & 0xFF) == 0xFF) second = static_cast<uint8_t>(u >> 8);
    else second = kIndexedKeys[std::min<uint32_t>(u - 256, 20)];
    s = rt::MakeCharString(2, 255, second);
  }
  return s ? s : rt::NullString();
}

int32_t GfxGetkey() {
  if (!screen_context) return 0;
  int32_t code;
  do {
    code = KeyBufferGet();
    rt::SleepMs(20);
  } while (code == 0 && screen_context);
  return code;
}

void GfxSleep(int32_t ms) {
  if (ms == -1) {
    while (!TestKeyArrived()) rt::PlatformSleep(50);
    return;
  }
  if (ms <= 0) return;
  if (ms >= 100) {
    for (; ms > 50; ms -= 50) {
      if (TestKeyArrived()) return;
      rt::PlatformSleep(50);
    }
  }
  rt::PlatformSleep(ms);
}

}  // namespace kx::gfx
