// The packed-SIMD pixel table. Until the vector fills and copies exist it shares the plain
// routines, which give the same results by definition.
#include "gfx/pixels.h"

namespace kx::gfx {

const PixelRoutines PixelRoutinesSimd[4] = {
    PixelRoutinesPlain[0], PixelRoutinesPlain[1], {}, PixelRoutinesPlain[3],
};

}  // namespace kx::gfx
