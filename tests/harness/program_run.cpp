// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

#include "harness/alsa_capture.h"
#include "support/test_support.h"

namespace kx::test {

using Clock = std::chrono::steady_clock;

// Writes the ALSA config into dir, builds argv and the environment, spawns with stdin and stdout
// on /dev/null and stderr in dir/stderr.txt, watches for an exit without reaping, snapshots the
// maps, then signals and reaps.
ChildRun RunChild(const std::string& program, std::vector<std::string> args, const std::string& dir,
                  const std::string& capture, std::vector<std::string> extra_env, int run_ms, int signal) {
  const std::string config = WriteAlsaCaptureConfig(dir, capture);
  // argv[0] is the program path, which posix_spawn also takes as the file to run.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // The pointers refer into args, which outlives the spawn call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The extra variables first: the first of two equal names is the one getenv finds.
  std::vector<std::string> vars = extra_env;
  for (std::string e : {"HOME=" + dir, std::string("ZODEV=null"), "ALSA_CONFIG_PATH=" + config})
    vars.push_back(std::move(e));
  bool directory_given = false;
  // rfind at position 0 only tests whether the entry starts with the name.
  for (const std::string& e : extra_env) directory_given = directory_given || e.rfind("WEIHNACHTEN_DIRECTORY=", 0) == 0;
  // The default directory is added only when extra_env does not set the variable, so a caller's
  // value is then the only one.
  if (!directory_given) vars.push_back(std::string("WEIHNACHTEN_DIRECTORY=") + kNoDirectory);
  ChildEnv env(std::move(vars));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildRun run;
  pid_t pid = 0;
  const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  // On spawn failure run keeps its defaults: ran_on false, status -1, empty texts and zero times.
  if (r != 0) return run;
  // Runs for run_ms, or until it ends on its own (left a zombie for wait4 below).
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(run_ms);
  for (siginfo_t info{}; Clock::now() < until;) {
    info.si_pid = 0;
    // si_pid is cleared each round because waitid with WNOHANG can return 0 while the child still
    // runs; WNOWAIT reports an exit without reaping it, so wait4 below still collects status and
    // usage.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    // Sleeps at most 20 ms, and less as the deadline nears.
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
  }
  {
    // Read before the child is signalled or reaped, while /proc/PID still exists.
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    run.maps.assign(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
  }
  struct rusage usage {};
  // wait4 with WNOHANG returns 0 only while the child runs; if it has already exited, this call
  // reaps it and fills status and usage instead.
  run.ran_on = wait4(pid, &run.status, WNOHANG, &usage) == 0;
  if (run.ran_on) {
    kill(pid, signal);
    const Clock::time_point sent = Clock::now();
    // Polls every 5 ms; after 10 s it sends SIGKILL and waits for the child without WNOHANG.
    while (wait4(pid, &run.status, WNOHANG, &usage) == 0) {
      if (Clock::now() - sent > std::chrono::seconds(10)) {
        kill(pid, SIGKILL);
        wait4(pid, &run.status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Measured until the reap is seen, so it includes up to 5 ms of polling.
    run.end_s = std::chrono::duration<double>(Clock::now() - sent).count();
  }
  // Seconds and microseconds are summed separately: 1 s 600000 us user plus 0 s 500000 us system
  // gives 1 + 1.1 = 2.1 s.
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Read after the child has ended, so everything it wrote to stderr is in the file.
  std::ifstream err(dir + "/stderr.txt");
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return run;
}

}  // namespace kx::test
