// SPDX-License-Identifier: GPL-2.0-or-later
// A private X server for tests that need a display: Xvfb on a display number it finds free
// itself (-displayfd), ended when the object goes.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace kx::test {

class XvfbServer {
 public:
  // screen: "WIDTHxHEIGHTxDEPTH" of screen 0; extra_args go to Xvfb as they are
  // (e.g. "-extension", "MIT-SHM" for a display without shared memory).
  explicit XvfbServer(const std::string& screen = "640x480x24",
                      const std::vector<std::string>& extra_args = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  pid_t pid() const { return pid_; }
  // Ends the server at once (SIGKILL) and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace kx::test
