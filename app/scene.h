// SPDX-License-Identifier: GPL-2.0-or-later
// The scene: start-up, the mode, the background paint, the prompt and the snowflake loop, the
// steps the main routine runs in order; and the scene drawn without a window or sound.
#pragma once
#include <cstdint>

namespace kx::app {

// Program globals of the paint (zero at load).
extern int32_t paint_index;
extern int32_t paint_x;
extern int32_t paint_y;
// Loop counter of the slot loops (zero at load).
extern int32_t slot_counter;

// The scene's steps, in the order the main routine runs them (app/main_routine.h).
void StartRuntime(int argc, char** argv);
void SetSceneMode();
void PaintBackground();
// Seeds the generator from the clock and places the ten snowflakes: flake_y of slot i is
// i * 43 + 1, flake_x a random 1..300.
void SeedFlakes();
// Prints the three prompt lines in the current colours.
void PrintPrompt();
// Steps the ten snowflakes until Inkey gives a key.
void RunSnowLoop();

// The scene without a window or sound: start-up, mode, paint, seeding and `passes` passes of
// the snowflakes. The mode stays set so that the caller can read the framebuffer.
void RenderScene(int passes);

}  // namespace kx::app
