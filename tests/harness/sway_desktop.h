// SPDX-License-Identifier: GPL-2.0-or-later
// A private headless sway with Xwayland for tests: sway runs as the unprivileged user "nobody"
// (it refuses root) in a mount and network namespace of its own, with a private /tmp, so that
// its Xwayland can take display :0 without meeting any other X server. Commands run inside
// the namespace through nsenter.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "harness/sway_server.h"

namespace kx::test {

class SwayDesktop {
 public:
  // The output is WIDTH x HEIGHT, its background `background` (#RRGGBB) and every window
  // border `border`, so that a screenshot tells them from a client's pixels.
  SwayDesktop(int width, int height, const std::string& background, const std::string& border);
  ~SwayDesktop();
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  bool ready() const { return ready_; }
  const std::string& dir() const { return dir_; }  // visible inside and outside the namespace

  // Starts `argv` inside the namespace as "nobody" (the user sway and Xwayland run as, as a
  // desktop user's programs do) with DISPLAY=:0 and `env`, as an X11 client (no Wayland
  // socket in reach); returns the nsenter process.
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) const;
  // Runs shell text inside the namespace (as root) with DISPLAY, WAYLAND_DISPLAY and SWAYSOCK
  // set; returns its standard output.
  std::string Shell(const std::string& text) const;
  // `swaymsg -t get_tree`.
  std::string Tree() const { return Shell("swaymsg -t get_tree"); }
  // The whole output as grim reads it.
  Screenshot Grab() const;

 private:
  std::string dir_;
  pid_t holder_ = -1;  // the unshare process: its namespaces are the ones nsenter joins
  bool ready_ = false;
};

}  // namespace kx::test
