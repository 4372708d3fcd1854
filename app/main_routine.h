// SPDX-License-Identifier: GPL-2.0-or-later
// The program's main routine, and the step it takes beyond the scene: the radio started
// behind the prompt.
#pragma once
#include <string>

#include "app/station.h"

namespace kx::app {

// Waits (at most 250 ms) until the window's update thread has taken every changed row, so that
// the picture and the prompt are on screen before the radio loads its libraries.
void WaitForFirstFrame();
// The media command that opens `url` as "AS1".
std::string OpenCommand(const std::string& url);
// Red prompt, the two media commands for the station (the music box without one, none when it
// is "off"; a pending quit ends the connect at once), then the prompt overprinted white on
// white.
void PromptAndStartRadio(const Station& station);

// Runs the whole program and ends the process with exit code 0; --help and --version end it
// with 0 and a bad command line with 2, before any window opens.
[[noreturn]] void MainRoutine(int argc, char** argv);

}  // namespace kx::app
