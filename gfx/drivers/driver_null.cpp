// SPDX-License-Identifier: GPL-2.0-or-later
// The "Null" driver: no window; lock and unlock do nothing, every other operation is absent.
#include "gfx/drivers/driver.h"

namespace kx::gfx {

namespace {
void NullLock() {}
void NullUnlock() {}
}  // namespace

const DisplayDriver DriverNull = {
    "Null", nullptr, nullptr, NullLock, NullUnlock, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace kx::gfx
