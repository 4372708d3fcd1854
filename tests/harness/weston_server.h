// SPDX-License-Identifier: GPL-2.0-or-later
// A private weston compositor for tests of a desktop that draws no window decorations (no
// xdg-decoration): headless, with its desktop shell and screenshooter, in a runtime
// folder of its own. It has no seat: no keys or pointer reach its clients.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "harness/sway_server.h"

namespace kx::test {

// How weston composes its output: pixman (exact, no GPU needed) or GL (llvmpipe without a GPU).
enum class WestonRenderer { Pixman, Gl };

class WestonServer {
 public:
  explicit WestonServer(WestonRenderer renderer = WestonRenderer::Pixman, int width = 1024, int height = 768);
  ~WestonServer();
  WestonServer(const WestonServer&) = delete;
  WestonServer& operator=(const WestonServer&) = delete;

  bool running() const { return pid_ > 0 && ready_; }
  const std::string& dir() const { return dir_; }  // its log is weston.log here
  // KEY=VALUE lines a client of this compositor needs (runtime folder, socket, HOME).
  std::vector<std::string> ClientEnv() const;
  // The whole output through weston's screenshooter; empty when none could be taken.
  Screenshot Grab() const;

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string dir_, runtime_dir_, socket_;
};

}  // namespace kx::test
