// SPDX-License-Identifier: GPL-2.0-or-later
// The program's scene as it paints it, for tests that look for it on a screen.
#pragma once
#include <cstdint>
#include <vector>

namespace kx::test {

// The 302 x 460 scene painted on the "null" driver in this process: 0x00RRGGBB, row by row.
std::vector<uint32_t> PaintedScene();

}  // namespace kx::test
