// SPDX-License-Identifier: GPL-2.0-or-later
// The "DirectX" driver under Xvfb: chosen first, the same pixels as "GDI", the fall-back on a
// display without shared memory, the "ZODEV" choice, full screen and back, key states and
// the display modes.
#include <gtest/gtest.h>
// After GoogleTest: X11 defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/snowflakes.h"
#include "gfx/draw.h"
#include "gfx/drivers/driver.h"
#include "gfx/drivers/window_thread.h"
#include "gfx/palette.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/screen.h"
#include "gfx/image.h"
#include "gfx/window_scale.h"
#include "runtime/runtime.h"
#include "support/gfx_fixture.h"
#include "support/test_support.h"
#include "harness/xvfb_server.h"

namespace kx::gfx {
namespace {

using namespace std::chrono_literals;

// A pattern that differs in every row and column and in all three channels.
uint32_t PatternPixel(int x, int y) {
  return (static_cast<uint32_t>(x * 7 + y) & 0xFF) << 16 | (static_cast<uint32_t>(y * 3) & 0xFF) << 8 |
         (static_cast<uint32_t>(x ^ y) & 0xFF);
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

struct WindowShot {
  int x = 0, y = 0, w = 0, h = 0;  // client area on the root window
  std::vector<uint32_t> pixels;
  uint32_t at(int px, int py) const { return pixels[static_cast<size_t>(py) * w + px]; }
};

// The window's client area as the server shows it, read on a connection of the test's own.
WindowShot Shoot(const std::string& display) {
  WindowShot shot;
  WindowLock();
  const Window window = x11.window;
  WindowUnlock();
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d || !window) {
    if (d) XCloseDisplay(d);
    return shot;
  }
  XWindowAttributes a;
  Window child;
  if (XGetWindowAttributes(d, window, &a) &&
      XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &shot.x, &shot.y, &child)) {
    if (XImage* image = XGetImage(d, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      shot.w = a.width;
      shot.h = a.height;
      shot.pixels.resize(static_cast<size_t>(a.width) * a.height);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
          shot.pixels[static_cast<size_t>(y) * a.width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return shot;
}

// Counts the pixels of the shot that differ from the pattern enlarged scale times at (ox, oy);
// everything outside the image must be black.
int Mismatches(const WindowShot& shot, int w, int h, int ox = 0, int oy = 0, int scale = 1) {
  int bad = 0;
  for (int y = 0; y < shot.h; ++y) {
    for (int x = 0; x < shot.w; ++x) {
      const int ix = (x - ox) / scale, iy = (y - oy) / scale;
      const bool inside = x >= ox && y >= oy && ix < w && iy < h;
      const uint32_t want = inside ? PatternPixel(ix, iy) : 0;
      if (shot.at(x, y) != want) ++bad;
    }
  }
  return bad;
}

// Waits until the shot shows the pattern (the update cycle is 10 ms) or 2 s have passed.
WindowShot ShootWhenShown(const std::string& display, int w, int h, int ox = 0, int oy = 0, int scale = 1) {
  WindowShot shot;
  for (int i = 0; i < 100; ++i) {
    shot = Shoot(display);
    if (shot.w > 0 && Mismatches(shot, w, h, ox, oy, scale) == 0) break;
    std::this_thread::sleep_for(20ms);
  }
  return shot;
}

int RunTool(const std::string& command) { return std::system(command.c_str()); }

class DirectXDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    display_ = std::make_unique<test::EnvGuard>("DISPLAY", server_.display().c_str());
  }
  void TearDown() override {
    test::DrainKeyBuffer();
    CloseMode();
  }

  test::XvfbServer server_{"1280x1024x24"};
  std::unique_ptr<test::EnvGuard> display_;
};

TEST_F(DirectXDriver, ZodevChoosesTheDriverAndEveryWindowDriverShowsTheSamePixels) {
  struct Case {
    const char* zodev;  // null: unset
    const DisplayDriver* expected;
  };
  const Case kCases[] = {
      {nullptr, &DriverDirectX}, {"DirectX", &DriverDirectX}, {"gdi", &DriverGdi},
      {"GDI", &DriverGdi},       {"null", &DriverNull},       {"NULL", &DriverNull},
      // "OpenGL" refuses a mode without the opengl flag; a name of no driver counts as none.
      {"OpenGL", &DriverDirectX}, {"nosuchdriver", &DriverDirectX},
  };
  for (const Case& c : kCases) {
    test::EnvGuard zodev("ZODEV", c.zodev);
    ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0) << (c.zodev ? c.zodev : "(unset)");
    EXPECT_EQ(screen_context->driver, c.expected) << (c.zodev ? c.zodev : "(unset)");
    if (c.expected != &DriverNull) {
      DrawPattern();
      const WindowShot shot = ShootWhenShown(server_.display(), 302, 460);
      EXPECT_EQ(shot.w, 302);
      EXPECT_EQ(shot.h, 460);
      EXPECT_EQ(Mismatches(shot, 302, 460), 0) << (c.zodev ? c.zodev : "(unset)");
    }
    CloseMode();
  }
}

// The framebuffer as the server should show it: 0xRRGGBB per pixel, through the palette at
// 8 bits. Read under the lock, so that no half-drawn step is taken.
std::vector<uint32_t> FramebufferPixels() {
  ScreenContext* s = screen_context;
  std::vector<uint32_t> pixels(static_cast<size_t>(s->w) * s->h);
  ScreenLockProgram();
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) {
      const uint8_t* p = s->framebuffer + static_cast<size_t>(y) * s->pitch + static_cast<size_t>(x) * s->bpp;
      uint32_t v;
      if (s->bpp == 4) {
        std::memcpy(&v, p, 4);
        v &= 0xFFFFFF;
      } else {
        const uint32_t e = s->device_palette[*p];  // red low
        v = (e & 0xFF) << 16 | (e & 0xFF00) | ((e >> 16) & 0xFF);
      }
      pixels[static_cast<size_t>(y) * s->w + x] = v;
    }
  ScreenUnlockProgram();
  return pixels;
}

// Waits until the window shows the framebuffer (at most 2 s); the number of pixels that
// still differ. A client area larger than the picture (full screen) shows it enlarged by the
// largest whole factor that fits, centred, black around it.
int ShownDifferences(const std::string& display) {
  const std::vector<uint32_t> want = FramebufferPixels();
  const int w = screen_context->w, h = screen_context->h;
  int bad = -1;
  for (int i = 0; i < 100 && bad != 0; ++i) {
    const WindowShot shot = Shoot(display);
    bad = shot.w >= w && shot.h >= h ? 0 : 1 << 30;
    const int scale = bad ? 1 : std::min(shot.w / w, shot.h / h);
    const int ox = (shot.w - w * scale) / 2, oy = (shot.h - h * scale) / 2;
    for (int y = 0; !bad && y < shot.h; ++y)
      for (int x = 0; x < shot.w; ++x) {
        const int ix = (x - ox) / scale, iy = (y - oy) / scale;
        const bool inside = x >= ox && y >= oy && ix < w && iy < h;
        bad += shot.at(x, y) != (inside ? want[static_cast<size_t>(iy) * w + ix] : 0u);
      }
    if (bad) std::this_thread::sleep_for(20ms);
  }
  return bad;
}

// Squares of the first 16 palette entries over a palette mode's framebuffer.
void DrawChequer() {
  ScreenContext* s = screen_context;
  ScreenLockProgram();
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x) s->framebuffer[y * s->pitch + x] = static_cast<uint8_t>((x / 8 + y / 8) & 15);
  std::memset(s->dirty_lines, 1, static_cast<size_t>(s->h));
  ScreenUnlockProgram();
}

// Ten snowflakes in a column each, none drawn yet.
void PlaceFlakes() {
  for (int slot = 1; slot <= 10; ++slot) {
    app::flake_x[slot] = slot * 27;
    app::flake_y[slot] = slot * 43 - 30;
    app::flake_visible[slot] = 0;
    std::memset(app::flake_under[slot], 0, sizeof app::flake_under[slot]);
  }
}

double FixedDrift(float) { return 0.5; }  // drift 3: one column to the right
void ShortSleep(int32_t) { std::this_thread::sleep_for(1ms); }

// Updates send only what changed since the last frame sent: after snowflakes fell over a
// picture (rows drawn over with what they held included), after a palette change at 8 bits
// (same pixels, other colours) and after a full-screen switch, the server shows exactly the
// framebuffer on both window drivers.
TEST_F(DirectXDriver, ServerShowsTheFramebufferAfterAnimationOnBothDrivers) {
  for (const char* driver : {"DirectX", "GDI"}) {
    test::EnvGuard zodev("ZODEV", driver);
    ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0) << driver;
    DrawPattern();
    EXPECT_EQ(ShownDifferences(server_.display()), 0) << driver;
    PlaceFlakes();
    for (int step = 0; step < 300; ++step) app::StepFlakeWith(1 + step % 10, FixedDrift, ShortSleep);
    EXPECT_EQ(ShownDifferences(server_.display()), 0) << driver << ": after the snowflakes";
    // The same pixels drawn again: nothing to send, and nothing lost.
    DrawPattern();
    EXPECT_EQ(ShownDifferences(server_.display()), 0) << driver << ": after the picture again";
    CloseMode();

    ASSERT_EQ(ScreenMode(13, 0, 0, 0, 0), 0) << driver;
    DrawChequer();
    EXPECT_EQ(ShownDifferences(server_.display()), 0) << driver << ": at 8 bits";
    ScreenLockProgram();  // palette operations run under the lock, as the statements take it
    SetPaletteEntry(5, 0x3F0020);  // blue high, green none, red half
    ScreenUnlockProgram();
    EXPECT_EQ(ShownDifferences(server_.display()), 0) << driver << ": after the palette change";
    CloseMode();
  }
}

// The update thread sleeps once nothing is left to show: each change below comes while it
// sleeps, and the window shows exactly the framebuffer afterwards, on both window drivers.
// The drawing marks only the columns it touched; whole rows go out for what changes every
// pixel's look or place.
TEST_F(DirectXDriver, EveryChangeMadeWhileTheUpdateThreadSleepsIsShown) {
  const std::string env = "DISPLAY=" + server_.display() + " ";
  const auto page_set = [](int work, int visible) { rt::Runtime().hooks.page_set(work, visible); };
  const auto box = [](int x1, int y1, int x2, int y2, uint32_t colour) {
    DrawLine(nullptr, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
             static_cast<float>(y2), colour, LINE_FILLED_BOX, 0xFFFF, 0);
  };
  const auto animate = [](int steps) {
    for (int step = 0; step < steps; ++step) app::StepFlakeWith(1 + step % 10, FixedDrift, ShortSleep);
  };
  struct Case {
    const char* what;
    int mode;  // 13, or 0 for 302 x 460 at 32 bits with two pages
    std::function<void()> change;
  };
  const Case kCases[] = {
      {"one pixel at the last column of the last row", 0, [&] { box(301, 459, 301, 459, 0xABCDEF); }},
      {"one pixel at the first column of the first row", 0, [&] { box(0, 0, 0, 0, 0x123456); }},
      {"a line across two spans of one row", 0,
       [&] {
         box(3, 200, 3, 200, 0x00FF00);
         DrawLine(nullptr, 290, 200, 250, 230, 0xFF0000, LINE_PLAIN, 0xFFFF, 0);
       }},
      {"a page flip to a page drawn while hidden, and back", 0,
       [&] {
         page_set(1, 0);
         box(0, 0, 301, 459, 0x204060);
         box(40, 40, 80, 90, 0xFFFF00);
         page_set(1, 1);
         std::this_thread::sleep_for(50ms);
         page_set(0, 0);
       }},
      {"a view that changes between presents", 0,
       [&] {
         SetView(20, 30, 120, 140, 0x0000FF, 0xFFFFFF, 0);
         box(0, 0, 400, 60, 0xFF00FF);  // clipped to the view
         std::this_thread::sleep_for(30ms);
         SetView(150, 300, 299, 450, 0x00FFFF, 0x808080, 0);
         box(100, 320, 400, 330, 0x00FF80);
         SetView(-32768, -32768, -32768, -32768, 0, 0, 0);
       }},
      {"drawing while the window is hidden, then shown", 0,
       [&] {
         ::Display* d = XOpenDisplay(server_.display().c_str());
         WindowLock();
         const Window window = x11.window;
         WindowUnlock();
         XUnmapWindow(d, window);
         XSync(d, False);
         std::this_thread::sleep_for(30ms);
         box(100, 100, 200, 110, 0x0F0F0F);
         animate(40);
         std::this_thread::sleep_for(30ms);
         XMapWindow(d, window);
         XSync(d, False);
         XCloseDisplay(d);
       }},
      {"a full-screen switch during the animation", 0,
       [&] {
         std::thread key([&] { RunTool(env + "xdotool key --clearmodifiers alt+Return"); });
         animate(200);
         key.join();
         animate(50);
       }},
      {"the switch back during the animation", 0,
       [&] {
         std::thread key([&] { RunTool(env + "xdotool key --clearmodifiers alt+Return"); });
         animate(200);
         key.join();
         animate(50);
       }},
      {"a palette change at 8 bits with no pixel drawn", 13,
       [&] {
         ScreenLockProgram();
         SetPaletteEntry(5, 0x3F0020);
         ScreenUnlockProgram();
       }},
  };
  for (const char* driver : {"DirectX", "GDI"}) {
    test::EnvGuard zodev("ZODEV", driver);
    int mode = -1;
    for (const Case& c : kCases) {
      if (c.mode != mode) {
        CloseMode();
        mode = c.mode;
        if (mode == 0) {
          ASSERT_EQ(ScreenRes(302, 460, 32, 2, 0, 0), 0) << driver;
          DrawPattern();
          PlaceFlakes();
          // The key goes to the window under the pointer.
          const WindowShot at = Shoot(server_.display());
          RunTool(env + "xdotool mousemove " + std::to_string(at.x + 150) + " " + std::to_string(at.y + 200));
        } else {
          ASSERT_EQ(ScreenMode(mode, 0, 0, 0, 0), 0) << driver;
          DrawChequer();
        }
        ASSERT_EQ(ShownDifferences(server_.display()), 0) << driver;
      }
      // Past the 10 ms cadence: the thread sleeps until told.
      std::this_thread::sleep_for(50ms);
      c.change();
      EXPECT_EQ(ShownDifferences(server_.display()), 0) << driver << ": " << c.what;
    }
    CloseMode();
  }
}

// A still picture costs the update thread no wake-up at all; a drawing wakes it.
TEST_F(DirectXDriver, AStillPictureLeavesTheUpdateThreadAsleep) {
  for (const char* driver : {"DirectX", "GDI"}) {
    test::EnvGuard zodev("ZODEV", driver);
    ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0) << driver;
    DrawPattern();
    ASSERT_EQ(ShownDifferences(server_.display()), 0) << driver;
    std::this_thread::sleep_for(100ms);
    const long before = test::UpdateThreadWakeUps();
    ASSERT_GE(before, 0) << driver;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(test::UpdateThreadWakeUps(), before) << driver;
    DrawLine(nullptr, 150, 150, 150, 150, 0xFEDCBA, LINE_FILLED_BOX, 0xFFFF, 0);
    EXPECT_EQ(ShownDifferences(server_.display()), 0) << driver;
    EXPECT_GT(test::UpdateThreadWakeUps(), before) << driver;
    CloseMode();
  }
}

// A mode that shows every framebuffer row twice (640 x 200 as 640 x 400), enlarged by a whole
// factor: each window row shows its own framebuffer row, on both drivers.
TEST_F(DirectXDriver, DoubledRowsModeEnlargedShowsEveryRowInItsPlace) {
  struct ScaleReset {
    ~ScaleReset() { SetWindowScale(0); }
  } reset;
  ASSERT_EQ(SetWindowScale(2), 0);
  for (const char* driver : {"DirectX", "GDI"}) {
    test::EnvGuard zodev("ZODEV", driver);
    ASSERT_EQ(ScreenMode(8, 0, 0, 0, 0), 0) << driver;
    ScreenContext* s = screen_context;
    ASSERT_EQ(s->scanline_size, 2);
    ScreenLock();
    for (int y = 0; y < s->h; ++y) {
      std::memset(s->framebuffer + static_cast<size_t>(y) * s->pitch, 1 + y % 15, static_cast<size_t>(s->w) * s->bpp);
      s->dirty_lines[y] = 1;
    }
    ScreenUnlock();
    const std::vector<uint32_t> want = FramebufferPixels();
    int bad = -1;
    for (int i = 0; i < 100 && bad != 0; ++i) {
      const WindowShot shot = Shoot(server_.display());
      bad = shot.w == 2 * s->w && shot.h == 4 * s->h ? 0 : 1 << 30;
      for (int y = 0; bad < (1 << 30) && y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x) bad += shot.at(x, y) != want[static_cast<size_t>(y / 4) * s->w + x / 2];
      if (bad) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(bad, 0) << driver;
    CloseMode();
  }
}

TEST_F(DirectXDriver, RefusesOpenGlAndShapedWindows) {
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, MODE_SHAPED_WINDOW, 0), 0);
  EXPECT_EQ(screen_context->driver, &DriverGdi);
  CloseMode();
  test::EnvGuard zodev("ZODEV", "DirectX");
  ASSERT_EQ(ScreenRes(64, 48, 32, 1, MODE_SHAPED_WINDOW, 0), 0);
  EXPECT_EQ(screen_context->driver, &DriverGdi);
}

TEST_F(DirectXDriver, SixteenBitModeShowsWhatGdiShows) {
  std::vector<uint32_t> shown[2];
  const char* names[2] = {"DirectX", "GDI"};
  for (int k = 0; k < 2; ++k) {
    test::EnvGuard zodev("ZODEV", names[k]);
    ASSERT_EQ(ScreenRes(64, 40, 16, 1, 0, 0), 0);
    ASSERT_EQ(screen_context->driver, k == 0 ? &DriverDirectX : &DriverGdi);
    ScreenContext* s = screen_context;
    ScreenLock();
    for (int y = 0; y < s->h; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(s->framebuffer + static_cast<size_t>(y) * s->pitch);
      for (int x = 0; x < s->w; ++x) row[x] = static_cast<uint16_t>((x & 31) << 11 | y << 5 | (x ^ y));
      s->dirty_lines[y] = 1;
    }
    ScreenUnlock();
    // Wait until the whole pattern is on the server: the corner shown and two shots alike.
    WindowShot shot, previous;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(20ms);
      previous = shot;
      shot = Shoot(server_.display());
      if (shot.w != 0 && shot.at(63, 39) != 0 && shot.pixels == previous.pixels) break;
    }
    ASSERT_EQ(shot.w, 64);
    shown[k] = shot.pixels;
    CloseMode();
  }
  EXPECT_NE(shown[0][63 + 39 * 64], 0u);
  EXPECT_EQ(shown[0], shown[1]);
}

TEST_F(DirectXDriver, AltEnterToFullScreenAndBackKeepsPositionAndPixels) {
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverDirectX);
  screen_context->driver->set_window_pos(37, 51);
  DrawPattern();
  WindowShot before = ShootWhenShown(server_.display(), 302, 460);
  ASSERT_EQ(Mismatches(before, 302, 460), 0);
  EXPECT_EQ(before.x, 37);
  EXPECT_EQ(before.y, 51);

  const std::string env = "DISPLAY=" + server_.display() + " ";
  ASSERT_EQ(RunTool(env + "xdotool mousemove 100 100 key --clearmodifiers alt+Return"), 0);
  // 1280 x 1024 holds the image twice (604 x 920), centred with black around it.
  const WindowShot full = ShootWhenShown(server_.display(), 302, 460, 338, 52, 2);
  EXPECT_EQ(full.w, 1280);
  EXPECT_EQ(full.h, 1024);
  EXPECT_EQ(full.x, 0);
  EXPECT_EQ(full.y, 0);
  EXPECT_EQ(Mismatches(full, 302, 460, 338, 52, 2), 0);

  ASSERT_EQ(RunTool(env + "xdotool key --clearmodifiers alt+Return"), 0);
  WindowShot after;
  for (int i = 0; i < 100; ++i) {
    after = ShootWhenShown(server_.display(), 302, 460);
    if (after.w == 302) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(after.w, 302);
  EXPECT_EQ(after.x, 37);
  EXPECT_EQ(after.y, 51);
  EXPECT_EQ(Mismatches(after, 302, 460), 0);
}

TEST_F(DirectXDriver, KeyStatesComeFromTheWholeKeyboard) {
  ASSERT_EQ(ScreenRes(64, 48, 32, 1, 0, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverDirectX);
  const std::string env = "DISPLAY=" + server_.display() + " ";
  struct Case {
    const char* key;  // xdotool name
    int slot;         // scan code
  };
  // Right Ctrl and the grey Home key are extended keys: they light their base scan code.
  const Case kCases[] = {{"a", 0x1E}, {"Control_R", 0x1D}, {"Home", 0x47}, {"F1", 0x3B}};
  for (const Case& c : kCases) {
    const auto key_state = [&] {
      WindowLock();
      const int v = screen_context->key[c.slot];
      WindowUnlock();
      return v;
    };
    ASSERT_EQ(RunTool(env + "xdotool keydown " + c.key), 0);
    int down = 0;
    for (int i = 0; i < 100 && !(down = key_state()); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(RunTool(env + "xdotool keyup " + c.key), 0);
    int up = 1;
    for (int i = 0; i < 100 && (up = key_state()); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(down, 1) << c.key;
    EXPECT_EQ(up, 0) << c.key;
  }
}

TEST_F(DirectXDriver, VerticalBlankWaitReturnsAndFetchModesListsTheScreen) {
  ASSERT_EQ(ScreenRes(64, 48, 32, 1, 0, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverDirectX);
  // The Present extension's library is loaded by the first wait, not by the mode.
  EXPECT_EQ(dlopen("libXpresent.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr);
  // Three waits span at least two whole frames of the server's 60 Hz clock.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) screen_context->driver->wait_vsync();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
  EXPECT_NE(dlopen("libXpresent.so.1", RTLD_NOW | RTLD_NOLOAD), nullptr);

  int count = -1;
  int* modes = DriverDirectX.fetch_modes(32, &count);
  ASSERT_NE(modes, nullptr);
  bool has_screen = false;
  for (int i = 0; i < count; ++i) has_screen = has_screen || modes[i] == (1280 << 16 | 1024);
  EXPECT_TRUE(has_screen);
  std::free(modes);
  count = -1;
  EXPECT_EQ(DriverDirectX.fetch_modes(16, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(DirectXFallback, DisplayWithoutSharedMemoryFallsBackToGdi) {
  test::XvfbServer server("640x480x24", {"-extension", "MIT-SHM"});
  ASSERT_TRUE(server.running());
  test::EnvGuard display("DISPLAY", server.display().c_str());
  test::EnvGuard zodev("ZODEV", "DirectX");
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_context->driver, &DriverGdi);
  DrawPattern();
  const WindowShot shot = ShootWhenShown(server.display(), 302, 460);
  EXPECT_EQ(Mismatches(shot, 302, 460), 0);
  CloseMode();
}

// Segments of System V shared memory that this process created and that still exist.
int OwnSegments() {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // header
  int n = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, shmid, perms, size, cpid;
    if (fields >> key >> shmid >> perms >> size >> cpid && cpid == getpid()) ++n;
  }
  return n;
}

// A server in an IPC namespace of its own offers MIT-SHM but cannot attach our segments, as
// a display on another machine: "DirectX" fails at the attach, leaves no segment behind,
// and "GDI" takes over.
TEST(DirectXFallback, SegmentTheServerCannotAttachFallsBackToGdi) {
  const std::string bin = test::MakeTempDir("unshared-xvfb");
  {
    std::ofstream wrapper(bin + "/Xvfb");
    wrapper << "#!/bin/sh\nexec unshare --ipc /usr/bin/Xvfb \"$@\"\n";
  }
  ASSERT_EQ(chmod((bin + "/Xvfb").c_str(), 0755), 0);
  const std::string path = bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  std::unique_ptr<test::XvfbServer> server;
  {
    test::EnvGuard search("PATH", path.c_str());
    server = std::make_unique<test::XvfbServer>("640x480x24");
  }
  if (!server->running()) GTEST_SKIP() << "this system does not let Xvfb have an IPC namespace of its own";
  test::EnvGuard display("DISPLAY", server->display().c_str());
  test::EnvGuard zodev("ZODEV", nullptr);
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_context->driver, &DriverGdi);
  EXPECT_EQ(OwnSegments(), 0);
  DrawPattern();
  EXPECT_EQ(Mismatches(ShootWhenShown(server->display(), 302, 460), 302, 460), 0);
  CloseMode();
}

}  // namespace
}  // namespace kx::gfx
