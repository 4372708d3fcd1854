// SPDX-License-Identifier: GPL-2.0-or-later
// The program in the desktop's media controls, on a private session bus with playerctl and
// busctl as the desktop: the player and its names, the carol's name as the title, next, pause
// and play heard in the captured sound, volume, and Quit ending the program with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/music_box.h"
#include "support/program_run.h"
#include "support/test_support.h"

namespace kx::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto give_up = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A command's standard output, without the last newline.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A private session bus: a dbus-daemon of the test's own, its address in this process's
// environment, so that playerctl, busctl and the programs started from here use it.
class PrivateBus {
 public:
  PrivateBus() : dir_(test::MakeTempDir("bus")), address_("unix:path=" + dir_ + "/bus") {
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ready_ = pid_ > 0 && WaitUntil([&] { return access((dir_ + "/bus").c_str(), F_OK) == 0; }, 10s);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  std::string Env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  std::string dir_, address_;
  pid_t pid_ = -1;
  bool ready_ = false;
  test::EnvGuard env_{"DBUS_SESSION_BUS_ADDRESS", address_.c_str()};
};

off_t FileSize(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(MediaPlayerBus, TheMusicBoxInTheDesktopsMediaControls) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ready());
  const std::string dir = test::MakeTempDir("mpris");
  const std::string capture = dir + "/capture.raw";
  test::ChildRun run;
  std::thread program([&] {
    run = test::RunChild(KX_PROGRAM_PATH, {"--radio", "musicbox:"}, dir, capture, {bus.Env()}, 20000);
  });
  const std::string pc = "playerctl -p weihnachten ";
  const std::vector<MusicBoxCarol>& carols = MusicBoxCarols();
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "metadata xesam:title") == carols[0].title; }, 15s))
      << Shell(pc + "metadata");
  EXPECT_EQ(Shell(pc + "metadata xesam:artist"), "Spieluhr");
  EXPECT_EQ(Shell(pc + "status"), "Playing");
  EXPECT_EQ(Shell("busctl --user get-property org.mpris.MediaPlayer2.weihnachten /org/mpris/MediaPlayer2 "
                "org.mpris.MediaPlayer2 Identity"),
            "s \"Weihnachten\"");

  Shell(pc + "next");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "metadata xesam:title") == carols[1].title; }, 5s)) << "the next carol";

  // Paused, the sound device is let go of and nothing more is written; play writes again.
  Shell(pc + "pause");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Paused"; }, 5s));
  std::this_thread::sleep_for(300ms);
  const off_t paused = FileSize(capture);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(FileSize(capture), paused) << "silent while paused";
  Shell(pc + "play");
  EXPECT_TRUE(WaitUntil([&] { return Shell(pc + "status") == "Playing"; }, 5s));
  EXPECT_TRUE(WaitUntil([&] { return FileSize(capture) > 48000; }, 5s)) << "sound again";

  Shell(pc + "volume 0.25");
  EXPECT_EQ(Shell(pc + "volume"), "0.250000");

  // A second copy takes a name of its own.
  const std::string dir2 = test::MakeTempDir("mpris2");
  test::ChildRun second;
  std::thread program2([&] {
    second = test::RunChild(KX_PROGRAM_PATH, {"--radio", "musicbox:"}, dir2, dir2 + "/capture.raw", {bus.Env()}, 3000);
  });
  EXPECT_TRUE(WaitUntil([&] {
    return Shell("busctl --user list --no-pager | grep -c '^org.mpris.MediaPlayer2.weihnachten'") == "2";
  }, 10s)) << Shell("busctl --user list --no-pager");
  EXPECT_NE(Shell("busctl --user list --no-pager").find("org.mpris.MediaPlayer2.weihnachten.instance"), std::string::npos);
  program2.join();

  Shell("busctl --user call org.mpris.MediaPlayer2.weihnachten /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2 Quit");
  program.join();
  EXPECT_FALSE(run.ran_on) << "ended before it was told to by a signal";
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

}  // namespace
}  // namespace kx::platform
