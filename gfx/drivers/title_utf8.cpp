// SPDX-License-Identifier: GPL-2.0-or-later
// The UTF-8 form of a window title given in UTF-8 or in Latin-1.
#include "gfx/drivers/title_utf8.h"

#include <cstddef>

namespace kx::gfx {

// Invalid UTF-8 in the title is read as Latin-1, so the same bytes reach the window system as
// valid UTF-8.
std::string TitleUtf8(const char* title) {
  if (!title) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(title);
  bool valid = true;
  for (size_t i = 0; p[i] && valid;) {
    const unsigned char c = p[i];
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) valid = false;
    // A sequence cut short by the terminator fails here, because 0 does not match the 10xxxxxx
    // continuation pattern, and the && valid stops the scan there.
    for (int k = 1; k <= extra && valid; ++k)
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
    i += 1 + (extra > 0 ? extra : 0);
  }
  if (valid) return title;
  std::string out;
  for (size_t i = 0; p[i]; ++i) {
    if (p[i] < 0x80) {
      out += static_cast<char>(p[i]);
    } else {
      // The Latin-1 byte 0xE9 becomes 0xC3 0xA9: the top two bits go into the lead byte and the
      // low six into the continuation byte.
      out += static_cast<char>(0xC0 | (p[i] >> 6));
      out += static_cast<char>(0x80 | (p[i] & 0x3F));
    }
  }
  return out;
}

}  // namespace kx::gfx
