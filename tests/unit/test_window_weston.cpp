// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland window on a compositor that draws no decorations (weston, headless): the
// framebuffer pixel for pixel inside libdecor's frame; the whole program decorated where
// libdecor and its plugin are installed, plain where the library or its plugins are missing
// (hidden in a mount namespace of the program's own), showing its falling snow and ending on
// SIGTERM in each case. Headless weston has no seat: keys and the close button are left to
// the sway tests.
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
#include <vector>

#include "gfx/drivers/driver.h"
#include "gfx/screen.h"
#include "harness/painted_scene.h"
#include "support/test_support.h"
#include "harness/weston_server.h"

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

TEST(WestonDriver, ShowsTheFramebufferPixelForPixelUnderLibdecorsTitleBar) {
  test::WestonServer weston;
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
}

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

class ProgramOnWeston : public ::testing::TestWithParam<Setting> {};

TEST_P(ProgramOnWeston, ShowsItsFallingSnowAndEndsOnSigterm) {
  const Setting& setting = GetParam();
  test::WestonServer weston;
  if (!weston.running()) GTEST_SKIP() << "weston cannot run here; see " << weston.dir() << "/weston.log";
  if ((setting.hide_library || setting.hide_plugins) && std::system("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here to hide libdecor in";
  const std::string library = LibdecorFile();
  ASSERT_FALSE(library.empty()) << "libdecor is not installed (tools/install-deps.sh --tests)";
  const std::string plugins = std::filesystem::path(library).parent_path().string() + "/libdecor/plugins-1";
  const std::vector<uint32_t> scene = test::PaintedScene();
  const test::Screenshot before = weston.Grab();

  // What is hidden is covered in a mount namespace of the program's own: an empty file for
  // the library, an empty folder for the plugins.
  const std::string empty = test::MakeTempDir("no-plugins");
  std::string hide = "true";
  if (setting.hide_library) hide += " && mount --bind /dev/null " + test::ShellQuote(library);
  if (setting.hide_plugins) hide += " && mount --bind " + test::ShellQuote(empty) + " " + test::ShellQuote(plugins);
  test::ChildEnv env(weston.ClientEnv());
  const std::string script = hide + " && exec \"$0\" --radio off";
  const char* argv[] = {"unshare", "-m", "sh", "-c", script.c_str(), KX_PROGRAM_PATH, nullptr};
  const std::string errors = test::MakeTempDir("weston-program") + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "unshare", &actions, nullptr, const_cast<char**>(argv), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  struct Reaper {
    pid_t& pid;
    ~Reaper() {
      if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  // Past the paint and the prompt (slow under the sanitizers): the scene, but for snow.
  test::Screenshot shot;
  Place at;
  for (const auto start = Clock::now(); !at.found && Clock::now() - start < 20s; std::this_thread::sleep_for(200ms)) {
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended; " << errors;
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

  kill(pid, SIGTERM);
  int status = -1;
  for (const auto start = Clock::now(); Clock::now() - start < 3s; std::this_thread::sleep_for(5ms))
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
  ASSERT_EQ(pid, -1) << "still running 3 s after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "; " << errors;
}

const Setting kSettings[] = {
    {"Decorated", "libdecor and its plugin are installed", false, false, true},
    {"WithoutLibdecor", "libdecor is not installed", true, false, false},
    {"WithoutPlugins", "libdecor has no plugin", false, true, false},
};
INSTANTIATE_TEST_SUITE_P(Libdecor, ProgramOnWeston, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::gfx
