// SPDX-License-Identifier: GPL-2.0-or-later
#include "window_bench.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/scene.h"
#include "gfx/screen.h"

namespace kx::bench {
namespace {

// Calls visit(folder, id) for each thread of the process: its /proc folder (ending in '/') and
// its thread id.
template <class Visit>
void ForEachThread(pid_t pid, Visit visit) {
  // The folder ends in '/', so a thread's id and then a file name can be appended directly.
  const std::string base = "/proc/" + std::to_string(pid) + "/task/";
  if (DIR* tasks = opendir(base.c_str())) {
    while (dirent* e = readdir(tasks)) {
      // Skips "." and "..", so each visit gets one thread: its folder with a trailing slash and
      // its id as text.
      if (e->d_name[0] != '.') visit(base + e->d_name + "/", std::string(e->d_name));
    }
    closedir(tasks);
  }
}

}  // namespace

std::vector<uint32_t> ExpectedScene() {
  std::vector<uint32_t> pixels(W * H);
  // The scene is painted on the "Null" driver in this process. ZODEV is removed again after the
  // mode closes, so the variable stays set only for this render.
  setenv("ZODEV", "null", 1);
  kx::app::RenderScene(0);
  const kx::gfx::ScreenContext* s = kx::gfx::screen_context;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t v;
      // Pitch is in bytes and pixels are 4 bytes, so (x, y) starts at y * pitch + x * 4. The mask
      // drops the top byte, e.g. 0xFF102030 becomes 0x102030.
      std::memcpy(&v, s->framebuffer + y * s->pitch + x * 4, 4);
      pixels[y * W + x] = v & 0xFFFFFF;
    }
  kx::gfx::CloseMode();
  unsetenv("ZODEV");
  return pixels;
}

pid_t Spawn(const char* path, std::vector<std::string> env_text) {
  std::vector<char*> env;
  // env holds pointers into env_text's strings, which is why env_text is owned here and outlives
  // the posix_spawn call.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  // The only argument is the path itself as argv[0].
  char* argv[] = {const_cast<char*>(path), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, env.data()) != 0) return -1;
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  // 300 polls 10 ms apart give about 3 s. With WNOHANG, waitpid returns 0 while the child runs. A
  // child ended by a signal yields -1.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After the time runs out, the blocking waitpid reaps the killed child.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  // A missing or unreadable file gives an empty string, which callers take as absent.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double CpuSeconds(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  double ns = 0;
  bool any = false;
  if (DIR* tasks = opendir((base + "/task").c_str())) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      const std::string text = ReadFile(base + "/task/" + e->d_name + "/schedstat");
      if (text.empty()) continue;
      // atof reads only schedstat's leading field, the thread's run time in nanoseconds. Threads
      // with empty files are skipped.
      ns += std::atof(text.c_str());
      any = true;
    }
    closedir(tasks);
  }
  if (any) return ns / 1e9;
  const std::string text = ReadFile(base + "/stat");
  // The name field in parentheses may hold spaces or ')', so the last ')' is searched for. close +
  // 2 skips ") " and leaves field 3 first, so utime is field 14 and stime field 15, both in clock
  // ticks. For example, 250 ticks at 100 per second give 2.5 s.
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

std::map<std::string, double> ThreadCpuMs(pid_t pid) {
  std::map<std::string, double> threads;
  ForEachThread(pid, [&](const std::string& folder, const std::string& id) {
    std::string name = ReadFile(folder + "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // The key joins name and id because threads may share a name. Nanoseconds divided by 1e6 give
    // milliseconds.
    threads[name + " (" + id + ")"] = std::atof(ReadFile(folder + "schedstat").c_str()) / 1e6;
  });
  return threads;
}

std::map<std::string, double> ThreadWakeups(pid_t pid) {
  std::map<std::string, double> threads;
  ForEachThread(pid, [&](const std::string& folder, const std::string& id) {
    std::istringstream lines(ReadFile(folder + "status"));
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) threads[id] = std::atof(line.c_str() + 24);
  });
  return threads;
}

double RollupKib(pid_t pid, const char* name) {
  std::istringstream lines(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  const size_t n = std::strlen(name);
  while (std::getline(lines, line))
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::atof(line.c_str() + n + 1);
  return -1;
}

std::set<std::string> SharedObjects(pid_t pid) {
  std::istringstream lines(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
  std::set<std::string> objects;
  std::string line;
  while (std::getline(lines, line)) {
    const size_t slash = line.find('/');
    // A path starts at the line's first '/'. Anonymous mappings have none. Any ".so" matches, such
    // as "libc.so.6", and the set keeps each object once across its several mappings.
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) objects.insert(path);
  }
  return objects;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  // For an even count this takes the upper middle value: {1, 2, 3, 4} gives 3. Empty input gives
  // 0, as in Min and Max.
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

void AnimationRounds::Add(const Animation& ours, const Animation& peer) {
  client[0].push_back(ours.program_percent);
  client[1].push_back(peer.program_percent);
  server[0].push_back(ours.server_percent);
  server[1].push_back(peer.server_percent);
  // Ratios divide by the peer, so a peer at 0 percent makes them infinite or NaN.
  client_ratio.push_back(ours.program_percent / peer.program_percent);
  server_ratio.push_back(ours.server_percent / peer.server_percent);
  // Every nonzero status counts, including -1 from a wait that timed out.
  bad_exits += (ours.exit_status != 0) + (peer.exit_status != 0);
}

void AnimationRounds::Report(benchmark::State& state, const std::string& client_name,
                             const std::string& server_name, bool server_spread) const {
  // Index 0 is ours and 1 the peer. With client_name "program" the counters read
  // "program_cpu_percent" and "program/peer".
  state.counters[client_name + "_cpu_percent"] = Median(client[0]);
  state.counters["peer_cpu_percent"] = Median(client[1]);
  state.counters[client_name + "/peer"] = Median(client_ratio);
  state.counters[client_name + "/peer_min"] = Min(client_ratio);
  state.counters[client_name + "/peer_max"] = Max(client_ratio);
  state.counters[server_name + "_cpu_percent"] = Median(server[0]);
  state.counters["peer_" + server_name + "_cpu_percent"] = Median(server[1]);
  state.counters[server_name + "/peer"] = Median(server_ratio);
  if (server_spread) {
    state.counters[server_name + "/peer_min"] = Min(server_ratio);
    state.counters[server_name + "/peer_max"] = Max(server_ratio);
  }
  state.counters["bad_exits"] = bad_exits;
}

}  // namespace kx::bench
