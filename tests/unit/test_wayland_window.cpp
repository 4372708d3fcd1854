// SPDX-License-Identifier: GPL-2.0-or-later
// The "DirectX" driver on a real Wayland compositor (sway, headless): the framebuffer pixel
// for pixel on the output at scale 1 and as 2 x 2 blocks at scale 2; the fall-back to X11 for
// every WAYLAND_DISPLAY that leads to no compositor, a silent one included, and for
// compositors of the tests' own that lack a global or never configure; an output scale of 0
// or 1,000 kept in bounds; and the whole program in its toplevel: title, app id, idle
// inhibition, snow, keys, full screen, the close request, SIGTERM (a frozen compositor too)
// and a compositor that goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gfx/draw.h"
#include "gfx/drivers/driver.h"
#include "gfx/key_buffer.h"
#include "gfx/screen.h"
#include "gfx/window_scale.h"
#include "runtime/keys.h"
#include "harness/sway_server.h"
#include "harness/painted_scene.h"
#include "harness/test_compositor.h"
#include "support/gfx_fixture.h"
#include "support/test_support.h"
#include "harness/xvfb_server.h"

namespace kx::gfx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int W = 302, H = 460;

uint32_t PatternPixel(int x, int y) {
  return (static_cast<uint32_t>(x * 5 + y * 3) & 0xFF) << 16 | (static_cast<uint32_t>(y * 7) & 0xFF) << 8 |
         (static_cast<uint32_t>(x ^ (y * 3)) & 0xFF);
}

void DrawPattern() {
  ScreenContext* s = screen_context;
  ScreenLock();
  for (int y = 0; y < s->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(s->framebuffer + static_cast<size_t>(y) * s->pitch);
    for (int x = 0; x < s->w; ++x) row[x] = PatternPixel(x, y);
    s->dirty_lines[y] = 1;
  }
  ScreenUnlock();
}

// Pixels of the view (at device scale) that differ from the pattern in blocks of scale.
int Mismatches(const test::Screenshot& shot, const test::SwayView& v, int scale) {
  if (shot.w == 0 || v.w * scale != W * scale || v.h != H) return -1;
  int bad = 0;
  for (int y = 0; y < H * scale; ++y)
    for (int x = 0; x < W * scale; ++x) {
      const int sx = v.x * scale + x, sy = v.y * scale + y;
      if (sx >= shot.w || sy >= shot.h || shot.at(sx, sy) != PatternPixel(x / scale, y / scale)) ++bad;
    }
  return bad;
}

// Writes the shot as a PPM beside the test's temporary files, for a look after a failure.
std::string KeepShot(const test::Screenshot& shot, const std::string& tag) {
  const std::string path = test::MakeTempDir("wayland-shot") + "/" + tag + ".ppm";
  std::ofstream out(path, std::ios::binary);
  out << "P6 " << shot.w << " " << shot.h << " 255\n";
  for (uint32_t p : shot.pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  return path;
}

class WaylandDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sway_.running()) << "sway did not start headless";
    runtime_ = std::make_unique<test::EnvGuard>("XDG_RUNTIME_DIR", sway_.runtime_dir().c_str());
    wayland_ = std::make_unique<test::EnvGuard>("WAYLAND_DISPLAY", sway_.socket().c_str());
  }
  void TearDown() override { CloseMode(); }

  // Tall enough for the picture at twice its size: a window larger than its output is shown
  // at a smaller factor.
  test::SwayServer sway_{1280, 1024};
  test::EnvGuard display_{"DISPLAY", nullptr};
  test::EnvGuard zodev_{"ZODEV", nullptr};
  std::unique_ptr<test::EnvGuard> runtime_, wayland_;
};

TEST_F(WaylandDriver, ShowsTheFramebufferPixelForPixelAtEveryOutputScale) {
  for (const int scale : {1, 2}) {
    ASSERT_FALSE(sway_.Message("output HEADLESS-1 scale " + std::to_string(scale)).empty());
    ASSERT_EQ(ScreenRes(W, H, 32, 1, 0, 0), 0);
    ASSERT_EQ(screen_context->driver, &DriverWaylandShm) << "scale " << scale;
    DrawPattern();
    test::Screenshot shot;
    test::SwayView view;
    int bad = -1;
    for (const auto start = Clock::now(); bad != 0 && Clock::now() - start < 10s;) {
      std::this_thread::sleep_for(50ms);
      // The app id is the program's name, as the title is.
      view = test::FindSwayView(sway_.Message("-t get_tree"), WindowTitle());
      shot = sway_.Grab();
      if (view.found) bad = Mismatches(shot, view, scale);
    }
    EXPECT_TRUE(view.found);
    EXPECT_EQ(view.w, W) << "the window keeps its size in the desktop's units";
    EXPECT_EQ(bad, 0) << "scale " << scale << ", screenshot in " << KeepShot(shot, "scale" + std::to_string(scale));
    CloseMode();
  }
}

// A listening socket that never accepts nor answers: a hung compositor.
class SilentSocket {
 public:
  SilentSocket() {
    dir_ = test::MakeTempDir("silent-wayland");
    path_ = dir_ + "/wayland-silent";
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) path_.clear();
  }
  ~SilentSocket() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

TEST(WaylandFallback, EveryDisplayValueWithoutACompositorEndsOnX11InTime) {
  test::XvfbServer server{"640x480x24"};
  ASSERT_TRUE(server.running());
  test::EnvGuard display("DISPLAY", server.display().c_str());
  test::EnvGuard zodev("ZODEV", nullptr);
  const std::string runtime = test::MakeTempDir("wayland-runtime");
  test::EnvGuard runtime_dir("XDG_RUNTIME_DIR", runtime.c_str());
  SilentSocket silent;
  ASSERT_FALSE(silent.path().empty());
  struct Case {
    const char* what;
    std::string value;  // WAYLAND_DISPLAY
    bool unset_runtime;
    std::chrono::milliseconds bound;
  };
  const std::chrono::milliseconds fast = 2s, bounded = std::chrono::milliseconds(CONNECT_BOUND_MS) + 3s;
  const Case kCases[] = {
      {"empty", "", false, fast},
      {"no such socket", "wayland-none", false, fast},
      {"an absolute path to nothing", "/nonexistent/wayland-0", false, fast},
      {"a plain file", "/etc/hostname", false, fast},
      {"garbage", "\x01\x7f:::%s%n", false, fast},
      {"5,000 characters", std::string(5000, 'w'), false, fast},
      {"a relative name without a runtime folder", "wayland-0", true, fast},
      {"a silent socket", silent.path(), false, bounded},
      {"the silent socket again: given up at once", silent.path(), false, fast},
  };
  for (const Case& c : kCases) {
    test::EnvGuard wayland("WAYLAND_DISPLAY", c.value.c_str());
    test::EnvGuard no_runtime("XDG_RUNTIME_DIR", c.unset_runtime ? nullptr : runtime.c_str());
    const auto start = Clock::now();
    ASSERT_EQ(ScreenRes(W, H, 32, 1, 0, 0), 0) << c.what;
    const auto took = Clock::now() - start;
    EXPECT_EQ(screen_context->driver, &DriverDirectX) << c.what;
    EXPECT_LT(took, c.bound) << c.what;
    CloseMode();
  }
}

// ---- Compositors that lack a global or announce a wrong scale --------------------------------

using test::TestCompositor;
using test::WindowOnTestCompositor;

TEST(WaylandBadCompositor, AMissingGlobalFallsBackToX11AndAWrongScaleIsKeptInBounds) {
  test::XvfbServer server{"640x480x24"};
  ASSERT_TRUE(server.running());
  test::EnvGuard display("DISPLAY", server.display().c_str());
  test::EnvGuard zodev("ZODEV", nullptr);
  struct Case {
    const char* what;
    const char* globals;
    int scale;
    bool shown;        // on the compositor, else on X11
    int buffer_scale;  // of the first commit
  };
  const Case kCases[] = {
      {"without xdg_wm_base", "compositor,shm,output", 1, false, 0},
      {"without wl_shm", "compositor,xdg,output", 1, false, 0},
      {"without wl_compositor", "shm,xdg,output", 1, false, 0},
      {"never configuring the toplevel", "compositor,shm,xdg,output,noconfigure", 1, false, 0},
      {"without xdg-decoration (and nothing a frame could be drawn on)", "compositor,shm,xdg,output,nodecoration", 1,
       true, 1},
      {"an output of scale 0", "compositor,shm,xdg,output", 0, true, 1},
      {"an output of scale -3", "compositor,shm,xdg,output", -3, true, 1},
      {"an output of scale 1,000", "compositor,shm,xdg,output", 1000, true, WINDOW_SCALE_MAX},
  };
  for (const Case& c : kCases) {
    TestCompositor compositor(c.globals, c.scale);
    ASSERT_TRUE(compositor.running()) << c.what;
    test::EnvGuard wayland("WAYLAND_DISPLAY", compositor.socket().c_str());
    const auto start = Clock::now();
    ASSERT_EQ(ScreenRes(W, H, 32, 1, 0, 0), 0) << c.what;
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(CONNECT_BOUND_MS) + 3s) << c.what;
    EXPECT_EQ(screen_context->driver, c.shown ? &DriverWaylandShm : &DriverDirectX) << c.what;
    if (c.shown) {
      DrawPattern();
      int w = 0, h = 0, buffer_scale = 0;
      const std::string line = compositor.NextLine();
      EXPECT_EQ(std::sscanf(line.c_str(), "commit %d %d %d", &w, &h, &buffer_scale), 3) << c.what << ": " << line;
      EXPECT_EQ(buffer_scale, c.buffer_scale) << c.what;
      // The picture whole, in whole blocks, and no larger than the output.
      EXPECT_TRUE(w >= W && h >= H && w <= 1920 && h <= 1080) << c.what << ": " << w << " x " << h;
      if (c.buffer_scale == 1) {
        EXPECT_TRUE(w == W && h == H) << c.what << ": " << w << " x " << h;
      }
    }
    CloseMode();
  }
}

// The compositor's pace: nothing is committed while nothing changes (the update thread
// sleeps), and a change is committed once, with the damage of its own rectangle.
TEST(WaylandFrames, NothingIsCommittedWhileNothingChangesAndAChangeDamagesItsOwnRectangle) {
  WindowOnTestCompositor window("compositor,shm,xdg,output");
  ASSERT_TRUE(window.Open());
  TestCompositor& compositor = window.compositor;
  DrawPattern();
  // The first frames carry the whole picture (the output's scale may lay it out once more),
  // then the window is quiet.
  ASSERT_EQ(compositor.NextLine().rfind("commit ", 0), 0u);
  int more = 0;
  while (more < 5 && !compositor.NextLine(500ms).empty()) ++more;
  EXPECT_LT(more, 5) << "commits without a change";
  // Quiet, the update thread sleeps.
  const long before = test::UpdateThreadWakeUps();
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(test::UpdateThreadWakeUps(), before) << "the update thread wakes for a still picture";
  DrawLine(nullptr, 150, 200, 150, 200, 0xFEDCBA, LINE_FILLED_BOX, 0xFFFF, 0);
  int x = 0, y = 0, w = 0, h = 0;
  const std::string line = compositor.NextLine();
  ASSERT_EQ(std::sscanf(line.c_str(), "commit %*d %*d %*d damage %d %d %d %d", &x, &y, &w, &h), 4) << line;
  EXPECT_TRUE(x <= 150 && 150 < x + w && y <= 200 && 200 < y + h) << line;
  EXPECT_LT(w * h, W * H / 20) << "more than the changed part damaged: " << line;
  EXPECT_EQ(compositor.NextLine(500ms), "") << "a second commit of one change";
}

TEST(WaylandFractionalScale, AViewportedBufferAtTheDeviceSizeWhereBothAreOfferedAndWholeScalesElse) {
  struct Case {
    const char* what;
    const char* globals;
    int w, h;            // the first buffer
    int view_w, view_h;  // its viewport's size, 0: none
  };
  const Case kCases[] = {
      // 1.5: the picture at twice its size in 605 x 921 device pixels, shown as 403 x 614.
      {"1.5 with a viewporter", "compositor,shm,xdg,output,viewporter,fractional=180", 605, 921, 403, 614},
      {"1.5 without a viewporter: the output's whole scale", "compositor,shm,xdg,output,fractional=180", W, H, 0, 0},
      {"a preferred scale of 0", "compositor,shm,xdg,output,viewporter,fractional=0", W, H, W, H},
      // 8 at most, and no larger than the output: twice, in 76 x 115 logical pixels.
      {"a preferred scale of 1,000,000", "compositor,shm,xdg,output,viewporter,fractional=120000000", 608, 920, 76, 115},
  };
  for (const Case& c : kCases) {
    WindowOnTestCompositor window(c.globals);
    ASSERT_TRUE(window.Open()) << c.what;
    DrawPattern();
    int w = 0, h = 0, buffer_scale = 0, view_w = 0, view_h = 0;
    const std::string line = window.compositor.NextLine();
    EXPECT_GE(std::sscanf(line.c_str(), "commit %d %d %d damage %*d %*d %*d %*d viewport %d %d", &w, &h,
                          &buffer_scale, &view_w, &view_h),
              3)
        << c.what << ": " << line;
    EXPECT_EQ(buffer_scale, 1) << c.what;
    EXPECT_EQ(w, c.w) << c.what;
    EXPECT_EQ(h, c.h) << c.what;
    EXPECT_EQ(view_w, c.view_w) << c.what;
    EXPECT_EQ(view_h, c.view_h) << c.what;
  }
}

TEST(WaylandIdle, TheInhibitorIsHeldOnlyWhileTheWindowIsOnAnOutputAndGoesWithIt) {
  WindowOnTestCompositor window("compositor,shm,xdg,output,idle");
  ASSERT_TRUE(window.Open());
  TestCompositor& compositor = window.compositor;
  EXPECT_EQ(compositor.NextReport(), "inhibit");
  ASSERT_TRUE(compositor.Tell("leave"));
  EXPECT_EQ(compositor.NextReport(), "uninhibit") << "hidden, the window still keeps the screen on";
  ASSERT_TRUE(compositor.Tell("enter"));
  EXPECT_EQ(compositor.NextReport(), "inhibit");
  CloseMode();
  EXPECT_EQ(compositor.NextReport(), "uninhibit");
}

// ---- Decorations a compositor leaves to the client --------------------------------------------

// The toplevel's last buffer once it equals the pattern (10 s at most); else the last one.
test::Screenshot PatternBuffer(TestCompositor& compositor, int* mismatches) {
  test::Screenshot shot;
  for (const auto start = Clock::now(); Clock::now() - start < 10s; std::this_thread::sleep_for(50ms)) {
    shot = compositor.LastBuffer();
    *mismatches = shot.w == W && shot.h == H ? 0 : W * H;
    for (int y = 0; y < H && *mismatches == 0; ++y)
      for (int x = 0; x < W; ++x) *mismatches += shot.at(x, y) != PatternPixel(x, y);
    if (*mismatches == 0) break;
  }
  return shot;
}

// The last window geometry the compositor was given (x, y, w, h); found false when none was.
struct Geometry {
  bool found = false;
  int x = 0, y = 0, w = 0, h = 0;
};
Geometry LastGeometry(const TestCompositor& compositor) {
  Geometry g;
  for (const std::string& line : compositor.lines())
    if (std::sscanf(line.c_str(), "geometry %d %d %d %d", &g.x, &g.y, &g.w, &g.h) == 4) g.found = true;
  return g;
}

TEST(WaylandDecoration, LibdecorsFrameWhereTheCompositorLeavesTheDecorationsToTheClient) {
  struct Case {
    const char* what;
    const char* globals;
    bool framed;
  };
  const Case kCases[] = {
      {"without xdg-decoration", "compositor,shm,xdg,output,subcompositor,nodecoration", true},
      {"xdg-decoration answering client_side", "compositor,shm,xdg,output,subcompositor,csd", true},
      {"xdg-decoration answering server_side", "compositor,shm,xdg,output,subcompositor,ssd", false},
      {"xdg-decoration answering nothing", "compositor,shm,xdg,output,subcompositor", false},
      {"client_side but no subsurfaces to draw a frame on", "compositor,shm,xdg,output,csd", false},
  };
  for (const Case& c : kCases) {
    WindowOnTestCompositor window(c.globals);
    ASSERT_TRUE(window.Open()) << c.what;
    DrawPattern();
    int mismatches = -1;
    const test::Screenshot shot = PatternBuffer(window.compositor, &mismatches);
    EXPECT_EQ(mismatches, 0) << c.what << ", buffer in " << KeepShot(shot, "decoration");
    const TestCompositor::Bar bar = window.compositor.TitleBar(W);
    const Geometry g = LastGeometry(window.compositor);
    EXPECT_EQ(bar.found, c.framed) << c.what;
    if (c.framed) {
      // The title bar above the picture belongs to the window.
      EXPECT_TRUE(g.found && g.x == 0 && g.y == -bar.h && g.w == W && g.h == H + bar.h)
          << c.what << ": geometry " << g.x << " " << g.y << " " << g.w << " " << g.h;
    } else {
      EXPECT_TRUE(!g.found || (g.w == W && g.h == H)) << c.what << ": geometry " << g.w << " x " << g.h;
    }
  }
}

// libdecor's buttons, found from its title bar's size alone: buttons at least as wide as the
// bar is high, close at the right end, maximise beside it. The close button's click is the
// frame's, never a click in the picture.
TEST(WaylandDecoration, TheFramesCloseButtonPutsTheCloseKeyAndItsMaximiseButtonGoesFullScreen) {
  WindowOnTestCompositor window("compositor,shm,xdg,output,subcompositor,seat,csd");
  ASSERT_TRUE(window.Open());
  TestCompositor& compositor = window.compositor;
  DrawPattern();
  TestCompositor::Bar bar;
  for (const auto start = Clock::now(); !bar.found && Clock::now() - start < 10s;) {
    compositor.NextLine(100ms);
    bar = compositor.TitleBar(W);
  }
  ASSERT_TRUE(bar.found) << "no title bar";
  test::DrainKeyBuffer();
  WindowEvent e;
  while (PollEvent(&e)) {
  }
  const std::string at_y = " " + std::to_string(bar.h / 2);
  ASSERT_TRUE(compositor.Tell("click " + std::to_string(bar.id) + " " + std::to_string(bar.w - bar.h / 2) + at_y));
  int32_t key = 0;
  for (const auto start = Clock::now(); !key && Clock::now() - start < 10s; std::this_thread::sleep_for(10ms))
    key = KeyBufferGet();
  EXPECT_EQ(key, rt::QUIT_KEY);
  std::vector<int32_t> events;
  while (PollEvent(&e)) events.push_back(e.type);
  EXPECT_EQ(std::count(events.begin(), events.end(), EVENT_WINDOW_CLOSE), 1);
  for (const int32_t mouse : {EVENT_MOUSE_MOVE, EVENT_MOUSE_BUTTON_PRESS, EVENT_MOUSE_BUTTON_RELEASE, EVENT_MOUSE_ENTER})
    EXPECT_EQ(std::count(events.begin(), events.end(), mouse), 0)
        << "a click on the title bar reached the program as event " << mouse;

  ASSERT_TRUE(
      compositor.Tell("click " + std::to_string(bar.id) + " " + std::to_string(bar.w - 3 * bar.h / 2) + at_y));
  EXPECT_EQ(compositor.NextLineStarting("maximize"), "maximize");
  EXPECT_EQ(compositor.NextLineStarting("fullscreen"), "fullscreen") << "a maximise is full screen";
  EXPECT_NE(compositor.NextLineStarting("commit 1920 1080 "), "") << "no full-screen buffer";
  // Out of full screen by the desktop's hand, the window is the window again, and stays so
  // when the desktop sends its state once more: the maximise is spent.
  ASSERT_TRUE(compositor.Tell("restore"));
  EXPECT_NE(compositor.NextLineStarting("commit 302 460 "), "") << "not back to the window";
  ASSERT_TRUE(compositor.Tell("configure"));
  EXPECT_EQ(compositor.NextLineStarting("fullscreen", 1s), "") << "full screen again on a configure";
}

// ---- The whole program on the compositor ----------------------------------------------------

class ProgramOnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sway_.running()) << "sway did not start headless";
    errors_ = test::MakeTempDir("wayland-program") + "/stderr";
    test::ChildEnv env(sway_.ClientEnv());
    char* argv[] = {const_cast<char*>(KX_PROGRAM_PATH), const_cast<char*>("--radio"), const_cast<char*>("off"),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawn(&pid_, KX_PROGRAM_PATH, &actions, nullptr, argv, env.envp());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    for (const auto start = Clock::now(); !view_.found && Clock::now() - start < 15s;) {
      std::this_thread::sleep_for(20ms);
      view_ = View();
    }
    ASSERT_TRUE(view_.found) << "no toplevel with the app id \"weihnachten\"";
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  test::SwayView View() const { return test::FindSwayView(sway_.Message("-t get_tree"), "weihnachten"); }

  // The view once pred holds of it (10 s at most).
  template <typename Pred>
  test::SwayView ViewWhen(Pred pred) const {
    test::SwayView v;
    for (const auto start = Clock::now(); Clock::now() - start < 10s; std::this_thread::sleep_for(20ms))
      if (v = View(); v.found && pred(v)) break;
    return v;
  }

  // The exit status once the program ended within `within`, else -1 (and it is killed).
  int WaitForExit(std::chrono::milliseconds within = 10s) {
    int status = 0;
    for (const auto start = Clock::now(); Clock::now() - start < within; std::this_thread::sleep_for(5ms)) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  // The view where it is now: a floating window is placed anew once its first buffer came.
  std::vector<uint32_t> ViewPixels() {
    if (const test::SwayView v = View(); v.found) view_ = v;
    const test::Screenshot shot = sway_.Grab();
    std::vector<uint32_t> pixels;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (view_.x + x < shot.w && view_.y + y < shot.h) pixels.push_back(shot.at(view_.x + x, view_.y + y));
    return pixels;
  }

  test::SwayServer sway_;
  pid_t pid_ = -1;
  std::string errors_;
  test::SwayView view_;
};

TEST_F(ProgramOnWayland, ShowsItsTitledToplevelWithTheSceneAndFallingSnowAndHoldsOffIdle) {
  EXPECT_EQ(view_.name, "weihnachten");
  EXPECT_EQ(view_.w, W);
  EXPECT_EQ(view_.h, H);
  EXPECT_TRUE(view_.inhibit_idle);
  const std::vector<uint32_t> scene = test::PaintedScene();
  // Past the paint and the prompt (slow under the sanitizers): the view shows the scene.
  auto off_scene_of = [&](const std::vector<uint32_t>& pixels) {
    int off = 0;
    for (size_t i = 0; i < scene.size() && i < pixels.size(); ++i) off += pixels[i] != scene[i];
    return pixels.size() == scene.size() ? off : W * H;
  };
  for (const auto start = Clock::now(); Clock::now() - start < 10s && off_scene_of(ViewPixels()) >= W * H / 10;)
    std::this_thread::sleep_for(100ms);
  const std::vector<uint32_t> first = ViewPixels();
  std::this_thread::sleep_for(300ms);
  const std::vector<uint32_t> second = ViewPixels();
  ASSERT_EQ(first.size(), scene.size());
  ASSERT_EQ(second.size(), scene.size());
  int changed = 0, off_scene = 0;
  for (size_t i = 0; i < scene.size(); ++i) {
    changed += first[i] != second[i];
    off_scene += second[i] != scene[i];
  }
  EXPECT_GT(changed, 0) << "the snow does not move";
  EXPECT_LT(changed, W * H / 4);
  EXPECT_LT(off_scene, W * H / 10) << "more than snow differs from the painted scene";
}

TEST_F(ProgramOnWayland, ATypedKeyEndsItWithStatusZero) {
  ASSERT_TRUE(sway_.Type("-k Escape"));
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ProgramOnWayland, AltEnterGoesFullScreenAndBackOncePerPress) {
  // Held for a while: the repeats of the held key switch nothing.
  ASSERT_TRUE(sway_.Type("-M alt -P Return -s 1500 -p Return -m alt"));
  const test::SwayView full = ViewWhen([](const test::SwayView& v) { return v.fullscreen_mode == 1; });
  EXPECT_EQ(full.fullscreen_mode, 1);
  EXPECT_EQ(full.w, 1024);
  EXPECT_EQ(full.h, 768);
  ASSERT_TRUE(sway_.Type("-M alt -k Return -m alt"));
  const test::SwayView back = ViewWhen([](const test::SwayView& v) { return v.fullscreen_mode == 0 && v.w == W; });
  EXPECT_EQ(back.fullscreen_mode, 0);
  EXPECT_EQ(back.w, W);
  EXPECT_EQ(back.h, H);
  EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "Alt+Enter ended the program";
}

TEST_F(ProgramOnWayland, TheCloseRequestEndsItWithStatusZero) {
  ASSERT_FALSE(sway_.Message("'[app_id=weihnachten] kill'").empty());
  EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ProgramOnWayland, SigtermEndsItWithinTheStopBound) {
  kill(pid_, SIGTERM);
  EXPECT_EQ(WaitForExit(3s), 0);
}

TEST_F(ProgramOnWayland, AFrozenCompositorDoesNotKeepSigtermFromEndingIt) {
  std::this_thread::sleep_for(300ms);  // animating
  ASSERT_EQ(kill(sway_.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(300ms);
  kill(pid_, SIGTERM);
  const int status = WaitForExit(3s);
  kill(sway_.pid(), SIGCONT);
  EXPECT_EQ(status, 0);
}

TEST_F(ProgramOnWayland, LosingTheCompositorEndsItAsALostXServerDoes) {
  sway_.Kill();
  EXPECT_EQ(WaitForExit(3s), 1);
  std::ifstream in(errors_);
  std::stringstream text;
  text << in.rdbuf();
  const std::string message = text.str();
  EXPECT_NE(message.find("the connection to the Wayland display was lost"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

}  // namespace
}  // namespace kx::gfx
