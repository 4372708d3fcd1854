// SPDX-License-Identifier: GPL-2.0-or-later
// The program's icon as its windows carry it (the title bar, the task bar, Alt+Tab).
#pragma once
#include <cstdint>
#include <vector>

namespace kx::gfx {

// count square images, sizes[i] pixels a side (at most 256), 0xAARRGGBB not premultiplied;
// used by every window opened from now on. A window without one shows the desktop's default.
void SetProgramIcon(const uint32_t* const* images, const int* sizes, int count);
// The images as one list for a window system: for each, its width, its height and its
// pixels row by row; empty when there is no icon.
const std::vector<uint32_t>& ProgramIcon();

}  // namespace kx::gfx
