// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program with its radio at a host given on the command line: the main routine's
// steps in order, with a key put into the key buffer during the given pass (counted through
// the sleep of each snowflake step). Prints the passes made and the flakes' rows, then ends
// through RuntimeEnd(0) like the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_routine.h"
#include "app/pictures.h"
#include "app/scene.h"
#include "app/snowflakes.h"
#include "gfx/key_buffer.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace {

int key_after_sleeps = 0;
int sleeps = 0;

void CountingSleep(int32_t ms) {
  if (++sleeps == key_after_sleeps) {
    kx::gfx::ScreenLock();
    kx::gfx::KeyBufferPut(' ');
    kx::gfx::ScreenUnlock();
  }
  kx::gfx::GfxSleep(ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  using namespace kx::app;
  key_after_sleeps = 10 * std::atoi(argv[2]);
  StartRuntime(1, argv);
  SetSceneMode();
  if (!kx::gfx::screen_context) return 3;
  kx::rt::Runtime().hooks.sleep = CountingSleep;
  FillPictures();
  PaintBackground();
  SeedFlakes();
  Station station;
  station.url = std::string("mms://") + argv[1] + "/christmas";
  PromptAndStartRadio(station);
  RunSnowLoop();
  std::printf("passes=%d", sleeps / 10);
  for (int i = 1; i <= 10; ++i) std::printf(" %d", flake_y[i]);
  std::printf("\n");
  std::fflush(stdout);
  kx::rt::RuntimeEnd(0);
}
