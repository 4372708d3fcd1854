// The program's main routine: start-up, the background paint, the prompt, the radio and the
// snowflake loop.
#pragma once
#include <cstdint>

namespace kx::app {

// Runs the whole program and ends the process with exit code 0.
[[noreturn]] void MainRoutine(int argc, char** argv);

}  // namespace kx::app
