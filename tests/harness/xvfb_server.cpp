// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace kx::test {

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& extra_args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (pid == 0) {
    // The write end must survive exec: Xvfb writes its display number to it when ready.
    const int fd = dup(fds[1]);
    const std::string fd_text = std::to_string(fd);
    // Xvfb's standard streams go to /dev/null, so its output never mixes with the test's.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    std::vector<const char*> argv = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
                                     "-nolisten", "tcp", "-noreset"};
    for (const std::string& a : extra_args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    // If exec fails, _exit ends the child without running the parent's exit handlers or flushing
    // copied stdio buffers.
    _exit(127);
  }
  pid_ = pid;
  // With the parent's write end closed, only Xvfb holds one, so read returns 0 if it exits without
  // writing.
  close(fds[1]);
  // Wait for the display number (the server writes it once it accepts connections).
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reads in 100 ms polls for up to 20 s, stopping at the first newline.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // the server ended without a display
    text.append(buf, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  const size_t end = text.find('\n');
  // Text such as "99\n" gives ":99". No newline, or a bare newline, kills the server and leaves
  // display_ empty.
  if (end == std::string::npos || end == 0) {
    Kill();
    return;
  }
  display_ = ":" + text.substr(0, end);
}

XvfbServer::~XvfbServer() { Kill(); }

void XvfbServer::Kill() {
  // Safe to call repeatedly: pid_ becomes -1, so the destructor after an explicit Kill does
  // nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace kx::test
