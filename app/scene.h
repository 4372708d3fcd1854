// The program's main routine: start-up, the background paint, the prompt, the radio and the
// snowflake loop.
#pragma once
#include <cstdint>

namespace kx::app {

// Program globals of the paint (zero at load).
extern int32_t paint_index;
extern int32_t paint_x;
extern int32_t paint_y;

// The steps of the main routine, in order; MainRoutine runs them all.
void StartRuntime(int argc, char** argv);
void SetSceneMode();
void PaintBackground();

// The scene without a window or sound: start-up, mode, paint and `passes` passes of the
// snowflakes. The mode stays set so that the caller can read the framebuffer.
void RenderScene(int passes);

// Runs the whole program and ends the process with exit code 0.
[[noreturn]] void MainRoutine(int argc, char** argv);

}  // namespace kx::app
