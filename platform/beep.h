// SPDX-License-Identifier: GPL-2.0-or-later
// A 1000 Hz, 250 ms beep through the audio output, falling back to the terminal bell.
#pragma once

namespace kx::platform {

void Beep();

}  // namespace kx::platform
