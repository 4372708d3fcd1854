// SPDX-License-Identifier: GPL-2.0-or-later
// Key reading and sleeping as the program calls them: the console hook when a graphics mode
// has filled it, the terminal's form otherwise.
#include "runtime/keys.h"

#include "runtime/console_input.h"
#include "runtime/runtime.h"
#include "runtime/timer.h"

namespace kx::rt {

RtString* Inkey() {
  auto* hook = Runtime().hooks.inkey;
  return hook ? hook() : ConsoleInkey();
}

int32_t Getkey() {
  auto* hook = Runtime().hooks.getkey;
  return hook ? hook() : ConsoleGetkey();
}

int32_t KeyHit() {
  auto* hook = Runtime().hooks.keyhit;
  return hook ? hook() : ConsoleKeyHit();
}

void SleepMs(int32_t ms) {
  auto* hook = Runtime().hooks.sleep;
  if (hook) hook(ms);
  else ConsoleSleep(ms);
}

}  // namespace kx::rt
