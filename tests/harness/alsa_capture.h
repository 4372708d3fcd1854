// SPDX-License-Identifier: GPL-2.0-or-later
// ALSA output captured to a file for the whole test program: before main() runs,
// ALSA_CONFIG_PATH is pointed at a configuration whose "default" device writes the exact
// samples it is given to AlsaCapturePath() (a file plugin over a null device). No test plays
// through the machine's speakers. Each opening of the device starts the file afresh.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kx::test {

const std::string& AlsaCapturePath();

// Removes the capture file, so that what a test reads is what it played (a device that is
// opened creates the file again).
void ResetAlsaCapture();

// The samples captured so far (signed 16-bit, interleaved as the device was opened).
std::vector<int16_t> ReadAlsaCapture();

// Writes an ALSA configuration that captures the "default" device to `capture` (a file or a
// FIFO), for a child process; returns its path.
std::string WriteAlsaCaptureConfig(const std::string& dir, const std::string& capture);

}  // namespace kx::test
