// SPDX-License-Identifier: GPL-2.0-or-later
// The "OpenGL" driver under Xvfb, through a small program of our own: a mode with the opengl
// flag clears to a known colour and reads it back from the window; no libGL, no GLX or a
// refused flag combination make the mode set fail cleanly.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/test_support.h"
#include "harness/xvfb_server.h"

namespace kx::test {
namespace {

struct ProbeRun {
  int status = -1;  // exit status, or -1 when the program did not end normally
  std::string output;
};

ProbeRun RunGlProbe(const std::string& env, const std::string& flags_hex) {
  ProbeRun run;
  const std::string command = "env " + env + " " KX_GL_PROBE " " + flags_hex + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) run.output += buf;
  const int status = pclose(pipe);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

TEST(OpenGlDriver, ClearsFlipsAndShowsTheColourOrFailsCleanly) {
  XvfbServer server("1024x768x24");
  ASSERT_TRUE(server.running());
  XvfbServer no_glx("640x480x24", {"-extension", "GLX"});
  ASSERT_TRUE(no_glx.running());
  // A libGL.so.1 that is no library at all stands for a system without OpenGL.
  const std::string broken = MakeTempDir("nogl");
  std::ofstream(broken + "/libGL.so.1") << "not a library\n";

  const std::string on = "DISPLAY=" + server.display();
  struct Case {
    const char* what;
    std::string env;
    const char* flags;
    int status;
    const char* output;
  };
  const Case kCases[] = {
      {"plain request", on, "0", 0, "driver=OpenGL pixel=336699\n"},
      {"stencil, accumulation and samples", on, "70000", 0, "driver=OpenGL pixel=336699\n"},
      {"named by ZODEV", on + " ZODEV=opengl", "0", 0, "driver=OpenGL pixel=336699\n"},
      // "GDI" refuses the opengl flag; the other passes still find "OpenGL".
      {"ZODEV names a driver that refuses", on + " ZODEV=GDI", "0", 0, "driver=OpenGL pixel=336699\n"},
      // A full screen of 64 x 48 cannot be had: the window pass serves it.
      {"full screen falls back to a window", on, "1", 0, "driver=OpenGL pixel=336699\n"},
      {"no_frame is refused by every driver", on, "8", 2, "mode=1 error=1\n"},
      {"libGL cannot be loaded", on + " LD_LIBRARY_PATH=" + broken, "0", 2, "mode=1 error=1\n"},
      {"display without GLX", "DISPLAY=" + no_glx.display(), "0", 2, "mode=1 error=1\n"},
  };
  for (const Case& c : kCases) {
    const ProbeRun run = RunGlProbe(c.env, c.flags);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.output;
    EXPECT_EQ(run.output, c.output) << c.what;
  }
}

}  // namespace
}  // namespace kx::test
