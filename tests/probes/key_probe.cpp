// SPDX-License-Identifier: GPL-2.0-or-later
// A program that reads keys from its terminal the way the runtime does without a graphics
// mode, for the tests that drive it through a pseudo-terminal. Reports on standard output:
// "ready" once key mode is on, then "key <hex code>" per key ("keys" mode), or only
// "count <n>" at the end ("count" mode). QUIT_KEY ends it with exit code 0; in "crash" mode
// the key 'c' makes it fault.
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#include "runtime/console_input.h"
#include "runtime/keys.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  using namespace kx::rt;
  RunStartupList();
  RuntimeInit(argc, argv, 0);
  const char* mode = argc > 1 ? argv[1] : "keys";
  const bool quiet = std::strcmp(mode, "count") == 0;
  const bool crash = std::strcmp(mode, "crash") == 0;
  ConsoleKeyHit();  // the first poll: key mode and the close notification
  std::printf("ready\n");
  std::fflush(stdout);
  long count = 0;
  for (;;) {
    const int32_t code = Getkey();
    ++count;
    if (!quiet) {
      std::printf("key %X\n", static_cast<unsigned>(code));
      std::fflush(stdout);
    }
    if (crash && code == 'c') {
      // A real memory fault, which no sanitizer check catches first.
      void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      *static_cast<volatile char*>(page) = 1;
    }
    if (code == QUIT_KEY) break;
  }
  if (quiet) std::printf("count %ld\n", count);
  std::printf("quit\n");
  std::fflush(stdout);
  return 0;
}
