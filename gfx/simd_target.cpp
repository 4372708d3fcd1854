// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the packed routine sets are used on this processor, and libhwy's share of the
// program's start.
#include <cstdint>

#include "gfx/simd.h"
#include "hwy/highway.h"
#include "hwy/nanobenchmark.h"
#include "runtime/runtime.h"

namespace kx::gfx {

bool SimdTargetUseful() {
  // Asked once: Highway asks the processor (CPUID) afresh on every call, which costs tens of
  // microseconds in a virtual machine, and the answer never changes.
  static const bool useful = [] {
    const int64_t targets = hwy::SupportedTargets() & HWY_TARGETS;
    const int64_t best = targets & -targets;
    return best != 0 && best != HWY_SCALAR && best != HWY_EMU128;
  }();
  return useful;
}

bool SimdChosen() { return (rt::CpuIdentify() & rt::CPU_HAS_SIMD) != 0 && SimdTargetUseful(); }

}  // namespace kx::gfx

// libhwy calibrates the timer of its micro-benchmark (hwy::Measure) while it is being loaded:
// thousands of fenced time-stamp counter reads, 4 to 5 ms of processor time on a virtual
// machine, all spent before main and so before the first frame. This program never measures with Highway, so this definition takes the place of
// the library's for the whole process (the program's own definitions come first in the
// dynamic linker's search) and answers at once. The answer is the finest resolution a timer
// can have: a caller that did measure would only repeat its runs more often than needed.
// Should a libhwy no longer calibrate at load, this definition goes unused and costs nothing.
namespace hwy::platform {

uint64_t TimerResolution() { return 1; }

}  // namespace hwy::platform
