// SPDX-License-Identifier: GPL-2.0-or-later
// The window bench's Wayland runs (WaylandFirstFrame, WaylandAnimating20s; see bench_window.cpp):
// the program and the SDL2 peer under a headless sway of their own, read back by screenshot.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/sway_server.h"
#include "window_bench.h"

namespace {

using namespace kx::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

kx::test::SwayServer& Sway() {
  static kx::test::SwayServer sway(1024, 768);
  return sway;
}

struct WaylandSubject {
  const char* path;
  const char* view;  // the app id or title to find it by
  std::vector<std::string> env;
};

WaylandSubject WaylandOurs() { return {KX_PROGRAM_PATH, "weihnachten", {"WEIHNACHTEN_RADIO=off"}}; }
WaylandSubject WaylandPeer() { return {KX_SDL_PEER_PATH, "kxsdlpeer", {"SDL_VIDEODRIVER=wayland"}}; }

pid_t StartOnWayland(const WaylandSubject& subject) {
  std::vector<std::string> env_text = Sway().ClientEnv();
  env_text.push_back("LANG=C.UTF-8");
  env_text.push_back("PATH=/usr/bin:/bin");  // Mesa, under SDL2, needs one
  env_text.insert(env_text.end(), subject.env.begin(), subject.env.end());
  return Spawn(subject.path, std::move(env_text));
}

kx::test::SwayView FindView(const char* who) {
  const std::string tree = Sway().Message("-t get_tree");
  kx::test::SwayView v = kx::test::FindSwayView(tree, who);
  return v.found ? v : kx::test::FindSwayViewByName(tree, who);
}

bool ShotComplete(const kx::test::Screenshot& shot, const kx::test::SwayView& v, const std::vector<uint32_t>& scene) {
  if (!v.found || v.x + W > shot.w || v.y + H > shot.h) return false;
  for (int y = 0; y < H; ++y) {
    int differ = 0;
    for (int x = 0; x < W; ++x) differ += shot.at(v.x + x, v.y + y) != scene[y * W + x];
    if (differ >= W / 2) return false;
  }
  return true;
}

// Ends the client with SIGTERM, which both take as a request to end (SDL2 turns it into
// SDL_QUIT); its exit status, or -1. No keys: each wtype run leaves its own keymap on the
// seat, and SDL2 2.26 crashes (xkb_state_update_mask on a null state) when it gets the focus
// under one of those.
int EndOnWayland(pid_t pid) {
  kill(pid, SIGTERM);
  return WaitForExit(pid);
}

struct WaylandRun {
  double ms = 15000, cpu_ms = -1;
  int exit_status = -1;
};

// Starts the subject and polls sway's tree and screenshots until its view shows the complete
// picture: the time and the client's CPU to then.
WaylandRun WaylandFirstShot(const WaylandSubject& subject, const std::vector<uint32_t>& scene) {
  WaylandRun run;
  const auto start = Clock::now();
  const pid_t pid = StartOnWayland(subject);
  if (pid < 0) return run;
  for (bool complete = false; !complete && Clock::now() - start < 15s;) {
    const kx::test::SwayView v = FindView(subject.view);
    complete = v.found && ShotComplete(Sway().Grab(), v, scene);
    if (complete) {
      run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      run.cpu_ms = 1000 * CpuSeconds(pid);
    }
  }
  run.exit_status = EndOnWayland(pid);
  return run;
}

void WaylandFirstFrame(benchmark::State& state) {
  if (!Sway().running()) {
    state.SkipWithError("sway did not start");
    return;
  }
  const WaylandSubject ours = WaylandOurs(), peer = WaylandPeer();
  const std::vector<uint32_t> scene = ExpectedScene();
  std::vector<double> ms[2], cpu[2], time_ratio, cpu_ratio;
  int bad_exits[2] = {};
  for (auto _ : state) {
    const WaylandRun o = WaylandFirstShot(ours, scene), p = WaylandFirstShot(peer, scene);
    ms[0].push_back(o.ms);
    ms[1].push_back(p.ms);
    cpu[0].push_back(o.cpu_ms);
    cpu[1].push_back(p.cpu_ms);
    time_ratio.push_back(o.ms / p.ms);
    cpu_ratio.push_back(o.cpu_ms / p.cpu_ms);
    bad_exits[0] += o.exit_status != 0;
    bad_exits[1] += p.exit_status != 0;
    state.SetIterationTime(o.ms / 1000.0);
  }
  state.counters["ours_ms"] = Median(ms[0]);
  state.counters["peer_ms"] = Median(ms[1]);
  state.counters["ours/peer_ms"] = Median(time_ratio);
  state.counters["ours_cpu_ms"] = Median(cpu[0]);
  state.counters["peer_cpu_ms"] = Median(cpu[1]);
  state.counters["ours/peer_cpu"] = Median(cpu_ratio);
  state.counters["bad_exits"] = bad_exits[0];
  state.counters["peer_bad_exits"] = bad_exits[1];
}
BENCHMARK(WaylandFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Starts the subject, lets it paint and settle for a second, and takes the CPU of it and of
// sway over 20 s; the view's picture must still change (the snow falls) at the end.
Animation AnimateOnWayland(const WaylandSubject& subject) {
  Animation a;
  const pid_t pid = StartOnWayland(subject);
  if (pid < 0) return a;
  const auto start = Clock::now();
  while (!FindView(subject.view).found && Clock::now() - start < 15s) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(1s);  // past the paint and the prompt
  const pid_t sway = Sway().pid();
  const double cpu0 = CpuSeconds(pid), sway0 = sway > 0 ? CpuSeconds(sway) : 0;
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(20s);
  const double cpu1 = CpuSeconds(pid), sway1 = sway > 0 ? CpuSeconds(sway) : 0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  a.program_percent = 100.0 * (cpu1 - cpu0) / wall;
  a.server_percent = 100.0 * (sway1 - sway0) / wall;
  // A client that stopped presenting would cost nothing: its snow must still move.
  const kx::test::SwayView v = FindView(subject.view);
  const kx::test::Screenshot first = Sway().Grab();
  std::this_thread::sleep_for(200ms);
  const kx::test::Screenshot second = Sway().Grab();
  a.moving = v.found && first.pixels != second.pixels;
  a.exit_status = EndOnWayland(pid);
  return a;
}

// Ours and the peer interleaved, three rounds: CPU of the client and of the compositor, the
// medians and ratios ours / peer with their spread.
void WaylandAnimating20s(benchmark::State& state) {
  if (!Sway().running()) {
    state.SkipWithError("sway did not start");
    return;
  }
  const WaylandSubject ours = WaylandOurs(), peer = WaylandPeer();
  AnimationRounds rounds;
  int stalled = 0;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const Animation o = AnimateOnWayland(ours), p = AnimateOnWayland(peer);
      rounds.Add(o, p);
      stalled += !o.moving + !p.moving;
    }
    state.SetIterationTime(126);
  }
  rounds.Report(state, "client", "compositor", false);
  state.counters["stalled"] = stalled;
}
BENCHMARK(WaylandAnimating20s)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
