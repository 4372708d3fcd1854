// SPDX-License-Identifier: GPL-2.0-or-later
// The expanded font store, its seven descriptors, and the 12-bit LZW decoder that fills it.
#include "gfx/font_store.h"

#include <cstring>
#include <mutex>

namespace kx::gfx {

namespace {

constexpr uint32_t kEndCode = 4095;
constexpr uint32_t kLastCode = 4094;
constexpr uint32_t kMaxUnwindSteps = 4095;  // more means the chain runs in a circle

uint8_t font_store[FONT_STORE_SIZE];
std::once_flag font_store_done;

}  // namespace

const FontDescriptor Font8x8 = {8, 8, font_store + 0};
const FontDescriptor Font8x14 = {8, 14, font_store + 2048};
const FontDescriptor Font8x16 = {8, 16, font_store + 5632};
const PaletteDescriptor Palette2 = {2, font_store + 9728};
const PaletteDescriptor Palette16 = {16, font_store + 9734};
const PaletteDescriptor Palette64 = {64, font_store + 9782};
const PaletteDescriptor Palette256 = {256, font_store + 9974};

int LzwDecode(const uint8_t* input, size_t input_size, uint8_t* output, size_t* size) {
  if (size == nullptr) return -1;
  const size_t capacity = *size;
  *size = 0;
  // The first code needs two bytes and the first output byte needs room.
  if (input == nullptr || output == nullptr || input_size < 2 || capacity == 0) return -1;

  // Entries never defined read as prefix 0, suffix 0, so a code beyond the dictionary still
  // unwinds to a defined string.
  struct Entry {
    uint16_t prefix;
    uint8_t suffix;
  };
  Entry dictionary[kEndCode + 1] = {};
  uint8_t stack[kMaxUnwindSteps + 2];  // the extra byte of the not-yet-defined case

  const uint32_t first = input[0] | ((input[1] & 0x0Fu) << 8);
  output[0] = static_cast<uint8_t>(first);
  size_t written = 1;
  size_t pos = 1;  // byte holding the start of the next code
  bool high_nibble = true;
  size_t remaining = input_size - 1;
  uint32_t next_code = 256;
  uint32_t prev = first;
  uint8_t ch = static_cast<uint8_t>(first);

  // Either form of code spans two bytes; with fewer left the input has run out.
  while (remaining >= 2) {
    uint32_t code;
    if (high_nibble) {
      code = (input[pos] >> 4) | (static_cast<uint32_t>(input[pos + 1]) << 4);
      pos += 2;
      remaining -= 2;
    } else {
      code = input[pos] | ((input[pos + 1] & 0x0Fu) << 8);
      pos += 1;
      remaining -= 1;
    }
    high_nibble = !high_nibble;
    if (code == kEndCode) {
      *size = written;
      return 0;
    }

    size_t depth = 0;
    uint32_t c = code;
    if (code >= next_code) {  // a string followed by its own first byte
      stack[depth++] = ch;
      c = prev;
    }
    for (uint32_t steps = 0; c >= 256; c = dictionary[c].prefix) {
      if (++steps > kMaxUnwindSteps) {
        *size = written;
        return -1;
      }
      stack[depth++] = dictionary[c].suffix;
    }
    stack[depth++] = static_cast<uint8_t>(c);
    ch = static_cast<uint8_t>(c);

    const size_t room = capacity - written;
    const size_t n = depth < room ? depth : room;
    for (size_t i = 0; i < n; ++i) output[written + i] = stack[depth - 1 - i];
    written += n;
    if (n < depth) {
      *size = written;
      return -1;
    }

    if (next_code <= kLastCode) {
      dictionary[next_code] = {static_cast<uint16_t>(prev), ch};
      ++next_code;
    }
    prev = code;
  }
  *size = written;
  return -1;
}

void ExpandFontStore() {
  // Runs once per process; the flag counts as set after the attempt, whatever its outcome.
  std::call_once(font_store_done, [] {
    size_t size = sizeof font_store;
    LzwDecode(FontStoreStream, FontStoreStreamSize, font_store, &size);
  });
}

}  // namespace kx::gfx
