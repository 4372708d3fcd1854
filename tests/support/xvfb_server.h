// A private X server for tests that need a display: Xvfb on a display number it finds free
// itself (-displayfd), ended when the object goes.
#pragma once
#include <sys/types.h>

#include <string>

namespace kx::test {

class XvfbServer {
 public:
  // screen: "WIDTHxHEIGHTxDEPTH" of screen 0.
  explicit XvfbServer(const std::string& screen = "640x480x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  // Ends the server at once (SIGKILL) and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace kx::test
