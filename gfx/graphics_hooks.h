// SPDX-License-Identifier: GPL-2.0-or-later
// The graphics routines behind the console hooks while a mode is active.
#pragma once

namespace kx::gfx {

// Fills the 27 console hooks with the graphics routines (mode set).
void InstallGraphicsHooks();
// Clears all 27 hooks so that console operations go to the terminal again.
void ClearGraphicsHooks();

}  // namespace kx::gfx
