// SPDX-License-Identifier: GPL-2.0-or-later
// A private sway compositor for tests that need a Wayland seat: headless, run as the
// unprivileged user 65534 (sway refuses root) in a runtime folder of its own, with a lasting
// virtual keyboard so that keys typed later reach clients; screenshots, keys and its IPC.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kx::test {

// An image read back from the compositor: 0x00RRGGBB pixels, row by row.
struct Screenshot {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

// A binary PPM (as grim -t ppm writes it); empty when it is not one.
Screenshot ScreenshotFromPpm(const std::string& ppm);

class SwayServer {
 public:
  // width x height of the headless output.
  SwayServer(int width = 1024, int height = 768);
  ~SwayServer();
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;

  bool running() const { return pid_ > 0 && !socket_.empty(); }
  pid_t pid() const { return pid_; }  // sway's own (setpriv runs it in its place)
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& socket() const { return socket_; }  // WAYLAND_DISPLAY
  // KEY=VALUE lines a client of this compositor needs (runtime folder, socket, HOME).
  std::vector<std::string> ClientEnv() const;
  // swaymsg with these arguments; its standard output, empty when it failed.
  std::string Message(const std::string& args) const;
  // wtype with these arguments (for example "-k Escape"); true when it ran.
  bool Type(const std::string& args) const;
  // The whole output as grim reads it.
  Screenshot Grab() const;
  // Ends the compositor at once (SIGKILL) and reaps it.
  void Kill();

 private:
  std::string Shell(const std::string& command) const;

  pid_t pid_ = -1;
  pid_t keyboard_pid_ = -1;
  std::string dir_, runtime_dir_, socket_, ipc_socket_;
};

// The content rectangle (x, y, w, h on the output) of the first view with this app id (or,
// for an X11 client of Xwayland, this instance of its class hint) in sway's tree, with its
// title, full-screen mode and idle inhibition; found false when none.
struct SwayView {
  bool found = false;
  int x = 0, y = 0, w = 0, h = 0;
  std::string name;
  int fullscreen_mode = 0;
  bool inhibit_idle = false;
};
SwayView FindSwayView(const std::string& tree_json, const std::string& app_id);
// The same, found by the view's title.
SwayView FindSwayViewByName(const std::string& tree_json, const std::string& name);

}  // namespace kx::test
