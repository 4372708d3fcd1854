// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' own compositor (tests/probes/test_compositor.cpp) run for a test: the globals it
// offers, its reports read line by line, its commands (the output left and entered again, a
// pointer click, the toplevel's last buffer); and a window of the Wayland driver on it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/sway_server.h"
#include "support/test_support.h"

namespace kx::test {

class TestCompositor {
 public:
  // Offering only `globals` (as its usage line says) and an output of 1920 x 1080 at `scale`.
  TestCompositor(const std::string& globals, int scale);
  ~TestCompositor();
  TestCompositor(const TestCompositor&) = delete;
  TestCompositor& operator=(const TestCompositor&) = delete;

  bool running() const { return pid_ > 0 && !socket_.empty(); }
  const std::string& socket() const { return socket_; }  // an absolute WAYLAND_DISPLAY
  // A command line: "leave", "enter", "click ID X Y".
  bool Tell(const std::string& command);
  // The next line other than a commit within 10 s; empty when none came.
  std::string NextReport();
  // The next line it wrote within `within`; empty when none came.
  std::string NextLine(std::chrono::milliseconds within = std::chrono::seconds(10));
  // The next line that begins with `prefix` within `within`, the others passed over; empty
  // when none came.
  std::string NextLineStarting(const std::string& prefix,
                               std::chrono::milliseconds within = std::chrono::seconds(10));
  // The newest toplevel's last buffer; empty when it has none. Lines before the answer are
  // passed over.
  Screenshot LastBuffer();
  // Every line read so far, "ready" on.
  const std::vector<std::string>& lines() const { return lines_; }
  // The subsurface last reported as a bar across the top of the toplevel (as wide as it,
  // right above it): a title bar. Found false when none was.
  struct Bar {
    bool found = false;
    int id = 0, w = 0, h = 0;
  };
  Bar TitleBar(int toplevel_w) const;

 private:
  std::string dir_, socket_, text_;
  std::vector<std::string> lines_;
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
};

// A 302 x 460 window of the Wayland driver on a test compositor offering `globals`, with no X
// server to fall back on; the mode is closed with it.
class WindowOnTestCompositor {
 public:
  explicit WindowOnTestCompositor(const std::string& globals);
  ~WindowOnTestCompositor();
  // True once the mode shows on the compositor.
  bool Open();

 private:
  EnvGuard display_{"DISPLAY", nullptr};
  EnvGuard zodev_{"ZODEV", nullptr};

 public:
  TestCompositor compositor;

 private:
  EnvGuard wayland_;
};

}  // namespace kx::test
