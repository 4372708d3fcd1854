// The window driver whose X11 side does not exist yet: init declines, so every mode set
// falls through to the next pass exactly as with a display that offers none of them.
#include "gfx/drivers/driver.h"

namespace kx::gfx {

namespace {
int DeclineInit(const char*, int, int, int, int, uint32_t) { return -1; }
void NothingToStop() {}
void NoLock() {}
}  // namespace

const DisplayDriver DriverOpenGl = {"OpenGL", DeclineInit, NothingToStop, NoLock, NoLock,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr};

}  // namespace kx::gfx
