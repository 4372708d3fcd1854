// SPDX-License-Identifier: GPL-2.0-or-later
// Standard input as the key source and the signals around it. Key mode clears ICANON, ECHO
// and IEXTEN (every key arrives at once, unechoed, Ctrl+V included) and ICRNL/IXON (Enter is
// CR, Ctrl+J is LF, Ctrl+S/Ctrl+Q are keys); ISIG stays, so Ctrl+C and Ctrl+Z keep their
// usual effect, with the terminal restored before the process goes.
#include "runtime/terminal_input.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/console_input.h"
#include "runtime/runtime.h"

namespace kx::rt {

namespace {

termios saved_mode;
termios key_mode;
volatile sig_atomic_t key_mode_set = 0;
bool opened = false;
bool readable = false;
TerminalKeyParser parser;

// Counted SIGHUP (0) and SIGTERM (1) notifications.
std::atomic<uint32_t> close_counts[2];
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the signal side needs a lock-free counter");
bool close_installed[2];
struct sigaction close_old[2];
constexpr int kCloseSignals[2] = {SIGHUP, SIGTERM};

// Signals that end the process by default; SIGINT is among them (Ctrl+C keeps its effect).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                                 SIGQUIT, SIGINT, SIGXCPU, SIGXFSZ};
struct sigaction fatal_old[NSIG];
struct sigaction stop_old;
bool stop_installed = false;
alignas(16) char alternate_stack[64 * 1024];

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RestoreModeNow() {
  if (key_mode_set) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    key_mode_set = 0;
  }
}

bool IsFaultSignal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

// Restores the terminal, puts the previous action back and lets the signal take it: a fault
// raised by the processor happens again when the handler returns, anything sent is re-raised.
void OnFatalSignal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  RestoreModeNow();
  sigaction(sig, &fatal_old[sig], nullptr);
  if (!(IsFaultSignal(sig) && info && info->si_code > 0 && info->si_code != SI_KERNEL)) raise(sig);
  errno = saved_errno;
}

// Ctrl+Z: the shell's terminal mode while stopped, key mode again when continued.
void OnStopSignal(int sig) {
  const int saved_errno = errno;
  const bool was_set = key_mode_set;
  RestoreModeNow();
  struct sigaction ours;
  sigaction(sig, &stop_old, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until SIGCONT
  sigprocmask(SIG_BLOCK, &set, nullptr);
  sigaction(sig, &ours, nullptr);
  if (was_set && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
    key_mode_set = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &key_mode);
  }
  errno = saved_errno;
}

void OnCloseSignal(int sig) {
  close_counts[sig == SIGHUP ? 0 : 1].fetch_add(1, std::memory_order_relaxed);
}

bool IsDefault(int sig, struct sigaction* old) {
  return sigaction(sig, nullptr, old) == 0 && !(old->sa_flags & SA_SIGINFO) && old->sa_handler == SIG_DFL;
}

void InstallFatalSignals() {
  // A stack of its own, so that a stack overflow still restores the terminal.
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);
  }
  for (int sig : kFatalSignals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    fatal_old[sig] = old;
    struct sigaction action{};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  if (IsDefault(SIGTSTP, &stop_old)) {
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    stop_installed = sigaction(SIGTSTP, &action, nullptr) == 0;
  }
}

}  // namespace

bool TerminalKeysOpen() {
  if (opened) return readable;
  opened = true;
  if (!isatty(STDIN_FILENO)) return false;
  // A background job reading the terminal would be stopped by SIGTTIN: it gets no keys.
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return false;
  if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
  key_mode = saved_mode;
  key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  key_mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  key_mode.c_cc[VMIN] = 0;  // reads never wait
  key_mode.c_cc[VTIME] = 0;
  InstallFatalSignals();
  RegisterExitHandler(TerminalKeysRestore);
  key_mode_set = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) != 0) {
    key_mode_set = 0;
    return false;
  }
  readable = true;
  return true;
}

void TerminalKeysRead(TerminalKeyParser::Emit emit, void* context) {
  if (!readable) return;
  const int64_t now = NowMs();
  // A bounded amount per poll: a flood cannot keep the caller here; the rest waits in the
  // terminal's queue for the next poll.
  size_t total = 0;
  uint8_t chunk[256];
  while (total < 4096) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) readable = false;
      break;
    }
    ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Ready but nothing to read: the terminal has hung up.
      if (n == 0 || errno == EIO) readable = false;
      break;
    }
    parser.Feed(chunk, static_cast<size_t>(n), now, emit, context);
    total += static_cast<size_t>(n);
  }
  parser.Flush(now, emit, context);
}

void TerminalKeysRestore() {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  if (key_mode_set) {
    key_mode_set = 0;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void InstallCloseSignals() {
  for (int i = 0; i < 2; ++i) {
    if (close_installed[i]) continue;
    struct sigaction old;
    if (sigaction(kCloseSignals[i], nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;  // nohup and the like
    close_old[i] = old;
    struct sigaction action{};
    action.sa_handler = OnCloseSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    close_installed[i] = sigaction(kCloseSignals[i], &action, nullptr) == 0;
  }
}

void RemoveCloseSignals() {
  for (int i = 0; i < 2; ++i) {
    if (!close_installed[i]) continue;
    sigaction(kCloseSignals[i], &close_old[i], nullptr);
    close_installed[i] = false;
  }
}

int32_t TakeCloseNotification() {
  for (int i = 0; i < 2; ++i) {
    uint32_t n = close_counts[i].load(std::memory_order_relaxed);
    while (n > 0) {
      if (close_counts[i].compare_exchange_weak(n, n - 1, std::memory_order_relaxed))
        return i == 0 ? CTRL_CLOSE_EVENT : CTRL_SHUTDOWN_EVENT;
    }
  }
  return -1;
}

}  // namespace kx::rt
