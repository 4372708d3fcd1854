// SPDX-License-Identifier: GPL-2.0-or-later
// The hand-written AVX2 transparent PUT walker the packed set replaced, kept in the bench as the
// figure the packed set must at least match.
#pragma once
#include <cstdint>

namespace kx::bench {

// True when the processor runs AVX2, without which the reference is not timed.
bool PutTransAvx2ReferenceRuns();

// The walker at 4 bytes per pixel, with the PutBlender signature: opaque pixels (low 24 bits
// not 0xFF00FF) are written with their top byte cleared. Source and target do not overlap.
void PutTransAvx2Reference(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t src_pitch,
                           int32_t dst_pitch, int32_t alpha, int32_t param1, int32_t param2);

}  // namespace kx::bench
