// SPDX-License-Identifier: GPL-2.0-or-later
// The "GDI" driver and the X11 window side against a private Xvfb: the window and its texts,
// the pixels on the server, keys and mouse from XTEST, the close button, a 16-bit screen,
// full screen, the shaped window, and a server that goes away.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/pictures.h"
#include "app/scene.h"
#include "gfx/drivers/x11/x11.h"
#include "gfx/key_buffer.h"
#include "gfx/screen.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"
#include "runtime/terminal_keys.h"
#include "runtime/rt_string.h"
#include "support/gfx_fixture.h"
#include "support/test_support.h"
#include "harness/xvfb_server.h"

namespace kx::gfx {
namespace {

using namespace std::chrono_literals;

// Polls until ok() holds or ten seconds have passed: a sanitizer build on a busy machine may
// take seconds to pass an event from the X server to the key or event buffer.
bool WaitFor(const std::function<bool()>& ok) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return ok();
}

std::string WindowProperty(Display* d, Window w, const char* name) {
  const Atom atom = XInternAtom(d, name, False);
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(d, w, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success && data) {
    value.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return value;
}

uint32_t Framebuffer32(int x, int y) {
  uint32_t v;
  std::memcpy(&v, screen_context->framebuffer + y * screen_context->pitch + x * 4, 4);
  return v;
}

// Writes one pixel of a 32-bit mode the way drawing does: under the lock, row marked.
void PutPixel32(int x, int y, uint32_t colour) {
  ScreenLockProgram();
  std::memcpy(screen_context->framebuffer + y * screen_context->pitch + x * 4, &colour, 4);
  screen_context->dirty_lines[y] = 1;
  ScreenUnlockProgram();
}

// Runs xdotool against the test's server; true when it succeeded.
bool Xdotool(const std::string& display, const std::string& args) {
  const std::string command = "DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Codes in the key buffer, oldest first, waiting until `count` arrived.
std::vector<int32_t> TakeKeys(size_t count) {
  std::vector<int32_t> codes;
  WaitFor([&] {
    while (int32_t c = KeyBufferGet()) codes.push_back(c);
    return codes.size() >= count;
  });
  return codes;
}

std::vector<WindowEvent> TakeEvents() {
  std::vector<WindowEvent> events;
  WindowEvent e;
  while (PollEvent(&e)) events.push_back(e);
  return events;
}

bool HasEvent(const std::vector<WindowEvent>& events, int32_t type, int32_t a = -1) {
  for (const WindowEvent& e : events)
    if (e.type == type && (a == -1 || e.a == a)) return true;
  return false;
}

class WindowGdi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::XvfbServer("640x480x24"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server_->running()) << "Xvfb did not start";
    display_env_ = std::make_unique<test::EnvGuard>("DISPLAY", server_->display().c_str());
    driver_env_ = std::make_unique<test::EnvGuard>("ZODEV", "GDI");
    viewer_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(viewer_, nullptr);
  }
  // The program's mode in a window that has the keyboard focus.
  void OpenActiveWindow() {
    ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
    ASSERT_TRUE(WaitFor([] {
      ScreenLockProgram();
      const bool active = window_state.is_active;
      ScreenUnlockProgram();
      return active;
    }));
  }

  void TearDown() override {
    test::DrainKeyBuffer();
    CloseMode();
    if (viewer_) XCloseDisplay(viewer_);
  }

  // The framebuffer as the server shows it, 0x00RRGGBB per pixel.
  std::vector<uint32_t> ReadBack(int w, int h) {
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(viewer_, x11.window, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return pixels;
  }

  static test::XvfbServer* server_;
  std::unique_ptr<test::EnvGuard> display_env_, driver_env_;
  Display* viewer_ = nullptr;
};

test::XvfbServer* WindowGdi::server_ = nullptr;

TEST_F(WindowGdi, OpensACentredWindowWithClassTitleAndClientSize) {
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverGdi);
  const Window w = x11.window;
  ASSERT_NE(w, 0u);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(viewer_, w, &attributes));
  EXPECT_EQ(attributes.width, 302);
  EXPECT_EQ(attributes.height, 460);
  EXPECT_EQ(attributes.x, (640 - 302) / 2);
  EXPECT_EQ(attributes.y, (480 - 460) / 2);
  EXPECT_EQ(attributes.map_state, IsViewable);
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(viewer_, w, &hint));
  EXPECT_EQ(std::string(hint.res_class), std::string("kxgfxclass_") + WindowTitle());
  XFree(hint.res_name);
  XFree(hint.res_class);

  // A new title reaches both the plain and the UTF-8 name, also while the program holds the
  // framebuffer lock.
  char title[] = "weihnachten";
  rt::RtString text{title, sizeof title - 1, sizeof title - 1};
  ScreenLockProgram();
  SetWindowTitle(&text);
  ScreenUnlockProgram();
  EXPECT_TRUE(WaitFor([&] { return WindowProperty(viewer_, w, "WM_NAME") == title; }));
  EXPECT_EQ(WindowProperty(viewer_, w, "_NET_WM_NAME"), title);
}

TEST_F(WindowGdi, TheServerShowsTheFramebufferAfterThePaint) {
  app::RenderScene(0);
  ASSERT_NE(screen_context, nullptr);
  ASSERT_EQ(screen_context->driver, &DriverGdi);
  std::vector<uint32_t> expected(302 * 460);
  for (int y = 0; y < 460; ++y)
    for (int x = 0; x < 302; ++x) expected[y * 302 + x] = Framebuffer32(x, y) & 0xFFFFFF;
  // Column 0 and row 0 stay as the clear left them; the picture sits one pixel in.
  EXPECT_EQ(expected[0], 0u);
  EXPECT_EQ(expected[1 * 302 + 1], app::BackgroundPicture[0] & 0xFFFFFF);
  std::vector<uint32_t> shown;
  EXPECT_TRUE(WaitFor([&] { return (shown = ReadBack(302, 460)) == expected; }));
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(shown[i], expected[i]) << "x " << i % 302 << " y " << i / 302;

  // One changed pixel later: it reaches the server, and nothing else changes.
  PutPixel32(150, 300, 0x00123456);
  expected[300 * 302 + 150] = 0x123456;
  EXPECT_TRUE(WaitFor([&] { return ReadBack(302, 460) == expected; }));
}

TEST_F(WindowGdi, KeysFromXtestArriveAsKeyCodes) {
  ASSERT_NO_FATAL_FAILURE(OpenActiveWindow());
  TakeEvents();
  ASSERT_TRUE(Xdotool(server_->display(), "key a shift+a F1 Escape adiaeresis ctrl+c"));
  const std::vector<int32_t> codes = TakeKeys(6);
  EXPECT_EQ(codes, (std::vector<int32_t>{0x61, 0x41, 0x3BFF, 0x1B, 0x84, 0x03}));
  const std::vector<WindowEvent> events = TakeEvents();
  // A press of A: its scan code and character; its release.
  EXPECT_TRUE(HasEvent(events, EVENT_KEY_PRESS, 0x1E));
  EXPECT_TRUE(HasEvent(events, EVENT_KEY_RELEASE, 0x1E));
  for (const WindowEvent& e : events)
    if (e.type == EVENT_KEY_PRESS && e.a == 0x1E) {
      EXPECT_EQ(e.b, 0x61);
      break;
    }

  // Key states follow the held key.
  ASSERT_TRUE(Xdotool(server_->display(), "keydown a"));
  EXPECT_TRUE(WaitFor([] { return GfxMultikey(0x1E) == -1; }));
  ASSERT_TRUE(Xdotool(server_->display(), "keyup a"));
  EXPECT_TRUE(WaitFor([] { return GfxMultikey(0x1E) == 0; }));
  EXPECT_EQ(TakeKeys(1), std::vector<int32_t>{0x61});  // the press typed it
  // Alt combinations and F10 put their extended codes, as on the terminal; a key of no
  // table puts nothing.
  ASSERT_TRUE(Xdotool(server_->display(), "key alt+x alt+F4 F10 XF86AudioPlay"));
  EXPECT_EQ(TakeKeys(3), (std::vector<int32_t>{0x2DFF, rt::QUIT_KEY, 0x44FF}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(KeyBufferGet(), 0);
}

// The codes the terminal path makes of the bytes an xterm sends for a key.
std::vector<int32_t> TerminalCodes(const std::string& bytes) {
  std::vector<int32_t> codes;
  rt::TerminalKeyParser parser;
  auto emit = [](const rt::KeyRecord& r, void* context) {
    if (!r.key_down) return;
    const int32_t code = rt::TranslateKey(static_cast<int8_t>(r.character), r.scan_code, r.virtual_key,
                                          r.control_key_state, 0);
    if (code != -1) static_cast<std::vector<int32_t>*>(context)->push_back(code);
  };
  parser.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, emit, &codes);
  parser.Flush(rt::ESC_WAIT_MS + 1, emit, &codes);
  return codes;
}

// One table of keys and modifiers: through XTEST into the window, and as the terminal's
// bytes through the terminal path; both give the same codes.
TEST_F(WindowGdi, EveryKeyGivesTheTerminalsCode) {
  struct Case {
    const char* key;    // xdotool's name
    const char* bytes;  // what an xterm sends
  };
  const Case kCases[] = {
      {"a", "a"}, {"shift+a", "A"}, {"ctrl+a", "\x01"}, {"1", "1"}, {"space", " "},
      {"Tab", "\t"}, {"shift+Tab", "\x1b[Z"}, {"Return", "\r"}, {"Escape", "\x1b"},
      {"Delete", "\x1b[3~"}, {"shift+Delete", "\x1b[3;2~"}, {"ctrl+Delete", "\x1b[3;5~"},
      {"Insert", "\x1b[2~"}, {"Home", "\x1b[H"}, {"End", "\x1b[F"}, {"ctrl+Home", "\x1b[1;5H"},
      {"Prior", "\x1b[5~"}, {"Next", "\x1b[6~"}, {"Up", "\x1b[A"}, {"Down", "\x1b[B"},
      {"ctrl+Left", "\x1b[1;5D"}, {"ctrl+Right", "\x1b[1;5C"},
      {"F1", "\x1bOP"}, {"F5", "\x1b[15~"}, {"F12", "\x1b[24~"}, {"shift+F1", "\x1b[1;2P"},
      {"ctrl+F5", "\x1b[15;5~"}, {"alt+x", "\x1bx"}, {"alt+F1", "\x1b[1;3P"},
  };
  ASSERT_NO_FATAL_FAILURE(OpenActiveWindow());
  for (const Case& c : kCases) {
    const std::vector<int32_t> terminal = TerminalCodes(c.bytes);
    ASSERT_EQ(terminal.size(), 1u) << c.key;
    ASSERT_TRUE(Xdotool(server_->display(), std::string("key ") + c.key)) << c.key;
    std::vector<int32_t> window = TakeKeys(1);
    std::this_thread::sleep_for(20ms);
    while (int32_t more = KeyBufferGet()) window.push_back(more);
    EXPECT_EQ(window, terminal) << c.key;
  }
}

TEST_F(WindowGdi, CloseButtonPutsQuitKeyAndKeepsTheWindow) {
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  const Window w = x11.window;
  TakeEvents();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(viewer_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(viewer_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(viewer_, w, False, NoEventMask, &ev);
  XFlush(viewer_);
  EXPECT_EQ(TakeKeys(1), std::vector<int32_t>{rt::QUIT_KEY});
  const std::vector<WindowEvent> events = TakeEvents();
  EXPECT_TRUE(HasEvent(events, EVENT_WINDOW_CLOSE));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(viewer_, w, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(WindowGdi, MouseEnterButtonsCaptureAndWheel) {
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  const int left = (640 - 302) / 2, top = (480 - 460) / 2;
  ASSERT_TRUE(Xdotool(server_->display(), "mousemove 0 0"));
  std::this_thread::sleep_for(50ms);
  TakeEvents();
  ASSERT_TRUE(Xdotool(server_->display(),
                      "mousemove " + std::to_string(left + 10) + " " + std::to_string(top + 20)));
  int x = -1, y = -1, wheel = -1, buttons = -1, clip = -1;
  const auto mouse = [&] {
    ScreenLockProgram();
    const int r = screen_context->driver->get_mouse(&x, &y, &wheel, &buttons, &clip);
    ScreenUnlockProgram();
    return r;
  };
  ASSERT_TRUE(WaitFor([&] { return mouse() == 0 && x == 10 && y == 20; }));
  EXPECT_EQ(wheel, 0);
  EXPECT_EQ(buttons, 0);

  // Button held: dragged one pixel left of the window the position reads as 65535.
  ASSERT_TRUE(Xdotool(server_->display(),
                      "mousedown 1 mousemove " + std::to_string(left - 1) + " " + std::to_string(top + 20)));
  std::vector<WindowEvent> events;
  EXPECT_TRUE(WaitFor([&] {
    for (const WindowEvent& e : TakeEvents()) events.push_back(e);
    for (const WindowEvent& e : events)
      if (e.type == EVENT_MOUSE_MOVE && e.a == 65535) return true;
    return false;
  }));
  ASSERT_TRUE(Xdotool(server_->display(),
                      "mouseup 1 mousemove " + std::to_string(left + 10) + " " + std::to_string(top + 20) +
                          " click 4 click 4 click 5"));
  EXPECT_TRUE(WaitFor([&] {
    for (const WindowEvent& e : TakeEvents()) events.push_back(e);
    return HasEvent(events, EVENT_MOUSE_WHEEL, 1) && HasEvent(events, EVENT_MOUSE_WHEEL, 2);
  }));
  EXPECT_TRUE(HasEvent(events, EVENT_MOUSE_ENTER));
  EXPECT_TRUE(HasEvent(events, EVENT_MOUSE_BUTTON_PRESS, 1));
  EXPECT_TRUE(HasEvent(events, EVENT_MOUSE_BUTTON_RELEASE, 1));
  ASSERT_TRUE(WaitFor([&] { return mouse() == 0 && wheel == 1; }));  // two up, one down
}

TEST_F(WindowGdi, FullScreenNeedsADisplayModeOfTheModeSize) {
  // The server's only mode is 640 x 480: a mode of that size gets it, in a window at the
  // monitor's origin.
  ASSERT_EQ(ScreenRes(640, 480, 32, 1, MODE_FULLSCREEN, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverGdi);
  EXPECT_TRUE(window_state.mode_flags & MODE_FULLSCREEN);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(viewer_, x11.window, &attributes));
  EXPECT_EQ(attributes.x, 0);
  EXPECT_EQ(attributes.y, 0);
  EXPECT_EQ(attributes.width, 640);
  EXPECT_TRUE(attributes.override_redirect);
  EXPECT_EQ(screen_context->driver->set_window_pos(10, 10), 0);  // nothing to move in full screen
  // No mode of 302 x 460: the full-screen start fails and the mode set takes a window
  // (with "GDI" alone on offer, so that no other driver serves the full-screen pass).
  static const DisplayDriver* const gdi_only[] = {&DriverGdi, nullptr};
  const DisplayDriver* const* saved_list = active_driver_list;
  active_driver_list = gdi_only;
  const int result = ScreenRes(302, 460, 32, 1, MODE_FULLSCREEN, 0);
  active_driver_list = saved_list;
  ASSERT_EQ(result, 0);
  ASSERT_EQ(screen_context->driver, &DriverGdi);
  EXPECT_FALSE(window_state.mode_flags & MODE_FULLSCREEN);
  ASSERT_TRUE(XGetWindowAttributes(viewer_, x11.window, &attributes));
  EXPECT_EQ(attributes.width, 302);
  EXPECT_FALSE(attributes.override_redirect);
  int count = 0;
  int* modes = DriverGdi.fetch_modes(32, &count);
  ASSERT_GE(count, 1);
  bool listed = false;
  for (int i = 0; i < count; ++i) listed = listed || modes[i] == ((640 << 16) | 480);
  EXPECT_TRUE(listed);
  std::free(modes);
  EXPECT_EQ(DriverGdi.fetch_modes(8, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(WindowGdi, ShapedWindowLeavesKeyColourPixelsOut) {
  ASSERT_EQ(ScreenRes(64, 32, 32, 1, MODE_SHAPED_WINDOW, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverGdi);
  ScreenLockProgram();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint32_t magenta = 0xFFFF00FF;  // the top byte does not spoil the key
      std::memcpy(screen_context->framebuffer + y * screen_context->pitch + x * 4, &magenta, 4);
    }
  std::memset(screen_context->dirty_lines, 1, 32);
  ScreenUnlockProgram();
  const auto contains = [&](int px, int py) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(viewer_, x11.window, ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count; ++i)
      inside = inside || (px >= rects[i].x && px < rects[i].x + rects[i].width && py >= rects[i].y &&
                          py < rects[i].y + rects[i].height);
    if (rects) XFree(rects);
    return inside;
  };
  EXPECT_TRUE(WaitFor([&] { return !contains(5, 5) && contains(40, 5); }));
}

TEST(WindowGdiServer, SixteenBitScreenShowsTheFiveSixFiveForms) {
  test::XvfbServer server("640x480x16");
  ASSERT_TRUE(server.running());
  test::EnvGuard display("DISPLAY", server.display().c_str());
  test::EnvGuard driver("ZODEV", "GDI");
  ASSERT_EQ(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  ASSERT_EQ(screen_context->driver, &DriverGdi);
  PutPixel32(3, 4, 0x00FF8040);
  PutPixel32(301, 459, 0xFFFFFFFF);
  Display* viewer = XOpenDisplay(server.display().c_str());
  ASSERT_NE(viewer, nullptr);
  const auto pixel = [&](int x, int y) {
    XImage* image = XGetImage(viewer, x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long v = image ? XGetPixel(image, 0, 0) : 0xDEAD;
    if (image) XDestroyImage(image);
    return v;
  };
  EXPECT_TRUE(WaitFor([&] { return pixel(3, 4) == 0xFC08 && pixel(301, 459) == 0xFFFF; }))
      << std::hex << pixel(3, 4) << " " << pixel(301, 459);
  EXPECT_EQ(pixel(0, 0), 0u);
  XCloseDisplay(viewer);
  CloseMode();
}

TEST(WindowGdiServer, NoDisplayFailsTheModeSet) {
  test::EnvGuard display("DISPLAY", ":65000");
  test::EnvGuard driver("ZODEV", "GDI");
  EXPECT_NE(ScreenRes(302, 460, 32, 1, 0, 0), 0);
  EXPECT_EQ(screen_context, nullptr);
}

TEST(WindowGdiServer, LostServerEndsTheProgramWithAMessage) {
  test::XvfbServer server("640x480x24");
  ASSERT_TRUE(server.running());
  int ready[2], errors[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(errors), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(errors[0]);
    dup2(errors[1], STDERR_FILENO);
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("ZODEV", "GDI", 1);
    const char ok = ScreenRes(302, 460, 32, 1, 0, 0) == 0 && screen_context->driver == &DriverGdi ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(3);
    for (;;) pause();  // the update thread ends the process
  }
  close(ready[1]);
  close(errors[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  const auto killed = std::chrono::steady_clock::now();
  server.Kill();
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - killed < 3s)
    std::this_thread::sleep_for(5ms);
  const auto took = std::chrono::steady_clock::now() - killed;
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the program kept running without its display";
  }
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(took, 3s);  // the sanitizers slow the child's start and end
#else
  EXPECT_LT(took, 1s);
#endif
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string message;
  char buf[256];
  ssize_t n;
  while ((n = read(errors[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<size_t>(n));
  EXPECT_NE(message.find("connection to the X display was lost"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  close(ready[0]);
  close(errors[0]);
}

}  // namespace
}  // namespace kx::gfx
