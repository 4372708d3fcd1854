// SPDX-License-Identifier: GPL-2.0-or-later
// What the window bench's X11 runs (bench_window.cpp) and its Wayland runs (window_wayland.cpp)
// share: the picture they look for, starting and ending a subject, and what they read of it
// in /proc (processor time, wake-ups by thread, memory, mapped objects), with medians.
#pragma once
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kx::bench {

constexpr int W = 302, H = 460;

// The scene as the program paints it, painted in this process on the "Null" driver: 0x00RRGGBB.
std::vector<uint32_t> ExpectedScene();

// Starts the program at `path` with exactly the environment `env_text`; -1 when it cannot.
pid_t Spawn(const char* path, std::vector<std::string> env_text);
// The exit status of the child once it ended, within 3 s; -1 when it did not (it is then
// killed) or did not exit.
int WaitForExit(pid_t pid);

std::string ReadFile(const std::string& path);
// CPU time of all the process's threads, in nanoseconds from /proc/PID/task/*/schedstat
// (the clock-tick counts of /proc/PID/stat are too coarse for a start-up); the tick counts
// when schedstat is missing.
double CpuSeconds(pid_t pid);
// CPU milliseconds of each thread of the process by thread name (/proc/PID/task/*/comm).
std::map<std::string, double> ThreadCpuMs(pid_t pid);
// Wake-ups so far of each thread of the process (voluntary context switches: each sleep or
// wait that ended), by thread id.
std::map<std::string, double> ThreadWakeups(pid_t pid);
// A "Name:   N kB" line of smaps_rollup, in KiB; -1 when absent.
double RollupKib(pid_t pid, const char* name);
// The shared objects the process maps.
std::set<std::string> SharedObjects(pid_t pid);

double Median(std::vector<double> v);
double Min(const std::vector<double>& v);
double Max(const std::vector<double>& v);

// One subject's 20 s of animation: its CPU and its server's as percentages of one core.
struct Animation {
  double program_percent = 0, server_percent = 0;
  double wakeups_per_s = 0;                     // all threads
  std::map<std::string, double> thread_wakeups;  // per second, by thread id
  int exit_status = -1;
  bool moving = false;  // the picture still changed at the end (Wayland runs)
};

// Ours and the peer animated in turn, round after round: the CPU of each and of its server,
// and the ratios ours / peer.
struct AnimationRounds {
  std::vector<double> client[2], server[2], client_ratio, server_ratio;
  int bad_exits = 0;

  void Add(const Animation& ours, const Animation& peer);
  // The medians as counters named after the client ("program", "client") and the server
  // ("xserver", "compositor"), the client ratio's spread, and the server ratio's when
  // `server_spread`; the runs that did not end with status 0.
  void Report(benchmark::State& state, const std::string& client_name, const std::string& server_name,
              bool server_spread) const;
};

}  // namespace kx::bench
