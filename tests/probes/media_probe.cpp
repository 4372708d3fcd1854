// SPDX-License-Identifier: GPL-2.0-or-later
// A small program for the radio tests, run as a child process:
//   media_probe play <url> <ms>  opens <url> as "AS1", plays it, lets it run <ms> ms, then
//                                calls exit(7) without closing it, as the program does; just
//                                before, it prints "exit <CLOCK_MONOTONIC ns>"
//   media_probe beep             beeps and exits with 0
// Exit codes 3 and 4 report a failed open or play.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/beep.h"
#include "platform/media_control.h"

// LeakSanitizer: libsrt, which FFmpeg links and this program never uses, leaks a block it
// allocates on the thread that first loads it; the beep loads the media module on its worker.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsrt-gnutls.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char** argv) {
  using kx::platform::MediaSendString;
  if (argc == 2 && std::strcmp(argv[1], "beep") == 0) {
    kx::platform::Beep();
    return 0;
  }
  if (argc != 4 || std::strcmp(argv[1], "play") != 0) return 2;
  std::string open = std::string("open ") + argv[2] + " type MPEGVIDEO alias AS1";
  if (MediaSendString(open.c_str()) != 0) return 3;
  if (MediaSendString("Play AS1 from 0") != 0) return 4;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("exit %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  std::exit(7);
}
