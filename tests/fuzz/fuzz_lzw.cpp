// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the 12-bit LZW decoder. The first two bytes (little endian) give the
// output capacity, the rest is the coded stream; the output block is exactly that large.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gfx/font_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = data[0] | (data[1] << 8);
  const uint8_t* input = data + 2;
  const size_t input_size = size - 2;

  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
  size_t written = capacity;
  const int result = kx::gfx::LzwDecode(input, input_size, out.get(), &written);
  if ((result != 0 && result != -1) || written > capacity) std::abort();

  // A larger area must receive the same bytes first: the limit cuts, it never changes output.
  const size_t more = capacity + 4096;
  std::unique_ptr<uint8_t[]> wide(new uint8_t[more]);
  size_t wide_written = more;
  const int wide_result = kx::gfx::LzwDecode(input, input_size, wide.get(), &wide_written);
  if (wide_written < written || std::memcmp(out.get(), wide.get(), written) != 0) std::abort();
  if (result == 0 && (wide_result != 0 || wide_written != written)) std::abort();
  return 0;
}
