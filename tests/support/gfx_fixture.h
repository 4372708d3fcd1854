// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for graphics tests: modes on the "Null" driver, recording drivers, pixel access.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/screen.h"

namespace kx::test {

// Sets a mode on the "Null" driver (flags -1) and closes it at the end of the scope.
class NullMode {
 public:
  NullMode(int w, int h, int depth, int pages = 1);
  ~NullMode();
  int result() const { return result_; }
  gfx::ScreenContext& screen() const { return *gfx::screen_context; }
  uint32_t Pixel32(int x, int y, int page = 0) const;

 private:
  int result_;
};

// Empties the key buffer. It outlives modes and reads nothing without one: a test that
// typed keys empties it before it closes its mode, so that no code reaches the next test.
void DrainKeyBuffer();

// Drivers whose init succeeds or fails on command and that record every call.
struct DriverLog {
  std::vector<std::string> calls;  // "A.init(60)", "A.exit", ...
  bool succeed[3] = {false, false, false};
  uint32_t last_flags = 0;
};
DriverLog& RecordingDrivers();
// Swaps the driver list for the three recording drivers "A", "B", "C" for the scope.
class RecordingDriverList {
 public:
  RecordingDriverList();
  ~RecordingDriverList();
};

}  // namespace kx::test
