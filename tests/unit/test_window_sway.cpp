// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program as an X11 client of a Wayland compositor: headless sway with Xwayland,
// where full screen has to be the compositor's own (the output covered, no border), whether
// the program or the compositor asks for it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness/sway_desktop.h"

namespace {

using namespace std::chrono_literals;
using kx::test::SwayDesktop;

constexpr int kWidth = 1280, kHeight = 720;
constexpr uint32_t kBackground = 0x123456, kBorder = 0x00FF7F;  // colours the picture never has

bool WaitUntil(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ok();
}

// "fullscreen_mode width height" of the program's view, empty while it has none.
std::string View(const SwayDesktop& sway) {
  const kx::test::SwayView view = kx::test::FindSwayView(sway.Tree(), "weihnachten");
  if (!view.found) return {};
  return std::to_string(view.fullscreen_mode) + " " + std::to_string(view.w) + " " + std::to_string(view.h) + "\n";
}

// Pixels of the output that show the background or a border: 0 when a client covers it all.
long UncoveredPixels(const SwayDesktop& sway) {
  const kx::test::Screenshot shot = sway.Grab();
  if (shot.w != kWidth || shot.h != kHeight) return -1;
  long n = 0;
  for (uint32_t p : shot.pixels) n += p == kBackground || p == kBorder;
  return n;
}

class Program {
 public:
  explicit Program(const SwayDesktop& sway) : pid_(sway.Spawn({KX_PROGRAM_PATH, "--radio", "off"})) {}
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Alt+Enter in the window, and the compositor's own full screen (its key, here its command),
// each in one step: the view is the compositor's full screen and covers the whole output;
// the compositor's un-fullscreen brings the window back.
TEST(CitizenSway, FullScreenIsTheCompositorsFullScreen) {
  SwayDesktop sway(kWidth, kHeight, "#123456", "#00ff7f");
  ASSERT_TRUE(sway.ready()) << "sway with Xwayland did not start; see " << sway.dir();
  Program program(sway);
  ASSERT_GT(program.pid(), 0);
  std::string view;
  ASSERT_TRUE(WaitUntil([&] { return !(view = View(sway)).empty(); }, 20s)) << "no view of the program";
  EXPECT_EQ(view.substr(0, 2), "0 ") << view;

  const std::string full = "1 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
  // Keys reach the window once the compositor has given it the focus. sway gives it to a new
  // view as it maps it, but on a busy machine that X focus has been seen missing now and then;
  // the program never takes the focus under a window manager, so the test then moves sway's
  // focus off the view and back, as a user would click the desktop and then the window (a
  // focus request for the view sway already counts as focused changes nothing, so would not
  // give X the focus again), and prints what each side holds if it still fails.
  const auto focused = [&] { return sway.Shell("xdotool getwindowfocus getwindowname") == "weihnachten\n"; };
  for (int asked = 0; asked < 4 && !WaitUntil(focused, 8s); ++asked)
    sway.Shell("swaymsg 'focus parent'; swaymsg '[instance=weihnachten] focus'");
  ASSERT_TRUE(focused()) << "the window never had the keyboard; X focus, active window and sway's tree:\n"
                         << sway.Shell("xdotool getwindowfocus -f; xprop -root _NET_ACTIVE_WINDOW; "
                                       "swaymsg -t get_tree | grep -E '\"(name|focused|window)\"'");
  sway.Shell("xdotool key alt+Return");
  EXPECT_TRUE(WaitUntil([&] { return (view = View(sway)) == full; }, 30s)) << "after Alt+Enter: " << view;
  long uncovered = -1;
  EXPECT_TRUE(WaitUntil([&] { return (uncovered = UncoveredPixels(sway)) == 0; }, 30s))
      << uncovered << " pixels of background or border after Alt+Enter; view " << View(sway);

  sway.Shell("swaymsg '[instance=weihnachten] fullscreen disable'");
  EXPECT_TRUE(WaitUntil([&] { return (view = View(sway)).rfind("0 ", 0) == 0; }, 30s)) << view;
  EXPECT_TRUE(WaitUntil([&] { return UncoveredPixels(sway) > 0; }, 30s)) << "the window is back";

  // One request of the compositor is enough.
  sway.Shell("swaymsg '[instance=weihnachten] fullscreen enable'");
  EXPECT_TRUE(WaitUntil([&] { return (view = View(sway)) == full; }, 30s)) << "after sway's full screen: " << view;
  EXPECT_TRUE(WaitUntil([&] { return (uncovered = UncoveredPixels(sway)) == 0; }, 30s))
      << uncovered << " pixels of background or border after sway's full screen; view " << View(sway);
}

}  // namespace
