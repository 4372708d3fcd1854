// SPDX-License-Identifier: GPL-2.0-or-later
// The drivers offered to the mode set: those of the window systems this build holds, in their
// order of preference (the build writes the rows). The mode set tries them in this order unless
// "ZODEV" names one; "Null" is its own fallback and needs no row.
#include "gfx/drivers/driver.h"

namespace kx::gfx {

const DisplayDriver* const DriverList[] = {
#include "display_drivers.inc"
    nullptr,
};

const DisplayDriver* const* active_driver_list = DriverList;

}  // namespace kx::gfx
