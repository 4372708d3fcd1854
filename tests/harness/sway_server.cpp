// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/sway_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

namespace kx::test {

namespace {

using namespace std::chrono_literals;
// The uid and gid sway is started as through setpriv; the run and home folders are handed to it so
// that sway can make its sockets and files there.
constexpr uid_t kNobody = 65534;

// Starts `args` with `env` as its whole environment, standard output appended to `log` and
// standard error joined to it; returns -1 when posix_spawnp fails. The char pointers borrow the
// strings, which outlive the call.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The open on descriptor 1 must come before the dup2, or descriptor 2 would copy the caller's
  // standard output instead of the log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// SIGTERM first, then up to 300 polls 10 ms apart (about 3 s) before SIGKILL and a blocking wait.
// Setting *pid to -1 makes a second call do nothing.
void Reap(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

}  // namespace

// Each failure returns early, leaving pid_ at -1 or a socket name empty, so callers can tell a
// server that never came up.
SwayServer::SwayServer(int width, int height) {
  std::error_code ec;
  // mkdtemp rewrites the XXXXXX in the string itself, so `pattern` becomes the made folder's path.
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "kx-sway-XXXXXX").string();
  if (ec || !mkdtemp(pattern.data())) return;
  dir_ = pattern;
  // 0755 lets the nobody user pass through the folder to read the config and reach run/ and home/.
  chmod(dir_.c_str(), 0755);
  runtime_dir_ = dir_ + "/run";
  const std::string home = dir_ + "/home";
  mkdir(runtime_dir_.c_str(), 0700);
  mkdir(home.c_str(), 0755);
  if (chown(runtime_dir_.c_str(), kNobody, kNobody) != 0 || chown(home.c_str(), kNobody, kNobody) != 0) return;
  const std::string config = dir_ + "/config";
  {
    std::ofstream out(config);
    out << "output HEADLESS-1 resolution " << width << "x" << height << " position 0 0 bg #404040 solid_color\n"
        << "xwayland disable\n"
        << "default_border normal 2\n";
  }
  chmod(config.c_str(), 0644);
  pid_ = Spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sway", "-c", config},
               {"XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + home, "WLR_BACKENDS=headless",
                "WLR_LIBINPUT_NO_DEVICES=1", "PATH=/usr/bin:/bin"},
               dir_ + "/sway.log");
  if (pid_ <= 0) return;
  // The sockets appear once sway is up: the display's (wayland-N) and the IPC's.
  for (int waited = 0; waited < 15000 && (socket_.empty() || ipc_socket_.empty()); waited += 10) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, ec)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_socket(ec)) continue;
      // socket_ keeps the bare name, because WAYLAND_DISPLAY is looked up inside XDG_RUNTIME_DIR.
      // ipc_socket_ keeps the full path that SWAYSOCK needs.
      if (name.rfind("wayland-", 0) == 0) socket_ = name;
      if (name.rfind("sway-ipc.", 0) == 0) ipc_socket_ = entry.path().string();
    }
    // If sway has already exited, its sockets will never appear, so waiting stops at once.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (socket_.empty() || ipc_socket_.empty()) return;
  // Until some keyboard has bound, the seat has no keymap and typed keys are lost.
  std::vector<std::string> env = ClientEnv();
  env.push_back("PATH=/usr/bin:/bin");
  // A wtype with an empty text and a long -s value keeps its virtual keyboard bound while the
  // server lives. The destructor reaps it.
  keyboard_pid_ = Spawn({"wtype", "-s", "600000", ""}, env, dir_ + "/wtype.log");
  // Wait until sway answers on its IPC socket, which follows the keyboard's arrival.
  for (int i = 0; i < 500 && Message("-t get_version").empty(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
}

SwayServer::~SwayServer() {
  // The keyboard client goes before sway, while its display still exists.
  Reap(&keyboard_pid_);
  Reap(&pid_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::vector<std::string> SwayServer::ClientEnv() const {
  return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + socket_, "HOME=" + dir_ + "/home"};
}

// env -i starts from an empty environment, so only PATH, ClientEnv and SWAYSOCK reach the command.
// Standard error is dropped, and a failed popen or a non-zero exit yields an empty string even if
// output was read.
std::string SwayServer::Shell(const std::string& command) const {
  std::string line = "env -i PATH=/usr/bin:/bin";
  for (const std::string& e : ClientEnv()) line += " '" + e + "'";
  line += " SWAYSOCK='" + ipc_socket_ + "' " + command + " 2>/dev/null";
  std::FILE* p = popen(line.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (pclose(p) != 0) return {};
  return out;
}

std::string SwayServer::Message(const std::string& args) const { return Shell("swaymsg " + args); }

// "ok" is printed only when wtype exits 0, so the output is non-empty exactly then.
bool SwayServer::Type(const std::string& args) const { return !Shell("wtype " + args + " && echo ok").empty(); }

Screenshot SwayServer::Grab() const { return ScreenshotFromPpm(Shell("grim -t ppm -")); }

Screenshot ScreenshotFromPpm(const std::string& ppm) {
  Screenshot shot;
  // P6, width, height, 255, then RGB bytes.
  int w = 0, h = 0, max = 0, used = 0;
  // %n stores the characters read so far. For "P6 2 1 255\n" used is 10, the pixels start at 11,
  // and the string needs at least 11 + 2*1*3 = 17 bytes. A bad header or a short body returns
  // `shot` as it was made.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255 || w <= 0 || h <= 0)
    return shot;
  const size_t start = static_cast<size_t>(used) + 1;
  if (ppm.size() < start + static_cast<size_t>(w) * h * 3) return shot;
  shot.w = w;
  shot.h = h;
  shot.pixels.resize(static_cast<size_t>(w) * h);
  const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + start);
  // Each pixel packs as 0xRRGGBB: the bytes 12 34 56 (hex) give 0x123456.
  for (size_t i = 0; i < shot.pixels.size(); ++i, p += 3) shot.pixels[i] = (p[0] << 16) | (p[1] << 8) | p[2];
  return shot;
}

// Unlike Reap, this kills at once with no SIGTERM first. The keyboard client and the folder are
// left to the destructor.
void SwayServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

namespace {

SwayView FindView(const std::string& tree_json, const char* key, const std::string& value) {
  SwayView view;
  // Parsing without exceptions marks bad JSON as discarded, and an empty view with found false
  // comes back.
  const nlohmann::json tree = nlohmann::json::parse(tree_json, nullptr, false);
  if (tree.is_discarded()) return view;
  // Depth first through nodes and floating_nodes. Once found is set, every further call returns at
  // once, so the first match in tree order wins.
  auto walk = [&](auto&& self, const nlohmann::json& node) -> void {
    if (view.found || !node.is_object()) return;
    // An X11 client of Xwayland is found by the instance of its class hint as by an app id.
    const nlohmann::json x11 = node.value("window_properties", nlohmann::json::object());
    const bool x11_match = std::string_view(key) == "app_id" && x11.value("instance", nlohmann::json()).is_string() &&
                           x11["instance"] == value;
    if ((node.value(key, nlohmann::json()).is_string() && node[key] == value) || x11_match) {
      view.found = true;
      const nlohmann::json& r = node["rect"];
      const nlohmann::json& w = node["window_rect"];
      // window_rect is relative to rect, so the two are added to get screen coordinates.
      view.x = r.value("x", 0) + w.value("x", 0);
      view.y = r.value("y", 0) + w.value("y", 0);
      view.w = w.value("width", 0);
      view.h = w.value("height", 0);
      // A tiled view smaller than its place is shown centred in it (full screen fills it).
      if (node.contains("geometry") && node.value("fullscreen_mode", 0) == 0) {
        const int gw = node["geometry"].value("width", 0), gh = node["geometry"].value("height", 0);
        // For a window_rect of 800x600 and a geometry of 640x480, x grows by 80 and y by 60, and
        // the size becomes 640x480.
        if (gw > 0 && gh > 0 && gw < view.w && gh < view.h) {
          view.x += (view.w - gw) / 2;
          view.y += (view.h - gh) / 2;
          view.w = gw;
          view.h = gh;
        }
      }
      view.name = node.value("name", "");
      view.fullscreen_mode = node.value("fullscreen_mode", 0);
      view.inhibit_idle = node.value("inhibit_idle", false);
      return;
    }
    for (const char* key : {"nodes", "floating_nodes"})
      if (node.contains(key))
        for (const nlohmann::json& child : node[key]) self(self, child);
  };
  walk(walk, tree);
  return view;
}

}  // namespace

SwayView FindSwayView(const std::string& tree_json, const std::string& app_id) {
  return FindView(tree_json, "app_id", app_id);
}

SwayView FindSwayViewByName(const std::string& tree_json, const std::string& name) {
  return FindView(tree_json, "name", name);
}

}  // namespace kx::test
