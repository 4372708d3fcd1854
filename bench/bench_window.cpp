// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program on the "GDI" driver under a private Xvfb, measured from outside:
// - FirstCompleteFrame: milliseconds from starting the program to the first read-back of its
//   window in which every row shows the painted scene (rows may differ from the scene only
//   where snowflakes or the prompt are: fewer than half their pixels). The read-back polls
//   the server about every millisecond on a connection of our own.
// - Animating20s: user + system time of the program's process over 20 s of animation, as a
//   percentage of one core (read from /proc/PID/stat), then a key through XTEST ends it and
//   its exit status is checked.
// The expected scene comes from painting it in this process on the "Null" driver.
#include <benchmark/benchmark.h>
// After the benchmark header: X11 defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/scene.h"
#include "gfx/screen.h"
#include "support/xvfb_server.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int W = 302, H = 460;

kx::test::XvfbServer& Server() {
  static kx::test::XvfbServer server("640x480x24");
  return server;
}

const std::vector<uint32_t>& ExpectedScene() {
  static std::vector<uint32_t> scene = [] {
    std::vector<uint32_t> pixels(W * H);
    setenv("ZODEV", "null", 1);
    kx::app::RenderScene(0);
    const kx::gfx::ScreenContext* s = kx::gfx::screen_context;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint32_t v;
        std::memcpy(&v, s->framebuffer + y * s->pitch + x * 4, 4);
        pixels[y * W + x] = v & 0xFFFFFF;
      }
    kx::gfx::CloseMode();
    unsetenv("ZODEV");
    return pixels;
  }();
  return scene;
}

pid_t StartProgram() {
  std::vector<std::string> env_text = {"DISPLAY=" + Server().display(), "ZODEV=GDI", "LANG=C.UTF-8"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(KX_PROGRAM_PATH), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, KX_PROGRAM_PATH, nullptr, nullptr, argv, env.data()) != 0) return -1;
  return pid;
}

Window FindProgramWindow(Display* d) {
  Window root_return, parent, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint)) {
      if (hint.res_class && std::strncmp(hint.res_class, "kxgfxclass_", 11) == 0) found = children[i];
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

bool FrameComplete(Display* d, Window w) {
  XImage* image = XGetImage(d, w, 0, 0, W, H, AllPlanes, ZPixmap);
  if (!image) return false;
  const std::vector<uint32_t>& scene = ExpectedScene();
  bool complete = true;
  for (int y = 0; y < H && complete; ++y) {
    int differ = 0;
    for (int x = 0; x < W; ++x) differ += (static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF) != scene[y * W + x];
    complete = differ < W / 2;
  }
  XDestroyImage(image);
  return complete;
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Ends the program with a key through XTEST; its exit status, or -1.
int EndWithKey(pid_t pid) {
  const std::string command = "DISPLAY=" + Server().display() + " xdotool key space >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

void FirstCompleteFrame(benchmark::State& state) {
  if (!Server().running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  ExpectedScene();
  Display* d = XOpenDisplay(Server().display().c_str());
  if (!d) {
    state.SkipWithError("no connection to Xvfb");
    return;
  }
  std::vector<double> ms;
  int bad_exits = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const pid_t pid = StartProgram();
    if (pid < 0) {
      state.SkipWithError("the program did not start");
      break;
    }
    Window w = 0;
    bool complete = false;
    while (Clock::now() - start < 5s && !complete) {
      if (!w) w = FindProgramWindow(d);
      if (w) complete = FrameComplete(d, w);
      if (!complete) std::this_thread::sleep_for(1ms);
    }
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ms.push_back(complete ? took : 5000.0);
    state.SetIterationTime(took / 1000.0);
    bad_exits += EndWithKey(pid) != 0;
  }
  XCloseDisplay(d);
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
  }
  state.counters["bad_exits"] = bad_exits;
}
BENCHMARK(FirstCompleteFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void Animating20s(benchmark::State& state) {
  if (!Server().running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  Display* d = XOpenDisplay(Server().display().c_str());
  for (auto _ : state) {
    const pid_t pid = StartProgram();
    const auto start = Clock::now();
    while (d && !FindProgramWindow(d) && Clock::now() - start < 5s) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(1s);  // past the paint and the prompt
    const double cpu0 = ProcessCpuSeconds(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(20s);
    const double cpu1 = ProcessCpuSeconds(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100.0 * (cpu1 - cpu0) / wall;
    state.counters["exit_status"] = EndWithKey(pid);
  }
  if (d) XCloseDisplay(d);
}
BENCHMARK(Animating20s)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
