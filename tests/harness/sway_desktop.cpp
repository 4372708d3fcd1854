// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/sway_desktop.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/test_support.h"

namespace kx::test {

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

SwayDesktop::SwayDesktop(int width, int height, const std::string& background, const std::string& border)
    : dir_(MakeTempDir("sway")) {
  if (dir_.empty()) return;
  // sway runs as nobody: it reads its configuration here and keeps its sockets in run/.
  chmod(dir_.c_str(), 0755);
  const std::string run = dir_ + "/run";
  if (mkdir(run.c_str(), 0700) != 0 || chown(run.c_str(), kNobody, kNobody) != 0) return;
  {
    std::ofstream config(dir_ + "/config");
    config << "xwayland force\n"
           << "output * bg " << background << " solid_color\n"
           << "output HEADLESS-1 resolution " << width << "x" << height << "\n";
    for (const char* which : {"focused", "focused_inactive", "unfocused"})
      config << "client." << which << " " << border << " " << border << " #ffffff " << border << " " << border
             << "\n";
  }
  {
    // The namespace: loopback up, a private /tmp and a fresh /tmp/.X11-unix for Xwayland's
    // :0. Bound back in at their own paths: this folder, and the tree of the running program
    // when it lies under /tmp (a checkout there: the programs the tests start are in it).
    std::string tree;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 5 && std::string(exe, 5) == "/tmp/") {
      const std::string path(exe, static_cast<size_t>(n));
      tree = path.substr(0, path.find('/', 5));
    }
    std::ofstream script(dir_ + "/namespace.sh");
    script << "set -e\n"
           << "mount --make-rprivate /\n"
           << "ip link set lo up\n"
           << "mount -t tmpfs none /mnt\n";
    const std::string kept[] = {tree, dir_};
    for (int i = 0; i < 2; ++i)
      if (!kept[i].empty()) script << "mkdir /mnt/keep" << i << "\nmount --bind " << ShellQuote(kept[i]) << " /mnt/keep" << i << "\n";
    script << "mount -t tmpfs -o mode=1777 none /tmp\n";
    for (int i = 0; i < 2; ++i)
      if (!kept[i].empty())
        script << "mkdir -p " << ShellQuote(kept[i]) << "\nmount --bind /mnt/keep" << i << " " << ShellQuote(kept[i]) << "\n";
    script << "d=" << ShellQuote(dir_) << "\n"
           << "mkdir -m 1777 /tmp/.X11-unix\n"
           << "exec setpriv --reuid=" << kNobody << " --regid=" << kNobody << " --clear-groups env -i "
           << "PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR=\"$d/run\" HOME=\"$d\" "
           << "WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 sway -c \"$d/config\" > \"$d/sway.log\" 2>&1\n";
  }
  holder_ = fork();
  if (holder_ < 0) return;
  if (holder_ == 0) {
    setpgid(0, 0);
    execlp("unshare", "unshare", "-m", "-n", "--fork", "--kill-child=SIGTERM", "sh", (dir_ + "/namespace.sh").c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // sway is up when its IPC socket answers; Xwayland (started at once) when :0 answers; sway's
  // X window manager, which joins Xwayland a moment later, when the root names it. A client
  // that maps its window before that meets a bare server (no frame, no focus from sway). The
  // program runs as nobody, the tools of the test as root: root is let in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(holder_, nullptr, WNOHANG) == holder_) {
      holder_ = -1;
      return;
    }
    const std::string out = CommandOutput("nsenter -t " + std::to_string(holder_) + " -m -n -- setpriv --reuid=" +
                                    std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
                                    " --clear-groups env DISPLAY=:0 xhost +si:localuser:root 2>/dev/null");
    if (out.find("root") != std::string::npos &&
        Shell("swaymsg -t get_version >/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && "
              "echo up") == "up\n") {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

SwayDesktop::~SwayDesktop() {
  if (holder_ > 0) {
    kill(holder_, SIGTERM);  // unshare passes it on to sway, whose end ends Xwayland
    int status;
    for (int waited = 0; waited < 5000 && waitpid(holder_, &status, WNOHANG) == 0; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(holder_, &status, WNOHANG) == 0) {
      kill(-holder_, SIGKILL);
      waitpid(holder_, &status, 0);
    }
  }
}

pid_t SwayDesktop::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) const {
  std::vector<std::string> args = {"nsenter", "-t", std::to_string(holder_), "-m", "-n", "--",
                                   "setpriv", "--reuid=" + std::to_string(kNobody),
                                   "--regid=" + std::to_string(kNobody), "--clear-groups",
                                   "env", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", "DISPLAY=:0", "HOME=" + dir_};
  args.insert(args.end(), env.begin(), env.end());
  args.insert(args.end(), argv.begin(), argv.end());
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> a;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    std::freopen("/dev/null", "r", stdin);
    std::freopen((dir_ + "/spawned.log").c_str(), "a", stdout);
    std::freopen((dir_ + "/spawned.log").c_str(), "a", stderr);
    execvp(a[0], a.data());
    _exit(127);
  }
  return pid;
}

std::string SwayDesktop::Shell(const std::string& text) const {
  const std::string setup = "export DISPLAY=:0 WAYLAND_DISPLAY=wayland-1 XDG_RUNTIME_DIR=" + ShellQuote(dir_ + "/run") +
                            "; export SWAYSOCK=\"$(ls \"$XDG_RUNTIME_DIR\"/sway-ipc.*.sock)\"; ";
  return CommandOutput("nsenter -t " + std::to_string(holder_) + " -m -n -- sh -c " + ShellQuote(setup + text) + " 2>/dev/null");
}

Screenshot SwayDesktop::Grab() const { return ScreenshotFromPpm(Shell("grim -t ppm -")); }

}  // namespace kx::test
