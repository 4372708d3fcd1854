// SPDX-License-Identifier: GPL-2.0-or-later
// Sets a mode on a reporting driver and ends through the runtime; prints the start-up count
// seen by the driver's exit and after the runtime's finish.
#include <cstdio>
#include <cstdlib>

#include "gfx/screen.h"
#include "runtime/runtime.h"

namespace {

int Init(const char*, int, int, int, int, uint32_t) { return 0; }
void Exit() { std::printf("close-mode:%d ", kx::rt::RuntimeInitCount()); }
void NoLock() {}
void AfterFinish() {
  std::printf("finish:%d\n", kx::rt::RuntimeInitCount());
  std::fflush(stdout);
}

const kx::gfx::DisplayDriver kReporting = {"R", Init, Exit, NoLock, NoLock, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const kx::gfx::DisplayDriver* const kList[] = {&kReporting, nullptr};

}  // namespace

int main(int argc, char** argv) {
  std::atexit(AfterFinish);  // registered before the runtime's own handlers: runs last
  kx::rt::RunStartupList();
  kx::rt::RuntimeInit(argc, argv, 0);
  unsetenv("ZODEV");
  kx::gfx::active_driver_list = kList;
  kx::gfx::ScreenRes(16, 16, 32, 1, 0, 0);
  kx::rt::RuntimeEnd(0);
}
