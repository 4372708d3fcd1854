// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-factor enlargement of a window's picture: every pixel of a converted row becomes a
// scale x scale square of the surface. A routine family with a plain and a packed set, as the
// blitters have, so that the tests compare them byte for byte.
#pragma once
#include <cstdint>

namespace kx::gfx {

// Writes rows dest .. dest + (scale - 1) * dest_pitch: each of the w pixels of src (bytes each,
// from the set's index) scale times over, scale rows. scale 1 to 8; src and dest apart.
using EnlargeFunction = void (*)(uint8_t* dest, int32_t dest_pitch, const uint8_t* src, int w, int scale);

// By bytes per pixel - 1 (1, 2, 3 or 4 bytes).
struct EnlargeSet {
  EnlargeFunction by_bytes[4];
};
extern const EnlargeSet kPlainEnlargers;
// The packed set of the target Highway has chosen (tests walk every target through it).
const EnlargeSet* SimdEnlargers();

// The routine for pixels of bytes_per_pixel: the packed one when SimdChosen(); null for
// sizes other than 1 to 4.
EnlargeFunction SelectEnlarger(int bytes_per_pixel);

inline constexpr int ENLARGE_MAX_SCALE = 8;

}  // namespace kx::gfx
