// The key buffer; every access from the program's side holds the screen lock.
#include "gfx/key_buffer.h"

#include "gfx/screen.h"

namespace kx::gfx {

KeyBuffer key_buffer;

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
  const int32_t v = key_buffer.key_arrived;
  key_buffer.key_arrived = 0;
  ScreenUnlock();
  return v;
}

int32_t KeyBufferGet() {
  if (!screen_context) return 0;
  ScreenLock();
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

}  // namespace kx::gfx
