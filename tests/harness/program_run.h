// SPDX-License-Identifier: GPL-2.0-or-later
// The program (or a copy of it) run as a child without a window, its sound captured through
// ALSA to a file, ended with a signal; what it mapped and wrote to stderr kept.
#pragma once
#include <signal.h>

#include <string>
#include <vector>

namespace kx::test {

struct ChildRun {
  bool ran_on = false;  // still running when it was told to end
  int status = -1;      // as waitpid gives it
  std::string maps;     // /proc/PID/maps while it ran
  std::string err;      // its standard error
  double end_s = 0;     // from the signal to its end
  double cpu_s = 0;     // its processor time, user and system
};

// Runs `program` with `args` on the "Null" driver, HOME at `dir` and ALSA's "default" device
// captured to `capture` (`extra_env` may name other variables, or other values for these), for
// `run_ms` or until it ends on its own; reads its maps; then, if it still runs, sends `signal`
// and waits (10 s at most, then SIGKILL).
ChildRun RunChild(const std::string& program, std::vector<std::string> args, const std::string& dir,
                  const std::string& capture, std::vector<std::string> extra_env = {}, int run_ms = 1500,
                  int signal = SIGTERM);

}  // namespace kx::test
