// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program in its window on the "GDI" driver under a private Xvfb: the window, its
// title and size, the scene on the server, the snow between two read-backs, and the ends by
// a key through XTEST and by the close button. Skipped while the program has no snowflake
// loop yet (it then ends by itself right after the paint).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gfx/screen.h"
#include "harness/painted_scene.h"
#include "support/test_support.h"
#include "harness/xvfb_server.h"

namespace kx::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int W = 302, H = 460;

class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    viewer_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(viewer_, nullptr);
    std::vector<std::string> env_text = {"DISPLAY=" + server_.display(), "ZODEV=GDI",
                                         std::string("WEIHNACHTEN_DIRECTORY=") + test::kNoDirectory};
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(KX_PROGRAM_PATH), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, KX_PROGRAM_PATH, nullptr, nullptr, argv, env.data()), 0);
    const auto start = Clock::now();
    while (!window_ && Clock::now() - start < 5s) {
      window_ = FindWindow();
      if (!window_) std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(window_, 0u) << "no window of the program";
    // A program without its snowflake loop ends right after the paint.
    std::this_thread::sleep_for(1s);
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      GTEST_SKIP() << "the program ends by itself: no snowflake loop yet";
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (viewer_) XCloseDisplay(viewer_);
  }

  Window FindWindow() {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(viewer_, DefaultRootWindow(viewer_), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      if (XGetClassHint(viewer_, children[i], &hint)) {
        if (hint.res_class && std::strncmp(hint.res_class, "kxgfxclass_", 11) == 0) found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    if (children) XFree(children);
    return found;
  }

  std::vector<uint32_t> ReadBack() {
    std::vector<uint32_t> pixels;
    if (XImage* image = XGetImage(viewer_, window_, 0, 0, W, H, AllPlanes, ZPixmap)) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
      XDestroyImage(image);
    }
    return pixels;
  }

  // The exit status once the program ended (within two seconds), else -1.
  int WaitForExit() {
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  test::XvfbServer server_{"640x480x24"};
  Display* viewer_ = nullptr;
  pid_t pid_ = -1;
  Window window_ = 0;
};

TEST_F(ProgramWindow, ShowsTheSceneWithSnowFalling) {
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(viewer_, window_, &attributes));
  EXPECT_EQ(attributes.width, W);
  EXPECT_EQ(attributes.height, H);
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(viewer_, window_, &name));
  EXPECT_STREQ(name, "weihnachten");
  XFree(name);

  const std::vector<uint32_t> scene = test::PaintedScene();
  const std::vector<uint32_t> first = ReadBack();
  std::this_thread::sleep_for(200ms);
  const std::vector<uint32_t> second = ReadBack();
  ASSERT_EQ(first.size(), scene.size());
  ASSERT_EQ(second.size(), scene.size());
  // Between the two read-backs only snow moved: every pixel that changed shows something
  // other than the scene in one of them, and the changes are few.
  int changed = 0, off_scene = 0;
  for (size_t i = 0; i < scene.size(); ++i) {
    if (first[i] != second[i]) {
      ++changed;
      if (first[i] == scene[i] && second[i] == scene[i]) ADD_FAILURE() << "pixel " << i;
    }
    off_scene += second[i] != scene[i];
  }
  EXPECT_GT(changed, 0);
  EXPECT_LT(changed, W * H / 4);  // ten flakes, each a few rows further on
  // The rest is the painted scene (column 0 and row 0 as the paint leaves them): what
  // differs is snow and the overprinted prompt.
  EXPECT_LT(off_scene, W * H / 10);
}

TEST_F(ProgramWindow, AKeyThroughXtestEndsItWithStatusZero) {
  const std::string command = "DISPLAY=" + server_.display() + " xdotool key space >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ProgramWindow, TheCloseButtonEndsItWithStatusZero) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window_;
  ev.xclient.message_type = XInternAtom(viewer_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(viewer_, "WM_DELETE_WINDOW", False));
  XSendEvent(viewer_, window_, False, NoEventMask, &ev);
  XFlush(viewer_);
  EXPECT_EQ(WaitForExit(), 0);
}

}  // namespace
}  // namespace kx::app
