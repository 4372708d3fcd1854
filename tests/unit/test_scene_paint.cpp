// SPDX-License-Identifier: GPL-2.0-or-later
// The program's start-up and background paint on the "Null" driver, and the exit sequence.
// (The whole program's run and end are in test_program.cpp.)
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "app/pictures.h"
#include "app/scene.h"
#include "gfx/screen.h"
#include "runtime/runtime.h"
#include "support/test_support.h"

namespace kx::app {
namespace {

uint32_t ScreenPixel(int x, int y) {
  uint32_t v;
  std::memcpy(&v, gfx::screen_context->framebuffer + y * gfx::screen_context->pitch + x * 4, 4);
  return v;
}

TEST(ScenePaint, PaintsThePictureOffsetByOnePixel) {
  test::EnvGuard env("ZODEV", "null");
  StartRuntime(0, nullptr);
  SetSceneMode();
  ASSERT_NE(gfx::screen_context, nullptr);
  FillPictures();
  paint_index = 0;
  PaintBackground();
  EXPECT_EQ(paint_index, 138920);  // one DrawLine call per word painted
  for (int x = 0; x < 302; ++x) EXPECT_EQ(ScreenPixel(x, 0), 0xFF000000u) << x;
  for (int y = 0; y < 460; ++y) EXPECT_EQ(ScreenPixel(0, y), 0xFF000000u) << y;
  EXPECT_EQ(ScreenPixel(1, 1), BackgroundPicture[0]);
  for (int y = 1; y < 460; ++y)
    for (int x = 1; x < 302; ++x)
      ASSERT_EQ(ScreenPixel(x, y), BackgroundPicture[(y - 1) * 302 + (x - 1)]) << x << "," << y;
  // Every painted row is marked for the display (the mode set marked them all before).
  std::memset(gfx::screen_context->dirty_lines, 0, 460);
  paint_index = 0;
  PaintBackground();
  for (int y = 0; y < 460; ++y) EXPECT_EQ(gfx::screen_context->dirty_lines[y], y == 0 ? 0 : 1) << y;
  gfx::CloseMode();
}

// A fresh process sets a mode and ends: its driver's exit (CloseMode) runs while the runtime
// is still started, and the runtime's finish runs after it.
TEST(ScenePaint, ExitHandlersRunCloseModeFirst) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    execl(KX_EXIT_ORDER_PROBE, KX_EXIT_ORDER_PROBE, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[64] = {};
  ssize_t n = 0, got;
  while (n < 63 && (got = read(fds[0], buf + n, sizeof buf - 1 - n)) > 0) n += got;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_STREQ(buf, "close-mode:1 finish:0\n");
}

}  // namespace
}  // namespace kx::app
