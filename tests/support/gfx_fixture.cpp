// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/gfx_fixture.h"

#include <cstring>

#include "gfx/key_buffer.h"

namespace kx::test {

// The result is kept rather than checked, so a test can assert on it; the destructor closes the
// mode whether or not it was set.
NullMode::NullMode(int w, int h, int depth, int pages) {
  result_ = gfx::ScreenRes(w, h, depth, pages, -1, 0);
}

NullMode::~NullMode() { gfx::CloseMode(); }

// Each call takes one entry, and the loop ends at the first zero return, when nothing is left.
void DrainKeyBuffer() {
  while (gfx::KeyBufferGet()) {
  }
}

uint32_t NullMode::Pixel32(int x, int y, int page) const {
  const gfx::ScreenContext& s = screen();
  uint32_t v;
  // Row y starts y * pitch bytes into the page and each pixel takes 4 bytes, so x = 3, y = 2 with
  // a pitch of 80 reads bytes 172 to 175; memcpy avoids an unaligned load, and x, y and page must
  // lie inside the mode.
  std::memcpy(&v, s.page[page] + static_cast<size_t>(y) * s.pitch + x * 4, 4);
  return v;
}

namespace {

DriverLog log_instance;

template <int N>
int Init(const char*, int, int, int, int refresh, uint32_t flags) {
  static const char* names = "ABC";
  // N picks the letter, so Init<1> with refresh 60 logs "B.init(60)", and it returns 0 only when
  // succeed[N] is set.
  log_instance.calls.push_back(std::string(1, names[N]) + ".init(" + std::to_string(refresh) + ")");
  log_instance.last_flags = flags;
  return log_instance.succeed[N] ? 0 : -1;
}

template <int N>
void Exit() {
  static const char* names = "ABC";
  log_instance.calls.push_back(std::string(1, names[N]) + ".exit");
}

void NoLock() {}

// Only name, init, exit and the no-op lock and unlock are filled in.
const gfx::DisplayDriver kA = {"A", Init<0>, Exit<0>, NoLock, NoLock, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const gfx::DisplayDriver kB = {"B", Init<1>, Exit<1>, NoLock, NoLock, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const gfx::DisplayDriver kC = {"C", Init<2>, Exit<2>, NoLock, NoLock, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const gfx::DisplayDriver* const kList[] = {&kA, &kB, &kC, nullptr};
const gfx::DisplayDriver* const* saved_list = nullptr;

}  // namespace

DriverLog& RecordingDrivers() { return log_instance; }

RecordingDriverList::RecordingDriverList() {
  // Resetting the shared log gives each scope an empty call list with every driver failing until a
  // test sets succeed.
  log_instance = DriverLog{};
  saved_list = gfx::active_driver_list;
  gfx::active_driver_list = kList;
}

RecordingDriverList::~RecordingDriverList() {
  gfx::CloseMode();
  gfx::active_driver_list = saved_list;
}

}  // namespace kx::test
