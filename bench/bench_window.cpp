// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program under a private Xvfb, measured from outside, beside a floor program
// (kx_floor_window: bare Xlib with MIT-SHM mapping a 302 x 460 window and putting one image)
// and an SDL2 peer (kx_sdl_peer_window: the same scene and ten snowflakes with the same 2 ms
// pauses, presented every 10 ms through SDL2's window surface over MIT-SHM):
// - FirstFrame/<driver>: each iteration starts the floor, the floor with libhwy preloaded,
//   the program and the peer, and takes for each: milliseconds (wall) and CPU milliseconds
//   (all threads, /proc/PID/task) from the start to the first read-back of its window that
//   shows the complete picture; the shared objects mapped at that moment (/proc/PID/maps;
//   listed once on standard output); PSS and RSS one second later, at rest
//   (/proc/PID/smaps_rollup). Counters are medians, and ours divided by the floor's or the
//   peer's; "hwy_load" is what loading libhwy adds to the floor. A frame is complete when
//   every row shows the painted scene except where snowflakes or the prompt are (fewer than
//   half its pixels). The read-back polls the server about every millisecond on a
//   connection of our own.
// - Animating20s/<driver>: CPU time of the program and of the X server over 20 s of
//   animation, as percentages of one core (from /proc of both), then the same for the peer,
//   interleaved, three times; medians, the ratios ours / peer and their spread (min, max);
//   the wake-ups per second of both (voluntary context switches, by thread on standard
//   output). A key through XTEST ends each run and its exit status is checked. Each round
//   also runs the cadence floor (kx_floor_cadence: one thread doing only the 2 ms pauses,
//   another putting one pixel every 10 ms, nothing drawn): "cadence_floor/peer" and
//   "cadence_floor_xserver/peer" are what that structure alone costs the client and the
//   server, beside the peer of the same round.
// - StillPicture/<driver>: the scene painted in this process and left still; the wake-ups
//   per second of the update thread (kx-update) over 5 s, which a still picture should not
//   cost at all.
// - WaylandFirstFrame and WaylandAnimating20s (window_wayland.cpp): the same under sway
//   (headless, as the tests run it), the program ("DirectX" on Wayland) and the peer on
//   SDL2's own Wayland video driver (SDL_VIDEODRIVER=wayland) in turn in each iteration:
//   milliseconds and client CPU from the start to the first screenshot (grim) that shows the
//   complete picture; the CPU of the client and of the compositor over 20 s of animation,
//   three rounds, with the ratios ours / peer. "stalled" counts runs whose picture no longer
//   changed at the end; SIGTERM ends each run and its exit status is checked.
// The expected scene comes from painting it in this process on the "Null" driver.
#include <benchmark/benchmark.h>
// After the benchmark header: X11 defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/scene.h"
#include "gfx/screen.h"
#include "harness/xvfb_server.h"
#include "window_bench.h"

namespace {

using namespace kx::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const char* const kDrivers[] = {"DirectX", "GDI"};

kx::test::XvfbServer& Server() {
  static kx::test::XvfbServer server("640x480x24");
  return server;
}

// What floor_window.c puts.
std::vector<uint32_t> FloorPicture() {
  std::vector<uint32_t> pixels(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      pixels[y * W + x] = (static_cast<uint32_t>(x * 5 + y) & 0xFF) << 16 | (static_cast<uint32_t>(y * 3 + x) & 0xFF) << 8 |
                          (static_cast<uint32_t>(x ^ y) & 0xFF);
  return pixels;
}

struct Subject {
  const char* path;
  const char* driver;       // "ZODEV", or null for the floor and the peer
  const char* class_prefix;  // of the window to find
  std::vector<uint32_t> picture;
  int allowed_per_row;  // pixels per row that may differ (snowflakes, prompt)
  const char* preload = nullptr;  // LD_PRELOAD
};

Subject Ours(const char* driver) { return {KX_PROGRAM_PATH, driver, "kxgfxclass_", ExpectedScene(), W / 2}; }
Subject Floor() { return {KX_FLOOR_PATH, nullptr, "kxfloor", FloorPicture(), 1}; }
Subject FloorWithHwy() { return {KX_FLOOR_PATH, nullptr, "kxfloor", FloorPicture(), 1, "libhwy.so.1"}; }
Subject Peer() { return {KX_SDL_PEER_PATH, nullptr, "kxsdlpeer", ExpectedScene(), W / 2}; }
Subject CadenceFloor() { return {KX_CADENCE_FLOOR_PATH, nullptr, "kxcadence", {}, 0}; }

pid_t Start(const Subject& subject) {
  std::vector<std::string> env_text = {"DISPLAY=" + Server().display(), "LANG=C.UTF-8"};
  if (subject.driver) env_text.push_back(std::string("ZODEV=") + subject.driver);
  if (subject.preload) env_text.push_back(std::string("LD_PRELOAD=") + subject.preload);
  return Spawn(subject.path, std::move(env_text));
}

Window FindWindow(Display* d, const char* class_prefix) {
  Window root_return, parent, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return 0;
  const size_t n = std::strlen(class_prefix);
  for (unsigned int i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint)) {
      if (hint.res_class && std::strncmp(hint.res_class, class_prefix, n) == 0) found = children[i];
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

// A window read back before it is viewable, or after it is gone, answers with an error:
// that read-back simply finds no frame.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The pixel at (x, y) of a read-back: straight from its bytes where they are 32-bit pixels in
// this machine's order, as a 24-bit server gives them; XGetPixel (a call for every pixel, a
// third of a millisecond for the window) otherwise. The quicker the check, the less of what a
// subject does after its first frame counts as its way there.
uint32_t PixelAt(const XImage* image, int x, int y) {
  const bool native = (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
  if (image->bits_per_pixel == 32 && native) {
    uint32_t v;
    std::memcpy(&v, image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line + x * 4, 4);
    return v & 0xFFFFFF;
  }
  return static_cast<uint32_t>(XGetPixel(const_cast<XImage*>(image), x, y)) & 0xFFFFFF;
}

bool FrameComplete(Display* d, Window w, const Subject& subject) {
  XImage* image = XGetImage(d, w, 0, 0, W, H, AllPlanes, ZPixmap);
  if (!image) return false;
  bool complete = true;
  for (int y = 0; y < H && complete; ++y) {
    int differ = 0;
    for (int x = 0; x < W; ++x) differ += PixelAt(image, x, y) != subject.picture[y * W + x];
    complete = differ < subject.allowed_per_row;
  }
  XDestroyImage(image);
  return complete;
}

// Ends the subject with a key through XTEST; its exit status, or -1. The focus goes back to
// the pointer first: a subject that took it (SDL2 does) leaves it on no window when it ends.
int EndWithKey(Display* d, pid_t pid) {
  if (d) {
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
  }
  const std::string command = "DISPLAY=" + Server().display() + " xdotool key space >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) kill(pid, SIGTERM);
  return WaitForExit(pid);
}

struct Run {
  double ms = 5000, cpu_ms = -1, pss_kib = -1, rss_kib = -1;
  std::set<std::string> objects;
  std::map<std::string, double> threads;  // CPU ms by thread at the first frame
  int exit_status = -1;
};

Run Measure(Display* d, const Subject& subject) {
  Run run;
  const auto start = Clock::now();
  const pid_t pid = Start(subject);
  if (pid < 0) return run;
  Window w = 0;
  bool complete = false;
  while (Clock::now() - start < 5s && !complete) {
    if (!w) w = FindWindow(d, subject.class_prefix);
    if (w) complete = FrameComplete(d, w, subject);
    if (!complete) std::this_thread::sleep_for(1ms);
  }
  if (complete) {
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.cpu_ms = 1000 * CpuSeconds(pid);
    run.threads = ThreadCpuMs(pid);
    run.objects = SharedObjects(pid);
  }
  std::this_thread::sleep_for(1s);
  run.pss_kib = RollupKib(pid, "Pss");
  run.rss_kib = RollupKib(pid, "Rss");
  run.exit_status = EndWithKey(d, pid);
  return run;
}

void PrintObjects(const char* who, const std::set<std::string>& objects) {
  std::printf("%s: %zu shared objects mapped at the first frame\n", who, objects.size());
  for (const std::string& o : objects) std::printf("  %s\n", o.c_str());
}

void FirstFrame(benchmark::State& state) {
  if (!Server().running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const char* driver = kDrivers[state.range(0)];
  const Subject ours = Ours(driver), floor = Floor(), floor_hwy = FloorWithHwy(), peer = Peer();
  Display* d = XOpenDisplay(Server().display().c_str());
  if (!d) {
    state.SkipWithError("no connection to Xvfb");
    return;
  }
  XSetErrorHandler(IgnoreXError);
  enum { kOurs, kFloor, kPeer, kSubjects };
  std::vector<double> ms[kSubjects], cpu[kSubjects], pss[kSubjects], rss[kSubjects];
  std::vector<double> time_ratio, cpu_ratio, pss_ratio, peer_pss_ratio, hwy_ms, hwy_cpu;
  Run last[kSubjects];
  int bad_exits[kSubjects + 1] = {};
  for (auto _ : state) {
    const Run f = Measure(d, floor), fh = Measure(d, floor_hwy), o = Measure(d, ours), p = Measure(d, peer);
    const Run* runs[kSubjects] = {&o, &f, &p};
    for (int k = 0; k < kSubjects; ++k) {
      ms[k].push_back(runs[k]->ms);
      cpu[k].push_back(runs[k]->cpu_ms);
      pss[k].push_back(runs[k]->pss_kib);
      rss[k].push_back(runs[k]->rss_kib);
      if (!runs[k]->objects.empty()) last[k] = *runs[k];
      bad_exits[k] += runs[k]->exit_status != 0;
    }
    bad_exits[kSubjects] += fh.exit_status != 0;
    time_ratio.push_back(o.ms / f.ms);
    cpu_ratio.push_back(o.cpu_ms / f.cpu_ms);
    pss_ratio.push_back(o.pss_kib / f.pss_kib);
    peer_pss_ratio.push_back(o.pss_kib / p.pss_kib);
    hwy_ms.push_back(fh.ms - f.ms);
    hwy_cpu.push_back(fh.cpu_ms - f.cpu_ms);
    state.SetIterationTime(o.ms / 1000.0);
  }
  XCloseDisplay(d);
  std::printf("--- %s\n", driver);
  PrintObjects("weihnachten", last[kOurs].objects);
  PrintObjects("floor", last[kFloor].objects);
  PrintObjects("SDL2 peer", last[kPeer].objects);
  std::printf("weihnachten: CPU ms by thread at the first frame (last run)\n");
  for (const auto& [name, ms_used] : last[kOurs].threads) std::printf("  %-28s %6.2f\n", name.c_str(), ms_used);
  state.counters["ours_ms"] = Median(ms[kOurs]);
  state.counters["floor_ms"] = Median(ms[kFloor]);
  state.counters["peer_ms"] = Median(ms[kPeer]);
  state.counters["ours/floor_ms"] = Median(time_ratio);
  state.counters["ours_cpu_ms"] = Median(cpu[kOurs]);
  state.counters["floor_cpu_ms"] = Median(cpu[kFloor]);
  state.counters["peer_cpu_ms"] = Median(cpu[kPeer]);
  state.counters["ours/floor_cpu"] = Median(cpu_ratio);
  state.counters["hwy_load_ms"] = Median(hwy_ms);
  state.counters["hwy_load_cpu_ms"] = Median(hwy_cpu);
  state.counters["ours_pss_kib"] = Median(pss[kOurs]);
  state.counters["floor_pss_kib"] = Median(pss[kFloor]);
  state.counters["peer_pss_kib"] = Median(pss[kPeer]);
  state.counters["ours/floor_pss"] = Median(pss_ratio);
  state.counters["ours/peer_pss"] = Median(peer_pss_ratio);
  state.counters["ours_rss_kib"] = Median(rss[kOurs]);
  state.counters["floor_rss_kib"] = Median(rss[kFloor]);
  state.counters["peer_rss_kib"] = Median(rss[kPeer]);
  state.counters["ours_objects"] = static_cast<double>(last[kOurs].objects.size());
  state.counters["floor_objects"] = static_cast<double>(last[kFloor].objects.size());
  state.counters["peer_objects"] = static_cast<double>(last[kPeer].objects.size());
  state.counters["bad_exits"] = bad_exits[kOurs];
  state.counters["floor_bad_exits"] = bad_exits[kFloor] + bad_exits[kSubjects];
  state.counters["peer_bad_exits"] = bad_exits[kPeer];
}
BENCHMARK(FirstFrame)->ArgName("DirectX0_GDI1")->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Starts the subject, lets it paint and settle for a second, and takes the CPU of it and of
// the X server over 20 s.
Animation Animate(Display* d, const Subject& subject) {
  Animation a;
  const pid_t pid = Start(subject);
  if (pid < 0) return a;
  const auto start = Clock::now();
  while (d && !FindWindow(d, subject.class_prefix) && Clock::now() - start < 5s) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(1s);  // past the paint and the prompt
  const double cpu0 = CpuSeconds(pid), server0 = CpuSeconds(Server().pid());
  const std::map<std::string, double> wake0 = ThreadWakeups(pid);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(20s);
  const double cpu1 = CpuSeconds(pid), server1 = CpuSeconds(Server().pid());
  const std::map<std::string, double> wake1 = ThreadWakeups(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  a.program_percent = 100.0 * (cpu1 - cpu0) / wall;
  a.server_percent = 100.0 * (server1 - server0) / wall;
  for (const auto& [tid, count] : wake1) {
    const auto before = wake0.find(tid);
    a.thread_wakeups[tid] = (count - (before == wake0.end() ? 0 : before->second)) / wall;
    a.wakeups_per_s += a.thread_wakeups[tid];
  }
  a.exit_status = EndWithKey(d, pid);
  return a;
}

void Animating20s(benchmark::State& state) {
  if (!Server().running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  const Subject ours = Ours(kDrivers[state.range(0)]), peer = Peer(), cadence = CadenceFloor();
  Display* d = XOpenDisplay(Server().display().c_str());
  AnimationRounds rounds;
  std::vector<double> wakeups[2], floor_ratio, floor_server_ratio;
  Animation last[2];
  int floor_bad_exits = 0;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const Animation o = Animate(d, ours), p = Animate(d, peer), f = Animate(d, cadence);
      wakeups[0].push_back(o.wakeups_per_s);
      wakeups[1].push_back(p.wakeups_per_s);
      last[0] = o;
      last[1] = p;
      rounds.Add(o, p);
      floor_ratio.push_back(f.program_percent / p.program_percent);
      floor_server_ratio.push_back(f.server_percent / p.server_percent);
      floor_bad_exits += f.exit_status != 0;
    }
    state.SetIterationTime(120);
  }
  if (d) XCloseDisplay(d);
  std::printf("--- %s: wake-ups per second by thread id (last round)\n", kDrivers[state.range(0)]);
  for (int k = 0; k < 2; ++k)
    for (const auto& [tid, rate] : last[k].thread_wakeups)
      std::printf("  %-11s %-8s %8.1f\n", k ? "SDL2 peer" : "weihnachten", tid.c_str(), rate);
  state.counters["program_wakeups_per_s"] = Median(wakeups[0]);
  state.counters["peer_wakeups_per_s"] = Median(wakeups[1]);
  state.counters["cadence_floor/peer"] = Median(floor_ratio);
  state.counters["cadence_floor_xserver/peer"] = Median(floor_server_ratio);
  state.counters["cadence_floor_bad_exits"] = floor_bad_exits;
  rounds.Report(state, "program", "xserver", true);
}
BENCHMARK(Animating20s)->ArgName("DirectX0_GDI1")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Voluntary context switches so far of this process's thread named name; -1 when none is.
double NamedThreadWakeups(const char* name) {
  const std::string self = std::to_string(getpid());
  for (const auto& [tid, count] : ThreadWakeups(getpid())) {
    std::string comm = ReadFile("/proc/" + self + "/task/" + tid + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return count;
  }
  return -1;
}

// The scene painted in this process on a window driver, then left still: the update thread's
// wake-ups per second over 5 s (the second after the paint not counted).
void StillPicture(benchmark::State& state) {
  if (!Server().running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", Server().display().c_str(), 1);
  setenv("ZODEV", kDrivers[state.range(0)], 1);
  double rate = -1;
  for (auto _ : state) {
    kx::app::RenderScene(0);
    std::this_thread::sleep_for(1s);
    const double w0 = NamedThreadWakeups("kx-update");
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(5s);
    const double w1 = NamedThreadWakeups("kx-update");
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    kx::gfx::CloseMode();
    if (w0 < 0 || w1 < 0) {
      state.SkipWithError("no update thread");
      break;
    }
    rate = (w1 - w0) / wall;
    state.SetIterationTime(wall);
  }
  unsetenv("ZODEV");
  state.counters["update_wakeups_per_s"] = rate;
}
BENCHMARK(StillPicture)->ArgName("DirectX0_GDI1")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
