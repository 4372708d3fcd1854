// SPDX-License-Identifier: GPL-2.0-or-later
// The program's main routine: start-up, the background paint, the prompt, the radio and the
// snowflake loop.
#pragma once
#include <cstdint>
#include <string>

#include "app/station.h"

namespace kx::app {

// Program globals of the paint (zero at load).
extern int32_t paint_index;
extern int32_t paint_x;
extern int32_t paint_y;
// Loop counter of the slot loops (zero at load).
extern int32_t slot_counter;

// The steps of the main routine, in order; MainRoutine runs them all.
void StartRuntime(int argc, char** argv);
void SetSceneMode();
void PaintBackground();
// Seeds the generator from the clock and places the ten snowflakes: flake_y of slot i is
// i * 43 + 1, flake_x a random 1..300.
void SeedFlakes();
// Prints the three prompt lines in the current colours.
void PrintPrompt();
// Waits (at most 250 ms) until the window's update thread has taken every changed row, so that
// the picture and the prompt are on screen before the radio loads its libraries.
void WaitForFirstFrame();
// The media command that opens `url` as "AS1".
std::string OpenCommand(const std::string& url);
// Red prompt, the two media commands for the station (the music box without one, none when it
// is "off"; a pending quit ends the connect at once), then the prompt overprinted white on
// white.
void PromptAndStartRadio(const Station& station);
// Steps the ten snowflakes until Inkey gives a key.
void RunSnowLoop();

// The scene without a window or sound: start-up, mode, paint, seeding and `passes` passes of
// the snowflakes. The mode stays set so that the caller can read the framebuffer.
void RenderScene(int passes);

// Runs the whole program and ends the process with exit code 0; --help and --version end it
// with 0 and a bad command line with 2, before any window opens.
[[noreturn]] void MainRoutine(int argc, char** argv);

}  // namespace kx::app
