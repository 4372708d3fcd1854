// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland window on compositors that leave the decorations to the client: on weston
// (headless, no xdg-decoration) each frame pixel for pixel inside libdecor's frame, under
// weston's pixman and GL renderers; the whole program decorated where libdecor and its plugin
// are installed, plain where the library or its plugins are missing (hidden in a mount
// namespace of the program's own), on weston showing its falling snow and ending on SIGTERM,
// and on the tests' own compositor that answers xdg-decoration with "client side" showing the
// scene and ending by the frame's close button. Headless weston has no seat: the tests' own
// compositor clicks.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gfx/draw.h"
#include "gfx/drivers/driver.h"
#include "gfx/screen.h"
#include "harness/painted_scene.h"
#include "harness/test_compositor.h"
#include "support/test_support.h"
#include "harness/weston_server.h"

namespace kx::test {
void PrintTo(WestonRenderer renderer, std::ostream* out) { *out << (renderer == WestonRenderer::Gl ? "GL" : "pixman"); }
}  // namespace kx::test

namespace kx::gfx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr int W = 302, H = 460;

// Where a W x H picture shows on the output: the first position where no more than
// `allowed` of its pixels differ; found false when none.
struct Place {
  bool found = false;
  int x = 0, y = 0;
};

int Differing(const test::Screenshot& shot, const std::vector<uint32_t>& picture, int x0, int y0, int stop) {
  int bad = 0;
  for (int y = 0; y < H && bad <= stop; ++y)
    for (int x = 0; x < W; ++x) bad += shot.at(x0 + x, y0 + y) != picture[static_cast<size_t>(y) * W + x];
  return bad;
}

Place Locate(const test::Screenshot& shot, const std::vector<uint32_t>& picture, int allowed) {
  // A sparse grid first (one pixel in 16 x 16), the whole picture where that fits.
  for (int y0 = 0; y0 + H <= shot.h; ++y0)
    for (int x0 = 0; x0 + W <= shot.w; ++x0) {
      int bad = 0, samples = 0;
      for (int y = 7; y < H && bad * 8 <= samples + 8; y += 16)
        for (int x = 7; x < W; x += 16, ++samples)
          bad += shot.at(x0 + x, y0 + y) != picture[static_cast<size_t>(y) * W + x];
      if (bad * 8 > samples) continue;
      if (Differing(shot, picture, x0, y0, allowed) <= allowed) return {true, x0, y0};
    }
  return {};
}

// Share of the band of rows just above the picture (its width, 16 rows) that differs from
// the desktop before the window came: about all of it under a title bar, nothing without.
double BandChanged(const test::Screenshot& before, const test::Screenshot& after, const Place& p) {
  int changed = 0, all = 0;
  for (int y = p.y - 18; y < p.y - 2; ++y)
    for (int x = p.x; x < p.x + W; ++x, ++all)
      if (y >= 0 && before.w == after.w && before.h == after.h) changed += before.at(x, y) != after.at(x, y);
  return all ? static_cast<double>(changed) / all : 0;
}

uint32_t PatternPixel(int x, int y) {
  return (static_cast<uint32_t>(x * 3 + y) & 0xFF) << 16 | (static_cast<uint32_t>(y * 5) & 0xFF) << 8 |
         (static_cast<uint32_t>(x ^ (y * 7)) & 0xFF);
}

// The framebuffer's pixels as the screenshots give them (0xRRGGBB).
std::vector<uint32_t> FramebufferPixels() {
  std::vector<uint32_t> pixels(W * H);
  ScreenLock();
  for (int y = 0; y < H; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(screen_context->framebuffer + static_cast<size_t>(y) * screen_context->pitch);
    for (int x = 0; x < W; ++x) pixels[static_cast<size_t>(y) * W + x] = row[x] & 0xFFFFFF;
  }
  ScreenUnlock();
  return pixels;
}

class WestonDriver : public ::testing::TestWithParam<test::WestonRenderer> {};

// Under either renderer: the first frame, then later frames that change one rectangle each
// (the buffers take turns and each catches up on what it lacks), every one pixel for pixel.
// weston's pixman renderer copies the padding byte of XRGB pixels into its output: a zero
// there made its screenshots show the window transparent, black once stored.
TEST_P(WestonDriver, ShowsEveryFramePixelForPixelUnderLibdecorsTitleBar) {
  test::WestonServer weston(GetParam());
  if (!weston.running()) GTEST_SKIP() << "weston cannot run here; see " << weston.dir() << "/weston.log";
  const test::Screenshot before = weston.Grab();
  std::vector<std::unique_ptr<test::EnvGuard>> env;
  for (const std::string& e : weston.ClientEnv()) {
    const size_t eq = e.find('=');
    env.push_back(std::make_unique<test::EnvGuard>(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str()));
  }
  test::EnvGuard display("DISPLAY", nullptr), zodev("ZODEV", nullptr);
  // The mode ends before the compositor does, also when an assertion returns early.
  struct Closer {
    ~Closer() { CloseMode(); }
  } closer;
  ASSERT_EQ(ScreenRes(W, H, 32, 1, 0, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverWaylandShm);
  std::vector<uint32_t> pattern(W * H);
  ScreenLock();
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(screen_context->framebuffer + static_cast<size_t>(y) * screen_context->pitch);
    for (int x = 0; x < W; ++x) row[x] = pattern[y * W + x] = PatternPixel(x, y);
    screen_context->dirty_lines[y] = 1;
  }
  ScreenUnlock();
  test::Screenshot shot;
  Place at;
  for (const auto start = Clock::now(); !at.found && Clock::now() - start < 15s; std::this_thread::sleep_for(100ms))
    at = Locate(shot = weston.Grab(), pattern, 0);
  ASSERT_TRUE(at.found) << "the framebuffer is nowhere on the output";
  EXPECT_GT(BandChanged(before, shot, at), 0.9) << "no title bar above the picture at " << at.x << "," << at.y;

  // A box falling down the picture, each step overlapping the last.
  for (int frame = 0; frame < 4; ++frame) {
    const int top = 150 + frame * 30;
    DrawLine(nullptr, 100, top, 139, top + 39, 0x2050A0 + 0x201008 * frame, LINE_FILLED_BOX, 0xFFFF, 0);
    const std::vector<uint32_t> expected = FramebufferPixels();
    int bad = -1;
    for (const auto start = Clock::now(); bad != 0 && Clock::now() - start < 15s; std::this_thread::sleep_for(100ms)) {
      shot = weston.Grab();
      bad = shot.w >= at.x + W && shot.h >= at.y + H ? Differing(shot, expected, at.x, at.y, W * H) : -1;
    }
    EXPECT_EQ(bad, 0) << "frame " << frame << " is not shown pixel for pixel";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderer, WestonDriver,
                         ::testing::Values(test::WestonRenderer::Pixman, test::WestonRenderer::Gl),
                         [](const ::testing::TestParamInfo<test::WestonRenderer>& info) {
                           return std::string(info.param == test::WestonRenderer::Gl ? "Gl" : "Pixman");
                         });

// ---- The whole program ----------------------------------------------------------------------

// The file libdecor is loaded from, and its plugins' folder.
std::string LibdecorFile() {
  void* h = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!h) h = dlopen("libdecor-0.so.0", RTLD_NOW);
  link_map* map = nullptr;
  if (!h || dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  std::error_code ec;
  return std::filesystem::canonical(map->l_name, ec).string();
}

struct Setting {
  const char* name;
  const char* what;
  bool hide_library, hide_plugins, decorated;
};

void PrintTo(const Setting& s, std::ostream* out) { *out << s.what; }

// The program run with `env` (PATH and the sanitizers' settings added), its standard error
// into `errors`, in a mount namespace of its own in which what `setting` hides is covered:
// an empty file for the library, an empty folder for the plugins. Killed at the end of the
// scope unless it ended.
class Program {
 public:
  Program(const Setting& setting, std::vector<std::string> env_text) {
    errors_ = test::MakeTempDir("decorated-program") + "/stderr";
    const std::string library = LibdecorFile();
    const std::string plugins = std::filesystem::path(library).parent_path().string() + "/libdecor/plugins-1";
    const std::string empty = test::MakeTempDir("no-plugins");
    std::string hide = "true";
    if (setting.hide_library) hide += " && mount --bind /dev/null " + test::ShellQuote(library);
    if (setting.hide_plugins) hide += " && mount --bind " + test::ShellQuote(empty) + " " + test::ShellQuote(plugins);
    test::ChildEnv env(std::move(env_text));
    const std::string script = hide + " && exec \"$0\" --radio off";
    const char* argv[] = {"unshare", "-m", "sh", "-c", script.c_str(), KX_PROGRAM_PATH, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (library.empty() || posix_spawnp(&pid_, "unshare", &actions, nullptr, const_cast<char**>(argv), env.envp()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  bool running() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }
  const std::string& errors() const { return errors_; }
  void Signal(int signal) const { kill(pid_, signal); }
  // Its exit status once it ended within `within`; -1 when it did not or did not exit.
  int WaitForExit(std::chrono::milliseconds within) {
    int status = -1;
    for (const auto start = Clock::now(); Clock::now() - start < within; std::this_thread::sleep_for(5ms))
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  std::string errors_;
};

// Whether this machine can hide what the setting hides (a mount namespace needs root).
bool CanHide(const Setting& setting) {
  return !(setting.hide_library || setting.hide_plugins) || std::system("unshare -m true 2>/dev/null") == 0;
}

class ProgramOnWeston : public ::testing::TestWithParam<Setting> {};

TEST_P(ProgramOnWeston, ShowsItsFallingSnowAndEndsOnSigterm) {
  const Setting& setting = GetParam();
  test::WestonServer weston;
  if (!weston.running()) GTEST_SKIP() << "weston cannot run here; see " << weston.dir() << "/weston.log";
  if (!CanHide(setting)) GTEST_SKIP() << "no mount namespace here to hide libdecor in";
  ASSERT_FALSE(LibdecorFile().empty()) << "libdecor is not installed (tools/install-deps.sh --tests)";
  const std::vector<uint32_t> scene = test::PaintedScene();
  const test::Screenshot before = weston.Grab();
  Program program(setting, weston.ClientEnv());
  ASSERT_TRUE(program.started());

  // Past the paint and the prompt (slow under the sanitizers): the scene, but for snow.
  test::Screenshot shot;
  Place at;
  for (const auto start = Clock::now(); !at.found && Clock::now() - start < 20s; std::this_thread::sleep_for(200ms)) {
    ASSERT_TRUE(program.running()) << "the program ended; " << program.errors();
    at = Locate(shot = weston.Grab(), scene, W * H / 10);
  }
  ASSERT_TRUE(at.found) << "the scene is nowhere on the output";
  const double band = BandChanged(before, shot, at);
  if (setting.decorated) EXPECT_GT(band, 0.9) << "no title bar above the picture";
  else EXPECT_LT(band, 0.1) << "a frame is drawn although " << setting.what;
  std::this_thread::sleep_for(300ms);
  const test::Screenshot later = weston.Grab();
  ASSERT_EQ(later.w, shot.w);
  int changed = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) changed += shot.at(at.x + x, at.y + y) != later.at(at.x + x, at.y + y);
  EXPECT_GT(changed, 0) << "the snow does not move";

  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(3s), 0) << "not ended with status 0 within 3 s of SIGTERM; " << program.errors();
}

// On a compositor that offers xdg-decoration but answers that the client draws the
// decorations (the tests' own, with a pointer): the first frames show the scene; decorated,
// the frame's close button ends the program with status 0; plain, SIGTERM does.
class ProgramOnCsdCompositor : public ::testing::TestWithParam<Setting> {};

TEST_P(ProgramOnCsdCompositor, ShowsTheSceneAndEndsByTheFramesCloseButton) {
  const Setting& setting = GetParam();
  if (!CanHide(setting)) GTEST_SKIP() << "no mount namespace here to hide libdecor in";
  ASSERT_FALSE(LibdecorFile().empty()) << "libdecor is not installed (tools/install-deps.sh --tests)";
  test::TestCompositor compositor("compositor,shm,xdg,output,subcompositor,seat,csd", 1);
  ASSERT_TRUE(compositor.running());
  const std::string runtime = test::MakeTempDir("csd-runtime");
  Program program(setting, {"WAYLAND_DISPLAY=" + compositor.socket(), "XDG_RUNTIME_DIR=" + runtime, "HOME=" + runtime});
  ASSERT_TRUE(program.started());
  const std::vector<uint32_t> scene = test::PaintedScene();
  test::Screenshot shot;
  int off_scene = W * H;
  for (const auto start = Clock::now(); off_scene >= W * H / 10 && Clock::now() - start < 20s;
       std::this_thread::sleep_for(200ms)) {
    ASSERT_TRUE(program.running()) << "the program ended; " << program.errors();
    shot = compositor.LastBuffer();
    off_scene = shot.w == W && shot.h == H ? 0 : W * H;
    for (size_t i = 0; off_scene < W * H && i < scene.size(); ++i) off_scene += shot.pixels[i] != scene[i];
  }
  EXPECT_LT(off_scene, W * H / 10) << "the window does not show the scene";
  const test::TestCompositor::Bar bar = compositor.TitleBar(W);
  EXPECT_EQ(bar.found, setting.decorated) << setting.what;
  if (bar.found) {
    ASSERT_TRUE(compositor.Tell("click " + std::to_string(bar.id) + " " + std::to_string(bar.w - bar.h / 2) + " " +
                                std::to_string(bar.h / 2)));
    EXPECT_EQ(program.WaitForExit(10s), 0) << "not ended with status 0 by the close button; " << program.errors();
  } else {
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(3s), 0) << "not ended with status 0 within 3 s of SIGTERM; " << program.errors();
  }
}

const Setting kSettings[] = {
    {"Decorated", "libdecor and its plugin are installed", false, false, true},
    {"WithoutLibdecor", "libdecor is not installed", true, false, false},
    {"WithoutPlugins", "libdecor has no plugin", false, true, false},
};
const auto kSettingName = [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Libdecor, ProgramOnWeston, ::testing::ValuesIn(kSettings), kSettingName);
INSTANTIATE_TEST_SUITE_P(Libdecor, ProgramOnCsdCompositor, ::testing::ValuesIn(kSettings), kSettingName);

}  // namespace
}  // namespace kx::gfx
