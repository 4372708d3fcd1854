// SPDX-License-Identifier: GPL-2.0-or-later
// The drivers offered to the mode set. Order is preference: the mode set tries them in this
// order unless "ZODEV" names one.
#include "gfx/drivers/driver.h"

namespace kx::gfx {

const DisplayDriver* const DriverList[] = {
#if !defined(KX_CORE_ONLY)  // the core build has no window system: "Null" alone
    // "DirectX", the shared-memory path: a Wayland compositor's when one answers, else X11's.
    &DriverWaylandShm,  // wl_shm buffers; declines without a compositor
    &DriverDirectX,  // X11 + MIT-SHM; declines on a remote display
    &DriverGdi,      // X11 + XPutImage; works on every display
    &DriverOpenGl,   // GLX; only for modes that ask for OpenGL
#endif
    nullptr,
};

const DisplayDriver* const* active_driver_list = DriverList;

}  // namespace kx::gfx
