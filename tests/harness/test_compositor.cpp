// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' own compositor run for a test, and a Wayland window on it.
#include "harness/test_compositor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "gfx/drivers/driver.h"
#include "gfx/screen.h"

namespace kx::test {

using Clock = std::chrono::steady_clock;

// Starts KX_TEST_COMPOSITOR with the socket path, the globals and the scale as its three
// arguments. The child's standard output feeds out_ and its standard input reads from in_. If
// either pipe cannot be made, pid_ stays -1 and running() is false.
TestCompositor::TestCompositor(const std::string& globals, int scale) {
  dir_ = MakeTempDir("test-compositor");
  socket_ = dir_ + "/wayland-test";
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto descriptors 1 and 0 clears close-on-exec on the copies. The O_CLOEXEC originals
  // close at exec, so the child keeps only these two ends.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  const std::string scale_text = std::to_string(scale);
  char* argv[] = {const_cast<char*>(KX_TEST_COMPOSITOR), socket_.data(), const_cast<char*>(globals.c_str()),
                  const_cast<char*>(scale_text.c_str()), nullptr};
  if (posix_spawn(&pid_, KX_TEST_COMPOSITOR, &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. Once the compositor exits, read on out_ then sees end of
  // file, and NextLine returns "" instead of waiting out its deadline.
  close(out[1]);
  close(in[0]);
  out_ = out[0];
  in_ = in[1];
  // The first line must be exactly "ready" within 10 s, or socket_ is cleared so that running() is
  // false. pid_ is kept so that the destructor still kills the process.
  if (pid_ > 0 && NextLine() != "ready") socket_.clear();
}

TestCompositor::~TestCompositor() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (in_ >= 0) close(in_);
}

bool TestCompositor::Tell(const std::string& command) {
  const std::string line = command + "\n";
  // Only a single write of the whole line counts as success; a short write returns false.
  return write(in_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// Each NextLine call gets its own 10 s window, and an empty line (time out or end of file) does
// not start with "commit ", so it is returned.
std::string TestCompositor::NextReport() {
  for (std::string line = NextLine();; line = NextLine())
    if (line.rfind("commit ", 0) != 0) return line;
}

// Whole lines already buffered in text_ are served before anything more is read. For example, one
// read of "ready\ncommit 3\n" makes this call return "ready" and the next call "commit 3" without
// reading. Each returned line is also kept in lines_. poll waits 100 ms at a time, so the deadline
// is checked at least that often.
std::string TestCompositor::NextLine(std::chrono::milliseconds within) {
  for (const auto start = Clock::now(); Clock::now() - start < within;) {
    if (const size_t end = text_.find('\n'); end != std::string::npos) {
      std::string line = text_.substr(0, end);
      text_.erase(0, end + 1);
      lines_.push_back(line);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return "";
    text_.append(buffer, static_cast<size_t>(n));
  }
  return "";
}

std::string TestCompositor::NextLineStarting(const std::string& prefix, std::chrono::milliseconds within) {
  const auto end = Clock::now() + within;
  // The time left is recomputed from a fixed end, so lines passed over use up the same budget. If
  // 3 s of a 10 s budget went on other lines, the next NextLine gets about 7 s.
  for (auto left = within; left.count() > 0;
       left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())) {
    std::string line = NextLine(left);
    if (line.empty() || line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

Screenshot TestCompositor::LastBuffer() {
  const std::string path = dir_ + "/last-buffer.ppm";
  // Only an answer of exactly "dumped" leads to reading the file. Any other line starting with
  // "dump", or none at all, gives an empty Screenshot.
  if (!Tell("dump " + path) || NextLineStarting("dump") != "dumped") return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream ppm;
  ppm << in.rdbuf();
  return ScreenshotFromPpm(ppm.str());
}

TestCompositor::Bar TestCompositor::TitleBar(int toplevel_w) const {
  Bar bar;
  // Every line read so far is scanned and the last match wins. With toplevel_w 302, "subsurface 7
  // 302 24 0 -24" matches (x 0, y = -h) and gives {true, 7, 302, 24}.
  for (const std::string& line : lines_) {
    int id, w, h, x, y;
    if (std::sscanf(line.c_str(), "subsurface %d %d %d %d %d", &id, &w, &h, &x, &y) == 5 && x == 0 && y == -h &&
        w == toplevel_w && h > 0)
      bar = Bar{true, id, w, h};
  }
  return bar;
}

WindowOnTestCompositor::WindowOnTestCompositor(const std::string& globals)
    : compositor(globals, 1), wayland_("WAYLAND_DISPLAY", compositor.socket().c_str()) {}

// The mode closes in the body, before the members are destroyed, so the compositor is killed only
// after the window is gone.
WindowOnTestCompositor::~WindowOnTestCompositor() { gfx::CloseMode(); }

bool WindowOnTestCompositor::Open() {
  // Fails when ScreenRes picks any driver other than the Wayland shm one. ScreenRes is not called
  // at all when the compositor is not running.
  return compositor.running() && gfx::ScreenRes(302, 460, 32, 1, 0, 0) == 0 &&
         gfx::screen_context->driver == &gfx::DriverWaylandShm;
}

}  // namespace kx::test
