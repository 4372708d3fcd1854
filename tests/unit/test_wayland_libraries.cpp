// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program beside a compositor that answers, with the Wayland client libraries
// loadable or not: they are loaded only once the compositor answers, and where they cannot be
// the compositor is left to the X11 drivers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "harness/test_compositor.h"
#include "harness/xvfb_server.h"
#include "support/test_support.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether the X server shows a window of the program.
bool ProgramWindowOnX(Display* d) {
  ::Window root, parent, *children = nullptr;
  unsigned int count = 0;
  bool found = false;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint)) {
      found = hint.res_class && std::strncmp(hint.res_class, "kxgfxclass_", 11) == 0;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

TEST(WaylandLibraries, AreLoadedForACompositorThatAnswersAndTheirLackLeavesItToX11) {
  struct Case {
    const char* what;
    bool broken_library;  // a libwayland-client.so.0 that is no library first in the search
    bool on_compositor;   // else on X11
  };
  const Case kCases[] = {
      {"the libraries load: the window is the compositor's", false, true},
      {"libwayland-client cannot be loaded: the window is X11's", true, false},
  };
  XvfbServer server{"640x480x24"};
  ASSERT_TRUE(server.running());
  Display* viewer = XOpenDisplay(server.display().c_str());
  ASSERT_NE(viewer, nullptr);
  for (const Case& c : kCases) {
    TestCompositor compositor("compositor,shm,xdg,output", 1);
    ASSERT_TRUE(compositor.running()) << c.what;
    const std::string dir = MakeTempDir("wayland-libraries");
    if (c.broken_library) std::ofstream(dir + "/libwayland-client.so.0") << "not a library of this machine\n";
    ChildEnv env({"DISPLAY=" + server.display(), "WAYLAND_DISPLAY=" + compositor.socket(), "LD_LIBRARY_PATH=" + dir,
                  "HOME=" + dir, "WEIHNACHTEN_RADIO=off", std::string("WEIHNACHTEN_DIRECTORY=") + kNoDirectory});
    char* argv[] = {const_cast<char*>(KX_PROGRAM_PATH), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, KX_PROGRAM_PATH, nullptr, nullptr, argv, env.envp()), 0) << c.what;
    bool on_x = false, on_compositor = false;
    if (c.on_compositor) {
      on_compositor = !compositor.NextLineStarting("commit ").empty();
      on_x = ProgramWindowOnX(viewer);
    } else {
      for (const auto start = Clock::now(); !on_x && Clock::now() - start < 10s;) {
        on_x = ProgramWindowOnX(viewer);
        if (!on_x) std::this_thread::sleep_for(10ms);
      }
      // What the compositor saw meanwhile: no surface of the program was committed there.
      on_compositor = !compositor.NextLineStarting("commit ", 200ms).empty();
    }
    EXPECT_EQ(on_compositor, c.on_compositor) << c.what;
    EXPECT_EQ(on_x, !c.on_compositor) << c.what;
    kill(pid, SIGTERM);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
    std::filesystem::remove_all(dir);
  }
  XCloseDisplay(viewer);
}

}  // namespace
}  // namespace kx::test
