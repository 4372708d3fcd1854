// SPDX-License-Identifier: GPL-2.0-or-later
// The close watch: a thread that sleeps on a pipe the close signals write to. When the close
// request is still untaken, or the exit it started still runs, CLOSE_BOUND_MS after the
// signal, the terminal is restored and the process ends at once with the exit code the
// program gave (0, as the quit key ends it, when it gave none). Nothing is left behind by
// that: the X server undoes the screen-saver suspension when the connection closes, the
// session bus drops the inhibition with the process, shared memory is already marked for
// removal.
#include "runtime/close_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "runtime/terminal_input.h"

namespace kx::rt {

namespace {

int wake_pipe[2] = {-1, -1};
std::atomic<int32_t> exit_code{-1};  // -1 while no exit has begun
std::once_flag started;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void EndNow() {
  TerminalKeysRestore();
  const int32_t code = exit_code.load();
  // An exit under way has written its last words already: they still go out.
  if (code >= 0) std::fflush(nullptr);
  _exit(code < 0 ? 0 : code);
}

void Watch() {
  for (;;) {
    pollfd p{wake_pipe[0], POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    char sink[64];
    while (read(wake_pipe[0], sink, sizeof sink) > 0) {}
    const int64_t deadline = NowMs() + CLOSE_BOUND_MS;
    // Until the deadline the program's own quit path has its chance.
    for (int64_t now = NowMs(); now < deadline; now = NowMs())
      std::this_thread::sleep_for(std::chrono::milliseconds(deadline - now < 20 ? deadline - now : 20));
    // Still here: the request was never taken, or the exit it started is stuck.
    if (CloseNotificationPending() || exit_code.load() >= 0) EndNow();
    // Taken, and the program carries on (it decides what a close means to it).
  }
}

}  // namespace

void StartCloseWatch() {
  std::call_once(started, [] {
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    std::thread(Watch).detach();
  });
}

void CloseWatchNotify() {
  if (wake_pipe[1] < 0) return;
  const int saved_errno = errno;
  const char byte = 1;
  ssize_t written = write(wake_pipe[1], &byte, 1);
  (void)written;
  errno = saved_errno;
}

void CloseWatchExitBegun(int32_t code) {
  int32_t none = -1;
  exit_code.compare_exchange_strong(none, code);
}

}  // namespace kx::rt
