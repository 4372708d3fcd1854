// SPDX-License-Identifier: GPL-2.0-or-later
// The program's icon, kept for the windows opened from now on.
#include "gfx/program_icon.h"

namespace kx::gfx {

namespace {

// Never destroyed, as an update thread left behind may read it during the exit.
std::vector<uint32_t>& program_icon = *new std::vector<uint32_t>;

}  // namespace

void SetProgramIcon(const uint32_t* const* images, const int* sizes, int count) {
  program_icon.clear();
  for (int i = 0; i < count; ++i) {
    if (!images[i] || sizes[i] <= 0 || sizes[i] > 256) continue;
    program_icon.push_back(static_cast<uint32_t>(sizes[i]));
    program_icon.push_back(static_cast<uint32_t>(sizes[i]));
    for (int k = 0; k < sizes[i] * sizes[i]; ++k) program_icon.push_back(images[i][k]);
  }
}

const std::vector<uint32_t>& ProgramIcon() { return program_icon; }

}  // namespace kx::gfx
