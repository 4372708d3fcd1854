// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/weston_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace kx::test {

namespace {

using namespace std::chrono_literals;
// A bare name, not a path: clients resolve it inside the XDG_RUNTIME_DIR given by ClientEnv.
constexpr const char* kSocket = "wayland-weston";

}  // namespace

WestonServer::WestonServer(WestonRenderer renderer, int width, int height) {
  dir_ = MakeTempDir("weston");
  runtime_dir_ = dir_ + "/run";
  const std::string home = dir_ + "/home";
  // Mode 0700 keeps the runtime folder to this user alone.
  mkdir(runtime_dir_.c_str(), 0700);
  mkdir(home.c_str(), 0755);
  socket_ = kSocket;
  // --debug offers the screenshooter; the home and config folders keep a user's weston.ini out.
  const std::vector<std::string> args = {"weston",
                                         "--backend=headless-backend.so",
                                         renderer == WestonRenderer::Gl ? "--use-gl" : "--use-pixman",
                                         "--socket=" + socket_,
                                         "--idle-time=0",
                                         "--debug",
                                         "--width=" + std::to_string(width),
                                         "--height=" + std::to_string(height)};
  // These four variables are weston's whole environment, so the caller's own display and config
  // variables cannot reach it.
  const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + home,
                                        "XDG_CONFIG_HOME=" + home, "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string log = dir_ + "/weston.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is opened on weston.log in append mode, and descriptor 2 is copied from it, so
  // both streams land in the log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawnp(&pid_, "weston", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // On spawn failure pid_ is -1 and ready_ stays false.
  if (pid_ <= 0) return;
  // Ready once the socket is there and the shell has drawn its desktop: the panel above a
  // background of another colour, the same in two screenshots.
  const std::string socket_path = runtime_dir_ + "/" + socket_;
  Screenshot last;
  // Polls every 100 ms for up to 20 s. If weston exits, it has just been reaped, so pid_ is set to
  // -1 and the destructor does nothing. If the time runs out, ready_ stays false while the
  // destructor still ends the live process.
  for (const auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < 20s;) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::error_code ec;
    if (std::filesystem::is_socket(socket_path, ec)) {
      Screenshot shot = Grab();
      // The size test comes first, so an empty Grab never reaches at(). At 1024 x 768, pixel (0,0)
      // is compared with (512,384), and the whole image must equal the previous shot, meaning
      // drawing has settled.
      if (shot.w == width && shot.h == height && shot.at(0, 0) != shot.at(width / 2, height / 2) &&
          shot.pixels == last.pixels) {
        ready_ = true;
        return;
      }
      last = std::move(shot);
    }
    std::this_thread::sleep_for(100ms);
  }
}

// Sends SIGTERM and checks 300 times at 10 ms, about 3 s in all, before SIGKILL and a blocking
// reap.
WestonServer::~WestonServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::vector<std::string> WestonServer::ClientEnv() const {
  return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + socket_, "HOME=" + dir_ + "/home"};
}

Screenshot WestonServer::Grab() const {
  // The screenshooter writes a PNG into its working folder; FFmpeg turns it into a PPM.
  const std::string shots = dir_ + "/shots";
  std::error_code ec;
  // Clearing the folder first means the loop below can only find the PNG from this call.
  std::filesystem::remove_all(shots, ec);
  mkdir(shots.c_str(), 0755);
  // env -i gives the screenshooter only PATH and this compositor's variables.
  std::string env = "env -i PATH=/usr/bin:/bin";
  for (const std::string& e : ClientEnv()) env += " " + ShellQuote(e);
  CommandOutput("cd " + ShellQuote(shots) + " && " + env + " weston-screenshooter >/dev/null 2>&1");
  // The first PNG found is converted to a binary rgb24 PPM on standard output. If the folder
  // cannot be listed, ec is set, the loop is empty and the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator(shots, ec))
    if (entry.path().extension() == ".png")
      return ScreenshotFromPpm(CommandOutput("ffmpeg -v error -i " + ShellQuote(entry.path().string()) +
                                             " -f image2pipe -vcodec ppm -pix_fmt rgb24 - 2>/dev/null"));
  return {};
}

}  // namespace kx::test
