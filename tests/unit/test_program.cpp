// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program on the "Null" driver with its radio at a stream served on 127.0.0.1: the
// seeded slots, the prompt and its overprint, the two media commands, the snowflake loop
// ended by a key, and the process ending with exit code 0 on a key and on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app/main_routine.h"
#include "app/pictures.h"
#include "app/scene.h"
#include "app/snowflakes.h"
#include "gfx/font_store.h"
#include "gfx/key_buffer.h"
#include "gfx/screen.h"
#include "platform/media_control.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "harness/stream_servers.h"
#include "support/test_support.h"
#include "harness/tmux_pane.h"

namespace kx::app {
namespace {

using test::StreamServer;

// A short MMS stream of a tone, made once.
const std::string& ToneAsf() {
  static const std::string path = [] {
    std::string p = test::MakeTempDir("program") + "/tone.asf";
    return test::MakeToneFile(p, test::ToneFormat::kAsfWma64k, 440, 2) ? p : std::string();
  }();
  return path;
}

std::string HostOf(const StreamServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

bool AskedForChristmas(const StreamServer& server) {
  for (const std::string& r : server.Requests())
    if (r.find("/christmas") != std::string::npos) return true;
  return false;
}

// Waits for the child for at most `bound`; kills it when it is still running then.
int WaitFor(pid_t pid, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end within " << bound.count() << " s";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

// Pixels of the prompt's three text areas: each (non-white count, red count).
struct AreaCount {
  int not_white = 0, red = 0;
};
AreaCount CountPromptPixels() {
  const gfx::ScreenContext& s = *gfx::screen_context;
  const int fw = s.font->width, fh = s.font->height;
  struct Area {
    int row, column, length;
  };
  AreaCount n;
  for (const Area& a : {Area{12, 3, 5}, Area{13, 3, 12}, Area{15, 2, 15}}) {
    for (int y = (a.row - 1) * fh; y < a.row * fh; ++y) {
      for (int x = (a.column - 1) * fw; x < (a.column - 1 + a.length) * fw; ++x) {
        uint32_t v;
        std::memcpy(&v, s.framebuffer + y * s.pitch + x * 4, 4);
        if ((v & 0xFFFFFF) != 0xFFFFFF) ++n.not_white;
        if ((v & 0xFFFFFF) == 0xFF0000) ++n.red;
      }
    }
  }
  return n;
}

int sleeps = 0;
int key_after_sleeps = 0;
// The sleep of every snowflake step, counted; puts a key during the chosen step.
void CountingSleep(int32_t ms) {
  if (++sleeps == key_after_sleeps) {
    gfx::ScreenLock();
    gfx::KeyBufferPut('x');
    gfx::ScreenUnlock();
  }
  gfx::GfxSleep(ms);
}

TEST(Program, SlotsPromptRadioAndLoopUntilAKey) {
  ASSERT_FALSE(ToneAsf().empty()) << "the ffmpeg program could not make the test media";
  // An endless stream, as a radio is: the captured output takes samples faster than real
  // time, so a short file would already have played out when its state is asked.
  StreamServer server({.kind = StreamServer::Kind::kMms, .media = test::ReadFileBytes(ToneAsf()), .live = true});
  ASSERT_EQ(server.error(), "");
  test::EnvGuard env("ZODEV", "null");
  gfx::key_buffer = {};
  StartRuntime(0, nullptr);
  SetSceneMode();
  ASSERT_NE(gfx::screen_context, nullptr);
  FillPictures();
  paint_index = 0;
  PaintBackground();
  SeedFlakes();
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(flake_y[i], i * 43 + 1) << i;
    EXPECT_GE(flake_x[i], 1) << i;
    EXPECT_LE(flake_x[i], 300) << i;
  }
  int32_t start_x[11];
  std::memcpy(start_x, flake_x, sizeof start_x);

  // The prompt alone is red on white; after the radio step it is overprinted white on white.
  EXPECT_GT(CountPromptPixels().not_white, 0) << "the picture lies under the prompt";
  rt::SetColor(0xFF0000, 0xFFFFFF, 0);
  PrintPrompt();
  EXPECT_GT(CountPromptPixels().red, 100);
  Station station;
  station.url = "mms://" + HostOf(server) + "/christmas";
  PromptAndStartRadio(station);
  EXPECT_EQ(CountPromptPixels().not_white, 0);
  EXPECT_TRUE(AskedForChristmas(server));
  char mode[32] = {};
  EXPECT_EQ(platform::MediaSendString("status AS1 mode", mode, sizeof mode), platform::MEDIA_OK);
  EXPECT_STREQ(mode, "playing");

  // A key put during the 10th step of the 4th pass ends the loop after that pass.
  sleeps = 0;
  key_after_sleeps = 40;
  rt::Runtime().hooks.sleep = CountingSleep;
  RunSnowLoop();
  EXPECT_EQ(sleeps, 40);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(flake_y[i], i * 43 + 1 + 4) << i;
    EXPECT_LE(std::abs(flake_x[i] - start_x[i]), 4) << i;
  }
  EXPECT_EQ(gfx::GfxKeyHit(), 0);
  platform::MediaSendString("close AS1");
  // The radio step set these for the program; later tests in this process start without them.
  platform::MediaSetMusicBoxFallback(false);
  platform::MediaSetWaitPoll(nullptr);
  gfx::CloseMode();
}

TEST(Program, KeyAfterSomePassesEndsWithExitCodeZero) {
  ASSERT_FALSE(ToneAsf().empty()) << "the ffmpeg program could not make the test media";
  StreamServer server({.kind = StreamServer::Kind::kMms, .media = test::ReadFileBytes(ToneAsf())});
  ASSERT_EQ(server.error(), "");
  const std::string host = HostOf(server);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    setenv("ZODEV", "null", 1);
    execl(KX_PROGRAM_PROBE, KX_PROGRAM_PROBE, host.c_str(), "3", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  const int status = WaitFor(pid, std::chrono::seconds(30));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, "passes=3 47 90 133 176 219 262 305 348 391 434\n");
  EXPECT_TRUE(AskedForChristmas(server));
}

// SIGTERM is the system's close request: the real program leaves its loop through QUIT_KEY,
// with a graphics mode and (no display, no driver) on the console side alike.
TEST(Program, TerminationSignalEndsTheProgramWithExitCodeZero) {
  for (const char* zodev : {static_cast<const char*>("null"), static_cast<const char*>(nullptr)}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (zodev) setenv("ZODEV", zodev, 1);
      else unsetenv("ZODEV");
      unsetenv("DISPLAY");
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      execl(KX_PROGRAM_PATH, KX_PROGRAM_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the program ended without a key";
    kill(pid, SIGTERM);
    status = WaitFor(pid, std::chrono::seconds(15));
    ASSERT_TRUE(WIFEXITED(status)) << (zodev ? zodev : "(unset)");
    EXPECT_EQ(WEXITSTATUS(status), 0) << (zodev ? zodev : "(unset)");
  }
}

// Without a display or driver the program runs on its terminal: the terminal is in key mode
// while the loop reads keys; a typed key or SIGTERM ends it, and the terminal is restored.
TEST(Program, OnATerminalWithoutAModeAKeyOrSigtermEndsItAndRestoresTheTerminal) {
  for (bool by_signal : {false, true}) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios initial{};
    tcgetattr(slave, &initial);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      close(master);
      close(slave);
      unsetenv("ZODEV");
      unsetenv("DISPLAY");
      execl(KX_PROGRAM_PATH, KX_PROGRAM_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char sink[4096];
    termios now{};
    bool key_mode = false;
    for (int waited = 0; waited < 10000 && !key_mode; waited += 20) {
      while (read(master, sink, sizeof sink) > 0) {}
      tcgetattr(slave, &now);
      key_mode = (now.c_lflag & (ICANON | ECHO)) == 0;
      if (!key_mode) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(key_mode) << "the loop reads keys from the terminal";
    if (by_signal) kill(pid, SIGTERM);
    else ASSERT_EQ(write(master, "q", 1), 1);
    int status = -1;
    for (int waited = 0; waited < 15000; waited += 20) {
      while (read(master, sink, sizeof sink) > 0) {}
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      status = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end; by signal: " << by_signal;
    }
    ASSERT_TRUE(WIFEXITED(status)) << by_signal;
    EXPECT_EQ(WEXITSTATUS(status), 0) << by_signal;
    tcgetattr(slave, &now);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | IEXTEN), initial.c_lflag & (ICANON | ECHO | IEXTEN)) << by_signal;
    close(master);
    close(slave);
  }
}

// On the "Null" driver the window is nowhere, but the terminal is: a key typed there ends the
// program as any key does, and the terminal is as it was.
TEST(Program, OnTheNullDriverAKeyTypedOnTheTerminalEndsIt) {
  test::TmuxPane pane(80, 25, std::string(KX_PROGRAM_PATH) + " --radio off", "unset DISPLAY; export ZODEV=null");
  ASSERT_TRUE(pane.Start());
  // Typed once the program runs (a key typed earlier waits in the terminal all the same).
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  pane.SendKeys("q");
  // The pane notes the status, then the terminal's mode after the program.
  ASSERT_TRUE(pane.WaitForFile("stty.after", std::chrono::seconds(15))) << "a typed key did not end the program";
  EXPECT_EQ(pane.ReadFile("status"), "0\n");
  EXPECT_EQ(pane.ReadFile("stty.after"), pane.ReadFile("stty.before"));
}

}  // namespace
}  // namespace kx::app
