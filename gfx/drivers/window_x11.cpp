// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 window side of the threaded drivers: update thread, window lock, event handling and
// the common driver operations.
#include "gfx/drivers/window_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "gfx/key_buffer.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "gfx/window_scale.h"
#include "platform/screen_saver_inhibit.h"
#include "runtime/biased_lock.h"
#include "runtime/key_translate.h"
#include "runtime/keys.h"
#include "runtime/terminal_input.h"

namespace kx::gfx {

WindowState window_state;

namespace {

using namespace std::chrono_literals;

// The window lock: the update thread holds it for each cycle, the program's thread through
// the driver's lock/unlock, once for every pixel it draws; the program's thread is its owner
// and locks it without a locked instruction. Every X call on the connection happens under it.
rt::BiasedLock window_lock;
std::atomic<int> window_running{0};

std::thread update_thread;
bool connection_in_caller = false;  // the thread-less start: the program's thread owns it
std::mutex start_mutex;
std::condition_variable start_cv;
int start_result = 0;  // 0 while starting, 1 the window exists, -1 the start failed
bool thread_done = false;
// A thread that did not end in time: no new one starts until it has.
bool thread_left_behind = false;

// Window-side state outside the record (lock held wherever it changes after the start).
int cursor_visible = 1;
int mouse_buttons = 0;
int mouse_wheel = 0;
int mouse_hwheel = 0;
int mouse_x = 0, mouse_y = 0;
int cursor_in_client = 0;
int last_screen_x = 0xFFFF, last_screen_y = 0;
int mouse_inside = 0;
Cursor blank_cursor = 0;
uint8_t vk_down[256];       // keys held, by virtual key (generic and side-specific forms)
uint8_t keycode_down[256];  // keys held, by X keycode: tells a repeat from a press
uint32_t user_time = 0;     // server time of the user's last action for the window, 0 unknown
bool made_by_switch = false;  // the window being made replaces ours at the user's request
// Work that talks to the server, noted while the events are handled under the lock and done
// after it is released (RunDeferred): the lock is never held across a wait for the server.
struct Deferred {
  bool toggle;       // switch between window and full screen
  int want_fullscreen;  // 1 or 0 as a state request asked, -1 none
  bool check_state;  // read _NET_WM_STATE: maximised or taken out of full screen
  bool paint;
  int x0, y0, x1, y1;  // the union of the exposed areas
  bool ping;
  XClientMessageEvent ping_event;
  bool resize;
  int resize_w, resize_h;
} deferred{false, -1, false, false, 0, 0, 0, 0, false, {}, false, 0, 0};
// Never destroyed, as a thread left behind may use them during the exit.
std::vector<XEvent>& event_queue = *new std::vector<XEvent>;  // read outside the lock, handled under it
std::vector<long>& program_icon = *new std::vector<long>;     // _NET_WM_ICON: width, height, ARGB rows
unsigned int last_click_button = 0;
Time last_click_time = 0;
int last_click_x = 0, last_click_y = 0;

// The screen saver is suspended for this connection only, never by a server-wide setting
// that a crash or a second copy would leave behind: the server undoes the suspension when
// the connection closes.
bool screensaver_suspended = false;

constexpr Time DOUBLE_CLICK_MS = 500;
constexpr const char* kInhibitReason = "Weihnachtliche Animation im Fenster";
constexpr int DOUBLE_CLICK_DISTANCE = 4;

// ---- Connection errors -------------------------------------------------------------------

// Requests the server refuses (a focus change on a window not yet viewable, a grab that
// cannot be had) are harmless here; the default handler would end the process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The connection is gone: nothing of the window can be shown or read any more. One line on
// standard error, the terminal as it was, and the process ends at once; returning would let
// Xlib end it without restoring anything, and waiting for the update thread could hang.
int ConnectionLost(Display*) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%s: the connection to the X display was lost\n",
                              program_invocation_short_name);
  if (n > 0) {
    ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
    (void)written;
  }
  rt::TerminalKeysRestore();
  _exit(1);
}

void InitXlib() {
  static std::once_flag xlib_once;
  std::call_once(xlib_once, [] {
    XInitThreads();
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(ConnectionLost);
  });
}

// A display that did not answer: every later open of it fails at once.
std::mutex silent_mutex;
std::string silent_display;

// A name's look-up cannot be interrupted: it runs on a thread of its own that the caller waits
// for no longer than the bound and leaves behind when it takes longer (it then frees its own
// answer). Status: 0 found (*out to be freed), EAI_AGAIN not within the bound, else the error.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false, abandoned = false;
  int status = EAI_AGAIN;
  addrinfo* found = nullptr;
};

int LookUpBounded(const std::string& host, const std::string& port, int bound_ms, addrinfo** out) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, out) == 0) return 0;  // an address: no look-up
  auto job = std::make_shared<Lookup>();
  try {
    std::thread([job, host, port] {
      addrinfo name_hints{};
      name_hints.ai_socktype = SOCK_STREAM;
      name_hints.ai_flags = AI_NUMERICSERV;
      addrinfo* found = nullptr;
      const int status = getaddrinfo(host.c_str(), port.c_str(), &name_hints, &found);
      std::lock_guard<std::mutex> guard(job->mutex);
      if (job->abandoned) {
        if (status == 0) freeaddrinfo(found);
        return;
      }
      job->status = status;
      job->found = status == 0 ? found : nullptr;
      job->done = true;
      job->done_cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return EAI_SYSTEM;  // no thread: Xlib has the last word
  }
  std::unique_lock<std::mutex> guard(job->mutex);
  if (!job->done_cv.wait_for(guard, std::chrono::milliseconds(bound_ms), [&] { return job->done; })) {
    job->abandoned = true;
    return EAI_AGAIN;
  }
  *out = job->found;
  return job->status;
}

// Connects to the X server of the display name and sends the connection setup; true when the
// server answers (with anything) within bound_ms, or when the name is of a form this check
// does not know (Xlib then has the last word). Every form Xlib connects to by itself is
// checked: ":N", "unix:N", "unix/:N" and "local/...:N" on the local socket; "host:N",
// "tcp/host:N", "inet/host:N", "inet6/[addr]:N" over TCP, the name's look-up inside the bound.
// No thread is left waiting on a silent server.
bool DisplayAnswers(const std::string& name, int bound_ms) {
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos || colon + 1 >= name.size()) return true;
  std::string host = name.substr(0, colon);
  std::string protocol;
  if (const size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  bool local;
  if (protocol.empty()) local = host.empty() || host == "unix";
  else if (protocol == "unix" || protocol == "local") local = true;
  else if (protocol == "tcp" || protocol == "inet" || protocol == "inet6") local = false;
  else return true;
  if (!local && host.empty()) return true;
  char* end = nullptr;
  const long number = std::strtol(name.c_str() + colon + 1, &end, 10);
  if (end == name.c_str() + colon + 1 || number < 0 || number > 65535 - 6000) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
  auto left_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(left.count() > 0 ? left.count() : 0);
  };
  // The connection setup of an X client: byte order, protocol 11.0, no authorisation.
  static const unsigned char kSetup[12] = {
      std::endian::native == std::endian::little ? 'l' : 'B', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto probe = [&](int fd, const sockaddr* address, socklen_t length) -> int {  // 1 answers, 0 silent, -1 no
    if (fd < 0) return -1;
    int result = -1;
    if (connect(fd, address, length) == 0 || errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int error = 0;
      socklen_t error_length = sizeof error;
      if (poll(&p, 1, left_ms()) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) == 0 &&
          error == 0) {
        result = 0;
        if (send(fd, kSetup, sizeof kSetup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kSetup)) {
          p = pollfd{fd, POLLIN, 0};
          if (poll(&p, 1, left_ms()) == 1) result = 1;  // a reply, or the server closing: it lives
        }
      }
    }
    close(fd);
    return result;
  };
  if (local) {
    // The abstract socket first, as Xlib tries it, then the socket file.
    for (int abstract = 1; abstract >= 0; --abstract) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const int n = std::snprintf(address.sun_path + abstract, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%ld", number);
      const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + n);
      const int r = probe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0),
                          reinterpret_cast<sockaddr*>(&address), length);
      if (r >= 0) return r == 1;
    }
    return true;  // no socket at all: Xlib reports that at once
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo* found = nullptr;
  const int status = LookUpBounded(host, std::to_string(6000 + number), left_ms(), &found);
  if (status == EAI_AGAIN) return false;  // Xlib's own look-up would hang as long
  if (status != 0 || !found) return true;  // an unknown name: Xlib reports it at once
  int r = -1;
  for (addrinfo* a = found; a && r < 0; a = a->ai_next)
    r = probe(socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), a->ai_addr, a->ai_addrlen);
  freeaddrinfo(found);
  return r != 0;  // refused: Xlib reports it at once
}

// ---- Events ------------------------------------------------------------------------------

void Post(int32_t type, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  PostEvent(WindowEvent{type, a, b, c, d});
}

// A position in the client area as a picture pixel: the picture may be enlarged and set off
// from the corner (floor division, so that left of the picture stays negative).
int PictureX(int x) {
  const WindowState& ws = window_state;
  const int s = ws.image_scale > 0 ? ws.image_scale : 1;
  const int d = x - ws.image_x;
  return d >= 0 ? d / s : -((-d + s - 1) / s);
}
int PictureY(int y) {
  const WindowState& ws = window_state;
  const int s = ws.image_scale > 0 ? ws.image_scale : 1;
  const int d = y - ws.image_y;
  return d >= 0 ? d / s : -((-d + s - 1) / s);
}

bool InClient(int x, int y) {
  return x >= 0 && y >= 0 && x < window_state.mode_w && y < window_state.mode_h;
}

void ClipToClient() {
  WindowState& ws = window_state;
  if (!ws.window) return;
  XGrabPointer(ws.display, ws.window, True,
               ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
               GrabModeAsync, GrabModeAsync, ws.window, None, CurrentTime);
}

void ReleaseClip() {
  if (window_state.display) XUngrabPointer(window_state.display, CurrentTime);
}

// Puts MouseEnter into *pending when the pointer has just come in.
void MouseEnterCheck(WindowEvent* pending) {
  if (mouse_inside || !window_state.is_active) return;
  mouse_inside = 1;
  *pending = WindowEvent{EVENT_MOUSE_ENTER, 0, 0, 0, 0};
  if (window_state.mouse_clip) ClipToClient();
}

void ClearHeldKeys() {
  if (screen_context && screen_context->key) std::memset(screen_context->key, 0, 128);
  std::memset(vk_down, 0, sizeof vk_down);
  std::memset(keycode_down, 0, sizeof keycode_down);
}

void Activate(bool active) {
  WindowState& ws = window_state;
  ws.is_active = active ? 1 : 0;
  ClearHeldKeys();
  mouse_buttons = 0;
  MarkAllRowsDirty();
  if (!active && mouse_inside) {
    Post(EVENT_MOUSE_EXIT);
    mouse_inside = 0;
  }
  Post(active ? EVENT_WINDOW_GOT_FOCUS : EVENT_WINDOW_LOST_FOCUS);
  if (active && cursor_in_client) {
    WindowEvent pending{};
    MouseEnterCheck(&pending);
    if (pending.type) PostEvent(pending);
  } else if (ws.mouse_clip) {
    if (active) ClipToClient();
    else ReleaseClip();
  }
}

void ToggleFullscreen() {
  WindowState& ws = window_state;
  ws.fullscreen_seen = 0;
  if (mouse_inside) Post(EVENT_MOUSE_EXIT);
  if (ws.mode_flags & MODE_NO_SWITCH) return;
  if (ws.mouse_clip) ReleaseClip();
  ws.hooks.window_exit();
  ws.mode_flags ^= MODE_FULLSCREEN;
  made_by_switch = true;
  if (ws.hooks.window_init() != 0) {
    ws.hooks.window_exit();
    ws.mode_flags ^= MODE_FULLSCREEN;
    ws.hooks.window_init();
  }
  made_by_switch = false;
  ResendPalette();
  MarkAllRowsDirty();
  ws.is_active = 1;
  mouse_inside = 0;
}

// ---- Keys --------------------------------------------------------------------------------

struct KeysymVk {
  KeySym sym;
  uint8_t vk;
};

// Keysyms of the keys that have a virtual key, besides letters, digits and F-keys.
constexpr KeysymVk kKeysymVk[] = {
    {XK_BackSpace, rt::VK_BACK}, {XK_Tab, rt::VK_TAB}, {XK_ISO_Left_Tab, rt::VK_TAB},
    {XK_Clear, rt::VK_CLEAR}, {XK_Return, rt::VK_RETURN}, {XK_Pause, rt::VK_PAUSE},
    {XK_Caps_Lock, rt::VK_CAPITAL}, {XK_Escape, rt::VK_ESCAPE}, {XK_space, rt::VK_SPACE},
    {XK_Prior, rt::VK_PRIOR}, {XK_Next, rt::VK_NEXT}, {XK_End, rt::VK_END}, {XK_Home, rt::VK_HOME},
    {XK_Left, rt::VK_LEFT}, {XK_Up, rt::VK_UP}, {XK_Right, rt::VK_RIGHT}, {XK_Down, rt::VK_DOWN},
    {XK_Print, rt::VK_SNAPSHOT}, {XK_Insert, rt::VK_INSERT}, {XK_Delete, rt::VK_DELETE},
    {XK_Super_L, rt::VK_LWIN}, {XK_Super_R, rt::VK_RWIN}, {XK_Menu, rt::VK_APPS},
    {XK_Num_Lock, rt::VK_NUMLOCK}, {XK_Scroll_Lock, rt::VK_SCROLL},
    {XK_Shift_L, rt::VK_SHIFT}, {XK_Shift_R, rt::VK_SHIFT},
    {XK_Control_L, rt::VK_CONTROL}, {XK_Control_R, rt::VK_CONTROL},
    {XK_Alt_L, rt::VK_MENU}, {XK_Alt_R, rt::VK_MENU}, {XK_Meta_L, rt::VK_MENU},
    {XK_Meta_R, rt::VK_MENU}, {XK_ISO_Level3_Shift, rt::VK_MENU},
    {XK_KP_0, rt::VK_NUMPAD0}, {XK_KP_1, rt::VK_NUMPAD1}, {XK_KP_2, rt::VK_NUMPAD2},
    {XK_KP_3, rt::VK_NUMPAD3}, {XK_KP_4, rt::VK_NUMPAD4}, {XK_KP_5, rt::VK_NUMPAD5},
    {XK_KP_6, rt::VK_NUMPAD6}, {XK_KP_7, rt::VK_NUMPAD7}, {XK_KP_8, rt::VK_NUMPAD8},
    {XK_KP_9, rt::VK_NUMPAD9}, {XK_KP_Multiply, rt::VK_MULTIPLY}, {XK_KP_Add, rt::VK_ADD},
    {XK_KP_Separator, rt::VK_SEPARATOR}, {XK_KP_Subtract, rt::VK_SUBTRACT},
    {XK_KP_Decimal, rt::VK_DECIMAL}, {XK_KP_Divide, rt::VK_DIVIDE}, {XK_KP_Enter, rt::VK_RETURN},
    {XK_KP_Home, rt::VK_HOME}, {XK_KP_Up, rt::VK_UP}, {XK_KP_Prior, rt::VK_PRIOR},
    {XK_KP_Left, rt::VK_LEFT}, {XK_KP_Begin, rt::VK_CLEAR}, {XK_KP_Right, rt::VK_RIGHT},
    {XK_KP_End, rt::VK_END}, {XK_KP_Down, rt::VK_DOWN}, {XK_KP_Next, rt::VK_NEXT},
    {XK_KP_Insert, rt::VK_INSERT}, {XK_KP_Delete, rt::VK_DELETE},
    {XK_semicolon, rt::VK_OEM_1}, {XK_equal, rt::VK_OEM_PLUS}, {XK_comma, rt::VK_OEM_COMMA},
    {XK_minus, rt::VK_OEM_MINUS}, {XK_period, rt::VK_OEM_PERIOD}, {XK_slash, rt::VK_OEM_2},
    {XK_grave, rt::VK_OEM_3}, {XK_bracketleft, rt::VK_OEM_4}, {XK_backslash, rt::VK_OEM_5},
    {XK_bracketright, rt::VK_OEM_6}, {XK_apostrophe, rt::VK_OEM_7}, {XK_less, rt::VK_OEM_102},
    // The German layout's own keys, where the same positions carry other keysyms.
    {XK_udiaeresis, rt::VK_OEM_1}, {XK_plus, rt::VK_OEM_PLUS}, {XK_numbersign, rt::VK_OEM_2},
    {XK_odiaeresis, rt::VK_OEM_3}, {XK_ssharp, rt::VK_OEM_4}, {XK_dead_circumflex, rt::VK_OEM_5},
    {XK_dead_acute, rt::VK_OEM_6}, {XK_adiaeresis, rt::VK_OEM_7},
};

int VirtualKeyOfKeysym(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<int>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<int>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<int>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<int>(rt::VK_F1 + (sym - XK_F1));
  for (const KeysymVk& k : kKeysymVk)
    if (k.sym == sym) return k.vk;
  return 0;
}

// X keycode minus 8 is the Linux input code: the PC scan code for 1..88; the keys of the
// extended block map to their PC scan code with the extended flag.
void ScanOfKeycode(unsigned int keycode, int* scan, bool* extended) {
  *scan = 0;
  *extended = false;
  if (keycode < 8) return;
  const unsigned int code = keycode - 8;
  if (code >= 1 && code <= 88) {
    *scan = static_cast<int>(code);
    return;
  }
  struct Ext {
    uint8_t input, scan;
  };
  static constexpr Ext kExtended[] = {
      {96, 0x1C}, {97, 0x1D}, {98, 0x35}, {99, 0x37}, {100, 0x38}, {102, 0x47}, {103, 0x48},
      {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52},
      {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
  };
  for (const Ext& e : kExtended) {
    if (e.input == code) {
      *scan = e.scan;
      *extended = true;
      return;
    }
  }
  if (code == 119) *scan = 0x45;  // Pause
}

// Held-key record for the key states and for the modifier bits the event mask cannot tell.
void RecordKey(KeySym sym, int vk, bool down) {
  const uint8_t v = down ? 1 : 0;
  if (vk) vk_down[vk] = v;
  switch (sym) {
    case XK_Shift_L: vk_down[rt::VK_LSHIFT] = v; break;
    case XK_Shift_R: vk_down[rt::VK_RSHIFT] = v; break;
    case XK_Control_L: vk_down[rt::VK_LCONTROL] = v; break;
    case XK_Control_R: vk_down[rt::VK_RCONTROL] = v; break;
    case XK_Alt_L: case XK_Meta_L: vk_down[rt::VK_LMENU] = v; break;
    case XK_Alt_R: case XK_Meta_R: case XK_ISO_Level3_Shift: vk_down[rt::VK_RMENU] = v; break;
    default: break;
  }
  vk_down[rt::VK_SHIFT] = vk_down[rt::VK_LSHIFT] | vk_down[rt::VK_RSHIFT];
  vk_down[rt::VK_CONTROL] = vk_down[rt::VK_LCONTROL] | vk_down[rt::VK_RCONTROL];
  vk_down[rt::VK_MENU] = vk_down[rt::VK_LMENU] | vk_down[rt::VK_RMENU];
}

bool IsModifierSym(KeySym sym, KeySym a, KeySym b) { return sym == a || sym == b; }

// ControlKeyState as the key translation expects it. The event's mask holds the modifiers
// before this event, so the modifier keys themselves count from the held-key record.
uint32_t ControlKeyState(unsigned int mask, KeySym sym, bool extended) {
  const bool altgr = vk_down[rt::VK_RMENU] && !(mask & Mod1Mask) && (mask & Mod5Mask);
  const bool shift = vk_down[rt::VK_SHIFT] || ((mask & ShiftMask) && !IsModifierSym(sym, XK_Shift_L, XK_Shift_R));
  const bool ctrl = vk_down[rt::VK_CONTROL] || altgr ||
                    ((mask & ControlMask) && !IsModifierSym(sym, XK_Control_L, XK_Control_R));
  const bool alt = vk_down[rt::VK_MENU] || ((mask & Mod1Mask) && !IsModifierSym(sym, XK_Alt_L, XK_Alt_R));
  uint32_t state = 0;
  if (shift) state |= rt::KEY_SHIFT;
  if (ctrl) state ^= rt::KEY_LEFT_CTRL;
  if (vk_down[rt::VK_RCONTROL]) state ^= rt::KEY_RIGHT_CTRL;
  if (alt) state ^= rt::KEY_LEFT_ALT;
  if (vk_down[rt::VK_RMENU]) state ^= rt::KEY_RIGHT_ALT;
  if (extended) state |= rt::KEY_ENHANCED;
  return state;
}

int ScanCodeOfVk(int vk) {
  for (int i = 0; i < rt::SCANCODE_KEY_ROWS && rt::ScancodeKeyTable[i].scan_code; ++i) {
    const rt::ScancodeKey& row = rt::ScancodeKeyTable[i];
    if (vk && (row.virtual_key == vk || row.alternate == vk)) return row.scan_code;
  }
  return 0;
}

// The Unicode character a key press types, 0 when it types none (dead keys, function keys).
uint32_t TypedCharacter(const char* text, int n, KeySym sym) {
  if (n == 1) return static_cast<uint8_t>(text[0]);  // Latin-1, so also Unicode
  if (n == 0 && sym >= 0x01000100 && sym <= 0x0110FFFF) return static_cast<uint32_t>(sym - 0x01000000);
  return 0;
}

void HandleKey(XKeyEvent& ev, bool press) {
  WindowState& ws = window_state;
  char text[16];
  KeySym sym = NoSymbol;
  const int n = XLookupString(&ev, text, sizeof text, &sym, nullptr);
  const KeySym base = XLookupKeysym(&ev, 0);
  // The virtual key belongs to the key's position (the unshifted keysym); keypad keys follow
  // Num Lock as their virtual keys do.
  int vk = VirtualKeyOfKeysym(IsKeypadKey(base) ? sym : base);
  if (!vk) vk = VirtualKeyOfKeysym(sym);
  int scan;
  bool extended;
  ScanOfKeycode(ev.keycode, &scan, &extended);
  const unsigned int keycode = ev.keycode & 0xFF;
  const bool previously_down = keycode_down[keycode] != 0;
  keycode_down[keycode] = press ? 1 : 0;
  RecordKey(base, vk, press);

  const uint32_t state = ControlKeyState(ev.state, base, extended);
  const bool ctrl = (state & rt::KEY_CTRL) != 0;
  const bool alt = (state & rt::KEY_ALT) != 0;
  // What the system treats as a system key: F10, and keys with Alt but without Ctrl.
  const bool system_key = vk == rt::VK_F10 || (alt && !ctrl);

  if (press && system_key && vk == rt::VK_RETURN && alt) {
    // Once per press: the repeats of a held Alt+Enter switch nothing.
    if (!previously_down) deferred.toggle = true;
    return;
  }
  if (press && system_key && !ws.is_active) return;

  // As the terminal reads them: Delete types no character (it is an editing key with its
  // extended codes), Shift+Tab types the Tab that makes its extended code.
  uint32_t typed = TypedCharacter(text, n, sym);
  if (base == XK_Delete || sym == XK_KP_Delete) typed = 0;
  if (sym == XK_ISO_Left_Tab) typed = '\t';
  const int8_t character = static_cast<int8_t>(typed <= 0xFF ? typed : 0);
  const int32_t code = vk ? rt::TranslateKey(character, scan, vk, state, 0) : -1;

  int32_t type = EVENT_KEY_RELEASE;
  if (press) {
    if (!system_key) type = previously_down ? EVENT_KEY_REPEAT : EVENT_KEY_PRESS;
    // One code per press or repeat, the one the terminal gives for the same key: the extended
    // code when there is one (Alt and F10 combinations included), else the typed text in
    // code page 437.
    if (code > 255) {
      KeyBufferPut(code);
    } else if (typed != 0 && !system_key) {
      const uint8_t c = typed < 0x80 ? static_cast<uint8_t>(typed) : UnicodeToCp437(typed);
      if (c != 0) KeyBufferPut(c);
    }
  }
  if (!press && system_key) return;  // releases of system keys reach nothing
  if (vk == rt::VK_F10 || vk == rt::VK_MENU || code == rt::QUIT_KEY) return;
  if (!vk && code < 0) return;  // a keysym outside every table
  Post(type, ScanCodeOfVk(vk), (code >= 0 && code <= 255) ? code : 0);
}

// ---- Mouse -------------------------------------------------------------------------------

int ButtonBit(unsigned int button) {
  switch (button) {
    case Button1: return 1;
    case Button2: return 4;
    case Button3: return 2;
    case 8: return 8;
    case 9: return 16;
    default: return 0;
  }
}

void HandleButton(const XButtonEvent& ev, bool press) {
  cursor_in_client = ev.same_screen && InClient(PictureX(ev.x), PictureY(ev.y));
  if (ev.button >= 4 && ev.button <= 7) {
    if (!press) return;
    if (ev.button <= 5) {
      mouse_wheel += ev.button == 4 ? 1 : -1;
      Post(EVENT_MOUSE_WHEEL, mouse_wheel);
    } else {
      mouse_hwheel += ev.button == 7 ? 1 : -1;
      Post(EVENT_MOUSE_HWHEEL, mouse_hwheel);
    }
    return;
  }
  const int bit = ButtonBit(ev.button);
  if (!bit) return;
  if (press) {
    // While a button is held the pointer stays with the window (X's implicit grab), so
    // positions outside it keep arriving.
    mouse_buttons |= bit;
    const bool double_click = ev.button == last_click_button && ev.time - last_click_time <= DOUBLE_CLICK_MS &&
                              std::abs(ev.x - last_click_x) <= DOUBLE_CLICK_DISTANCE &&
                              std::abs(ev.y - last_click_y) <= DOUBLE_CLICK_DISTANCE;
    last_click_button = double_click ? 0 : ev.button;
    last_click_time = ev.time;
    last_click_x = ev.x;
    last_click_y = ev.y;
    Post(double_click ? EVENT_MOUSE_DOUBLE_CLICK : EVENT_MOUSE_BUTTON_PRESS, bit);
  } else {
    mouse_buttons &= ~bit;
    Post(EVENT_MOUSE_BUTTON_RELEASE, bit);
    if (!mouse_buttons && !cursor_in_client && mouse_inside && window_state.is_active) {
      Post(EVENT_MOUSE_EXIT);
      mouse_inside = 0;
    }
  }
}

void HandleMotion(const XMotionEvent& ev) {
  cursor_in_client = ev.same_screen && InClient(PictureX(ev.x), PictureY(ev.y));
  // Picture coordinates as unsigned 16-bit numbers: left of the window reads 65535 for -1.
  mouse_x = PictureX(ev.x) & 0xFFFF;
  mouse_y = PictureY(ev.y) & 0xFFFF;
  int dx = 0, dy = 0;
  if (last_screen_x != 0xFFFF) {
    dx = ev.x_root - last_screen_x;
    dy = ev.y_root - last_screen_y;
  }
  last_screen_x = ev.x_root;
  last_screen_y = ev.y_root;
  WindowEvent pending{};
  if ((dx || dy) && window_state.is_active) pending = WindowEvent{EVENT_MOUSE_MOVE, mouse_x, mouse_y, dx, dy};
  MouseEnterCheck(&pending);
  if (pending.type) PostEvent(pending);
}

// ---- Window manager requests -------------------------------------------------------------

// What the window manager's state says of the window: maximised (either way), full screen.
void ReadWmState(bool* maximised, bool* fullscreen) {
  WindowState& ws = window_state;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  *maximised = *fullscreen = false;
  if (XGetWindowProperty(ws.display, ws.window, ws.net_wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success && data) {
    if (format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        if (atoms[i] == ws.net_wm_state_max_vert || atoms[i] == ws.net_wm_state_max_horz) *maximised = true;
        if (atoms[i] == ws.net_wm_state_fullscreen) *fullscreen = true;
      }
    }
    XFree(data);
  }
}

void HandleEvent(XEvent& ev) {
  WindowState& ws = window_state;
  if (ev.type == KeymapNotify) {
    // The keys held when the focus came (the event names no window; it follows the FocusIn
    // of ours): the held-key record starts from the server's own.
    std::memset(keycode_down, 0, sizeof keycode_down);
    std::memset(vk_down, 0, sizeof vk_down);
    for (int kc = 8; kc < 256; ++kc) {
      if (!(ev.xkeymap.key_vector[kc >> 3] & (1 << (kc & 7)))) continue;
      keycode_down[kc] = 1;
      const KeySym sym = XkbKeycodeToKeysym(ws.display, static_cast<KeyCode>(kc), 0, 0);
      RecordKey(sym, VirtualKeyOfKeysym(sym), true);
    }
    return;
  }
  if (ev.xany.window != ws.window) return;  // a window of an earlier start
  // The user's last action for the window: the time a window made by a switch asks the focus with.
  if (ev.type == KeyPress || ev.type == ButtonPress) user_time = static_cast<uint32_t>(ev.xkey.time);
  if (ev.type == PropertyNotify && ev.xproperty.atom == ws.net_wm_state)
    user_time = static_cast<uint32_t>(ev.xproperty.time);
  switch (ev.type) {
    case KeyPress: HandleKey(ev.xkey, true); break;
    case KeyRelease: HandleKey(ev.xkey, false); break;
    case ButtonPress: HandleButton(ev.xbutton, true); break;
    case ButtonRelease: HandleButton(ev.xbutton, false); break;
    case MotionNotify: HandleMotion(ev.xmotion); break;
    case EnterNotify:
      if (ev.xcrossing.detail == NotifyInferior) break;
      cursor_in_client = 1;
      {
        WindowEvent pending{};
        MouseEnterCheck(&pending);
        if (pending.type) PostEvent(pending);
      }
      break;
    case LeaveNotify:
      if (ev.xcrossing.detail == NotifyInferior) break;
      cursor_in_client = 0;
      // While a button holds the pointer the window keeps it: the leave counts at the release.
      if (mouse_buttons) break;
      if (ws.is_active && mouse_inside) {
        Post(EVENT_MOUSE_EXIT);
        mouse_inside = 0;
      }
      break;
    case FocusIn:
    case FocusOut:
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) break;
      if (ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) break;
      Activate(ev.type == FocusIn);
      break;
    case UnmapNotify:
      if (ws.is_active) Activate(false);
      break;
    case Expose: {
      const int x1 = ev.xexpose.x + ev.xexpose.width, y1 = ev.xexpose.y + ev.xexpose.height;
      if (!deferred.paint) {
        deferred.paint = true;
        deferred.x0 = ev.xexpose.x;
        deferred.y0 = ev.xexpose.y;
        deferred.x1 = x1;
        deferred.y1 = y1;
      } else {
        deferred.x0 = std::min(deferred.x0, ev.xexpose.x);
        deferred.y0 = std::min(deferred.y0, ev.xexpose.y);
        deferred.x1 = std::max(deferred.x1, x1);
        deferred.y1 = std::max(deferred.y1, y1);
      }
      break;
    }
    case ClientMessage:
      if (ev.xclient.message_type == ws.wm_protocols && ev.xclient.format == 32 &&
          static_cast<Atom>(ev.xclient.data.l[0]) == ws.wm_delete_window) {
        // The close button: the program decides; the window stays.
        KeyBufferPut(rt::QUIT_KEY);
        Post(EVENT_WINDOW_CLOSE);
      } else if (ev.xclient.message_type == ws.wm_protocols && ev.xclient.format == 32 &&
                 static_cast<Atom>(ev.xclient.data.l[0]) == ws.net_wm_ping) {
        // The window manager asks whether we still answer: the reply goes to the root.
        deferred.ping = true;
        deferred.ping_event = ev.xclient;
      } else if (ev.xclient.message_type == ws.net_wm_state && ev.xclient.format == 32) {
        // A state request for our window (seen on the root, where every pager, taskbar and tool
        // sends it): maximise means full screen, whatever the window manager makes of it.
        const long action = ev.xclient.data.l[0];  // 0 remove, 1 add, 2 toggle
        const bool in_full = (ws.mode_flags & MODE_FULLSCREEN) != 0;
        for (int i = 1; i <= 2; ++i) {
          const Atom a = static_cast<Atom>(ev.xclient.data.l[i]);
          const bool max = a == ws.net_wm_state_max_vert || a == ws.net_wm_state_max_horz;
          if (a == ws.net_wm_state_fullscreen || max) {
            const bool want = action == 2 ? !in_full : action == 1;
            if (max && !want) continue;  // un-maximising a window that is not maximised
            deferred.want_fullscreen = want ? 1 : 0;
          }
        }
      }
      break;
    case PropertyNotify:
      // Maximised from any path (title button, menu, keyboard, a tool; focused or not), or
      // taken out of full screen by the window manager: read once the lock is released.
      if (ev.xproperty.atom == ws.net_wm_state) deferred.check_state = true;
      break;
    case ConfigureNotify: {
      // A size the window manager chose (a tiling one, a forced one): the driver lays the
      // picture out anew, so that every pixel of the client area is painted.
      if (ev.xconfigure.width != ws.client_w || ev.xconfigure.height != ws.client_h) {
        deferred.resize = true;
        deferred.resize_w = ev.xconfigure.width;
        deferred.resize_h = ev.xconfigure.height;
      }
      // A window manager without the state protocol maximises by resizing to the screen.
      const int sw = DisplayWidth(ws.display, ws.screen), sh = DisplayHeight(ws.display, ws.screen);
      if (!(ws.mode_flags & MODE_FULLSCREEN) && ev.xconfigure.width >= sw && ev.xconfigure.height >= sh &&
          (ws.mode_w < sw || ws.mode_h < sh))
        deferred.toggle = true;
      break;
    }
    default: break;
  }
}

// ---- The thread --------------------------------------------------------------------------

void SuspendScreenSaver(Display* d) {
  int event_base, error_base;
  screensaver_suspended = XScreenSaverQueryExtension(d, &event_base, &error_base);
  if (screensaver_suspended) XScreenSaverSuspend(d, True);
}

void ResumeScreenSaver(Display* d) {
  if (screensaver_suspended) XScreenSaverSuspend(d, False);
  screensaver_suspended = false;
}

// The Xft.dpi resource of the display as text, empty when it has none.
std::string XftDpi(Display* d) {
  const char* resources = XResourceManagerString(d);
  if (!resources) return {};
  const std::string text = resources;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.rfind("Xft.dpi:", 0) == 0) {
      size_t v = 8;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      return line.substr(v);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// The window's factor: the user's, else the desktop's; lowered until the window fits the
// screen, so that a huge factor never makes a window no one can see whole.
int EffectiveScale(Display* d, int screen, int w, int h) {
  int scale = UserWindowScale();
  if (scale == 0) scale = DesktopWindowScale(std::getenv("GDK_SCALE"), XftDpi(d).c_str());
  if (w <= 0 || h <= 0) return 1;
  while (scale > 1 && (w * scale > DisplayWidth(d, screen) || h * scale > DisplayHeight(d, screen))) --scale;
  return scale;
}

// Opens the connection of the window side and looks up what every driver needs.
bool OpenConnection() {
  WindowState& ws = window_state;
  Display* d = OpenDisplayBounded(nullptr);
  if (!d) return false;
  ws.display = d;
  ws.screen = DefaultScreen(d);
  ws.visual = DefaultVisual(d, ws.screen);
  ws.visual_depth = DefaultDepth(d, ws.screen);
  ws.wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  ws.wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  ws.net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  ws.utf8_string = XInternAtom(d, "UTF8_STRING", False);
  ws.net_wm_state = XInternAtom(d, "_NET_WM_STATE", False);
  ws.net_wm_state_fullscreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  ws.net_wm_state_max_vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  ws.net_wm_state_max_horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  ws.net_wm_ping = XInternAtom(d, "_NET_WM_PING", False);
  // State requests for our window go to the root: we read them there beside the window manager.
  XSelectInput(d, RootWindow(d, ws.screen), SubstructureNotifyMask);
  blank_cursor = 0;
  ws.scale = EffectiveScale(d, ws.screen, ws.mode_w, ws.mode_h);
  // Held keys repeat as presses alone, so a repeat is told from a new press.
  XkbSetDetectableAutoRepeat(d, True, nullptr);
  SuspendScreenSaver(d);
  return true;
}

void CloseConnection() {
  WindowState& ws = window_state;
  if (!ws.display) return;
  ResumeScreenSaver(ws.display);
  XCloseDisplay(ws.display);
  ws.display = nullptr;
}

void UpdateThreadMain() {
  WindowState& ws = window_state;
  if (!OpenConnection()) {
    ReportWindowStart(false);
  } else {
    ws.hooks.thread_main();
    CloseConnection();
  }
  std::lock_guard<std::mutex> guard(start_mutex);
  thread_done = true;
  start_cv.notify_all();
}

// UTF-8 form of the title: kept when it is UTF-8 already, else read as Latin-1.
std::string TitleUtf8(const char* title) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(title);
  bool valid = true;
  for (size_t i = 0; p[i];) {
    const unsigned char c = p[i];
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) { valid = false; break; }
    for (int k = 1; k <= extra; ++k)
      if ((p[i + k] & 0xC0) != 0x80) { valid = false; break; }
    if (!valid) break;
    i += 1 + extra;
  }
  if (valid) return title;
  for (size_t i = 0; p[i]; ++i) {
    if (p[i] < 0x80) {
      out += static_cast<char>(p[i]);
    } else {
      out += static_cast<char>(0xC0 | (p[i] >> 6));
      out += static_cast<char>(0x80 | (p[i] & 0x3F));
    }
  }
  return out;
}

void ApplyTitle() {
  WindowState& ws = window_state;
  if (!ws.display || !ws.window) return;
  XStoreName(ws.display, ws.window, ws.title);
  const std::string utf8 = TitleUtf8(ws.title);
  XChangeProperty(ws.display, ws.window, ws.net_wm_name, ws.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
}

// An EWMH request about our window to the window manager (sent to the root).
void SendWmRequest(Display* d, Window window, Atom type, long l0, long l1, long l2) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = 1;  // source: an application
  const Window root = RootWindow(d, window_state.screen);
  XSendEvent(d, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
}

// An EWMH window manager runs: the root names a check window that names itself.
bool WindowManagerRuns(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  auto named = [&](Window w) -> Window {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1 && format == 32) found = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return found;
  };
  const Window wm = named(RootWindow(d, window_state.screen));
  return wm != 0 && named(wm) == wm;
}

// The launch's time from the desktop's startup notification ("..._TIME<server time>"), 0 when
// the launcher gave none.
uint32_t LaunchTime() {
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  if (!id) return 0;
  const char* at = std::strstr(id, "_TIME");
  if (!at) return 0;
  for (const char* next; (next = std::strstr(at + 1, "_TIME"));) at = next;
  char* end = nullptr;
  const unsigned long time = std::strtoul(at + 5, &end, 10);
  return end != at + 5 && *end == '\0' && time <= 0xFFFFFFFFul ? static_cast<uint32_t>(time) : 0;
}

// What the desktop reads of a window beside its title and class: the process and the host
// (so that tools find the window by its process, and a hung one can be ended), the window's
// type, the program's icon, and whether a compositor may step aside (full screen).
void SetDesktopProperties(Window window) {
  WindowState& ws = window_state;
  Display* d = ws.display;
  const long pid = getpid();
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    char* list[1] = {host};
    XTextProperty text;
    if (XStringListToTextProperty(list, 1, &text)) {
      XSetWMClientMachine(d, window, &text);
      XFree(text.value);
    }
  }
  const Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&normal), 1);
  if (!program_icon.empty())
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(program_icon.data()), static_cast<int>(program_icon.size()));
  if (ws.mode_flags & MODE_FULLSCREEN) {
    const long bypass = 1;
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_BYPASS_COMPOSITOR", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&bypass), 1);
  }
}

}  // namespace

// ---- Window side for the drivers ---------------------------------------------------------

void SetProgramIcon(const uint32_t* const* images, const int* sizes, int count) {
  program_icon.clear();
  for (int i = 0; i < count; ++i) {
    if (!images[i] || sizes[i] <= 0 || sizes[i] > 256) continue;
    program_icon.push_back(sizes[i]);
    program_icon.push_back(sizes[i]);
    for (int k = 0; k < sizes[i] * sizes[i]; ++k) program_icon.push_back(images[i][k]);
  }
}

void WindowPlacedAt(int* out_x, int* out_y) {
  WindowState& ws = window_state;
  ::Display* d = ws.display;
  if (!d || !ws.window) return;
  // A maximised window stands where the window manager put it for the maximise: the place
  // known from before is the one to come back to.
  bool maximised, fullscreen;
  ReadWmState(&maximised, &fullscreen);
  if (maximised) return;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, ws.window, RootWindow(d, ws.screen), 0, 0, &x, &y, &child)) return;
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
  if (extents != None) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, ws.window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success && data) {
      if (format == 32 && n == 4) {
        const long* e = reinterpret_cast<const long*>(data);
        x -= static_cast<int>(e[0]);
        y -= static_cast<int>(e[2]);
      }
      XFree(data);
    }
  }
  *out_x = x;
  *out_y = y;
}

Placement CentreOnPointerMonitor(Display* d, int screen, int w, int h) {
  const Window root = RootWindow(d, screen);
  Placement area{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  Window root_return, child;
  int px = 0, py = 0, wx, wy;
  unsigned int mask;
  const bool pointer = XQueryPointer(d, root, &root_return, &child, &px, &py, &wx, &wy, &mask) && root_return == root;
  int event_base, error_base, count = 0;
  XRRMonitorInfo* monitors = nullptr;
  if (XRRQueryExtension(d, &event_base, &error_base)) monitors = XRRGetMonitors(d, root, True, &count);
  if (monitors && count > 0) {
    int chosen = -1;
    for (int i = 0; i < count && chosen < 0; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (pointer && px >= m.x && py >= m.y && px < m.x + m.width && py < m.y + m.height) chosen = i;
    }
    for (int i = 0; i < count && chosen < 0; ++i)
      if (monitors[i].primary) chosen = i;
    if (chosen < 0) chosen = 0;
    const XRRMonitorInfo& m = monitors[chosen];
    if (m.width > 0 && m.height > 0) area = Placement{m.x, m.y, m.width, m.height};
  }
  if (monitors) XRRFreeMonitors(monitors);
  // Larger than the monitor: its top-left corner, so that the title bar stays reachable.
  const int x = area.x + (w < area.w ? (area.w - w) >> 1 : 0);
  const int y = area.y + (h < area.h ? (area.h - h) >> 1 : 0);
  return Placement{x, y, area.w, area.h};
}

::Display* OpenDisplayBounded(const char* name) {
  InitXlib();
  const char* env = name ? name : std::getenv("DISPLAY");
  const std::string display_name = env ? env : "";
  {
    std::lock_guard<std::mutex> guard(silent_mutex);
    if (!display_name.empty() && display_name == silent_display) return nullptr;
  }
  if (!display_name.empty() && !DisplayAnswers(display_name, CONNECT_BOUND_MS)) {
    std::lock_guard<std::mutex> guard(silent_mutex);
    silent_display = display_name;
    return nullptr;
  }
  return XOpenDisplay(name);
}

int StartWindow(const char* title, int w, int h, int depth, int refresh_rate, uint32_t flags) {
  InitXlib();
  WindowState& ws = window_state;
  if (window_running.load() || update_thread.joinable()) return -1;  // one window side at a time
  if (thread_left_behind) {
    std::lock_guard<std::mutex> guard(start_mutex);
    if (!thread_done) return -1;
    thread_left_behind = false;
  }
  static const uint32_t launch_time = LaunchTime();
  user_time = launch_time;
  std::snprintf(ws.title, sizeof ws.title, "%s", title ? title : "");
  std::snprintf(ws.class_name, sizeof ws.class_name, "kxgfxclass_%.128s", ws.title);
  ws.mode_w = w;
  ws.mode_h = h;
  ws.mode_depth = depth < 8 ? 8 : depth;
  ws.mode_refresh = refresh_rate;
  ws.mode_flags = flags;
  ws.mouse_clip = 0;
  cursor_visible = 1;
  last_screen_x = 0xFFFF;
  mouse_wheel = 0;
  mouse_buttons = 0;
  mouse_inside = 0;
  cursor_in_client = 0;
  last_click_button = 0;
  std::memset(vk_down, 0, sizeof vk_down);
  std::memset(keycode_down, 0, sizeof keycode_down);
  deferred = Deferred{};
  deferred.want_fullscreen = -1;
  event_queue.clear();
  if (w <= 0 || h <= 0) return -1;
  window_lock.SetOwner();  // the thread that makes the window is the one that draws
  if (flags & MODE_OPENGL) {
    // No thread and no lock: the OpenGL driver works in the program's thread and handles
    // the window's events inside flip and poll_events.
    if (!OpenConnection()) return -1;
    connection_in_caller = true;
    window_running = 1;
    platform::InhibitScreenSaver(program_invocation_short_name, kInhibitReason);
    return 0;
  }
  if (!ws.hooks.thread_main) return -1;

  {
    std::lock_guard<std::mutex> guard(start_mutex);
    start_result = 0;
    thread_done = false;
  }
  window_running = 1;
  update_thread = std::thread(UpdateThreadMain);
  int result;
  bool answered;
  {
    // The connection has its own bound; this one covers a server that answered the connect
    // and then stopped while the window was being made.
    std::unique_lock<std::mutex> guard(start_mutex);
    answered = start_cv.wait_for(guard, std::chrono::milliseconds(CONNECT_BOUND_MS) + 4s,
                                 [] { return start_result != 0 || thread_done; });
    result = start_result;
  }
  if (!answered) {
    window_running = 0;
    update_thread.detach();
    thread_left_behind = true;
    return -1;
  }
  if (result != 1) {
    window_running = 0;
    update_thread.join();
    return -1;
  }
  // The thread runs at the priority it was born with: raising it needs a privilege that a
  // desktop program does not have, and a 10 ms cycle does not need it.
  platform::InhibitScreenSaver(program_invocation_short_name, kInhibitReason);
  return 0;
}

void ReportWindowStart(bool ok) {
  std::lock_guard<std::mutex> guard(start_mutex);
  start_result = ok ? 1 : -1;
  start_cv.notify_all();
}

void StopWindow() {
  if (window_running.load()) platform::UninhibitScreenSaver();
  window_running = 0;
  if (connection_in_caller) {
    CloseConnection();
    connection_in_caller = false;
  }
  // A caller that holds the framebuffer lock gives it up: the mode ends with it, and the
  // thread needs it to finish its cycle.
  if (ScreenContext* s = screen_context; s && (s->flags & SCREEN_LOCKED) && update_thread.joinable()) {
    window_lock.unlock();
    s->flags &= ~(SCREEN_LOCKED | SCREEN_AUTO_LOCKED);
  }
  if (update_thread.joinable()) {
    bool done;
    {
      std::unique_lock<std::mutex> guard(start_mutex);
      done = start_cv.wait_for(guard, 1000ms, [] { return thread_done; });
    }
    if (done) {
      update_thread.join();
    } else {
      // Not ended in time (a server that stopped answering): the thread is left behind. It
      // checks the stop each time it takes the lock, so once the lock has been had here it
      // never touches the framebuffer again.
      // (try_lock in steps rather than a timed lock: the thread checkers follow these.)
      for (int waited = 0; waited < 100; waited += 5) {
        if (window_lock.try_lock()) {
          window_lock.unlock();
          break;
        }
        std::this_thread::sleep_for(5ms);
      }
      update_thread.detach();
      thread_left_behind = true;
    }
  }
  window_state.mouse_clip = 0;
}

int CreateDriverWindow(int x, int y, int w, int h, bool override_redirect) {
  WindowState& ws = window_state;
  Display* d = ws.display;
  const Window root = RootWindow(d, ws.screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;
  attributes.border_pixel = 0;
  attributes.override_redirect = override_redirect ? True : False;
  // A driver may ask for a visual of its own (OpenGL's framebuffer configuration); the
  // window then needs a colour map of that visual.
  const bool own_visual = ws.visual && ws.visual != DefaultVisual(d, ws.screen);
  unsigned long mask = CWBackPixmap | CWBorderPixel | CWOverrideRedirect | CWEventMask;
  if (own_visual) {
    if (!ws.colormap) ws.colormap = XCreateColormap(d, root, ws.visual, AllocNone);
    attributes.colormap = ws.colormap;
    mask |= CWColormap;
  }
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | FocusChangeMask | KeymapStateMask |
                          StructureNotifyMask | ExposureMask |
                          PropertyChangeMask;
  const Window window = XCreateWindow(d, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                      own_visual ? ws.visual_depth : CopyFromParent, InputOutput,
                                      own_visual ? ws.visual : CopyFromParent, mask, &attributes);
  if (!window) return -1;
  ws.window = window;

  XClassHint class_hint;
  class_hint.res_name = program_invocation_short_name;
  class_hint.res_class = ws.class_name;
  XSetClassHint(d, window, &class_hint);
  ApplyTitle();
  Atom protocols[2] = {ws.wm_delete_window, ws.net_wm_ping};
  XSetWMProtocols(d, window, protocols, 2);
  SetDesktopProperties(window);

  XSizeHints* size = XAllocSizeHints();
  if (size) {
    // The size belongs to the program: no edge resize. A window manager offers its maximise
    // (title button, double click, keys, task bar) only for a window it may resize, and a
    // maximise becomes full screen here: in a window that may switch, the width may grow in
    // steps wider than any screen, so that no drag changes it; the fixed height keeps it a
    // window of fixed size for compositors that float those (sway). Full screen, and a window
    // that never switches, have one size only.
    size->flags = PPosition | USPosition | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->min_width = size->max_width = w;
    size->min_height = size->max_height = h;
    if (!(ws.mode_flags & (MODE_FULLSCREEN | MODE_NO_SWITCH))) {
      constexpr int kLargestSize = 32767;  // of an X window
      size->flags |= PBaseSize | PResizeInc;
      size->max_width = kLargestSize;
      size->base_width = w;
      size->base_height = h;
      size->width_inc = kLargestSize;
      size->height_inc = 1;
    }
    XSetWMNormalHints(d, window, size);
    XFree(size);
  }
  // The time of the user's action this window answers (the launch, a switch): the window
  // manager weighs it against the user's later work in other windows before it gives the
  // focus. Unknown (0): its own rules alone.
  if (user_time != 0) {
    const long time = user_time;
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
  }
  ws.client_w = w;
  ws.client_h = h;
  XWMHints* hints = XAllocWMHints();
  if (hints) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(d, window, hints);
    XFree(hints);
  }
  if (ws.mode_flags & MODE_NO_FRAME) {
    // Motif hints: decorations field only, no decorations.
    const long motif[5] = {2, 0, 0, 0, 0};
    const Atom motif_atom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window, motif_atom, motif_atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
  }
  if (ws.mode_flags & (MODE_ALWAYS_ON_TOP | MODE_FULLSCREEN)) {
    Atom states[2];
    int n = 0;
    if (ws.mode_flags & MODE_ALWAYS_ON_TOP) states[n++] = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    if (ws.mode_flags & MODE_FULLSCREEN) states[n++] = ws.net_wm_state_fullscreen;
    XChangeProperty(d, window, ws.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), n);
  }
  XMapRaised(d, window);
  // The first image must land on a viewable window: wait for the map (a window manager may
  // take a moment to frame it).
  XEvent ev;
  bool mapped = false;
  for (int waited = 0; waited < 1000 && !mapped; waited += 2) {
    if (XCheckTypedWindowEvent(d, window, MapNotify, &ev)) {
      mapped = true;
      break;
    }
    // A window manager that is still starting may drop the request: it is asked again.
    if (waited > 0 && waited % 250 == 0) XMapRaised(d, window);
    XFlush(d);
    std::this_thread::sleep_for(2ms);
  }
  if (mapped && WindowManagerRuns(d)) {
    // The focus is the window manager's to give, never taken: a new window has only its user
    // time, which the window manager weighs (some grant any activation request, whatever its
    // time). A window that replaces ours at the user's request (a switch) asks for the focus
    // ours had, with the time of that request. Full screen is asked for again once the window
    // is mapped: a window manager that reads the state only through requests (the Xwayland of
    // a compositor) would otherwise keep a floating window of the screen's size.
    if (made_by_switch && user_time != 0)
      SendWmRequest(d, window, XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 1, static_cast<long>(user_time), 0);
    if (ws.mode_flags & MODE_FULLSCREEN)
      SendWmRequest(d, window, ws.net_wm_state, 1, static_cast<long>(ws.net_wm_state_fullscreen), 0);
  } else if (mapped) {
    // A bare server: keys would follow the pointer; the window takes them as a new window does.
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
  }
  XFlush(d);
  return 0;
}

void ReadEvents() {
  Display* d = window_state.display;
  if (!d) return;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    event_queue.push_back(ev);
  }
}

void HandleEvents() {
  for (XEvent& ev : event_queue) HandleEvent(ev);
  event_queue.clear();
}

void RunDeferred(bool threaded) {
  WindowState& ws = window_state;
  if (!ws.display) return;
  Deferred work = deferred;
  deferred = Deferred{};
  deferred.want_fullscreen = -1;
  if (work.ping) {
    XClientMessageEvent reply = work.ping_event;
    const Window root = RootWindow(ws.display, ws.screen);
    reply.window = root;
    XSendEvent(ws.display, root, False, SubstructureNotifyMask | SubstructureRedirectMask,
               reinterpret_cast<XEvent*>(&reply));
  }
  const bool in_fullscreen = (ws.mode_flags & MODE_FULLSCREEN) != 0;
  if (work.check_state && ws.window) {
    bool maximised, fullscreen;
    ReadWmState(&maximised, &fullscreen);
    // Maximised, or made full screen by the window manager itself (a compositor's own key):
    // the program's full screen.
    if (!in_fullscreen && (maximised || fullscreen)) work.want_fullscreen = 1;
    // Our own full-screen window carries the state from its creation: a state without it is
    // the window manager taking the window out of full screen.
    if (in_fullscreen && !fullscreen && ws.fullscreen_seen) work.want_fullscreen = 0;
    if (in_fullscreen && fullscreen) ws.fullscreen_seen = 1;
  }
  if (work.want_fullscreen >= 0 && (work.want_fullscreen == 1) != in_fullscreen) work.toggle = true;
  if (work.toggle) {
    if (threaded) WindowLock();
    if (WindowRunning()) ToggleFullscreen();
    if (threaded) WindowUnlock();
  } else {
    if (work.resize && ws.hooks.resize && ws.window) {
      if (threaded) WindowLock();
      if (WindowRunning()) {
        ws.client_w = work.resize_w;
        ws.client_h = work.resize_h;
        ws.hooks.resize(work.resize_w, work.resize_h);
      }
      if (threaded) WindowUnlock();
    }
    // A window moved and resized at once loses its contents: the exposure that comes with the
    // new size is painted too, or the picture stays blank until its pixels change.
    if (work.paint && ws.window) ws.hooks.paint(work.x0, work.y0, work.x1 - work.x0, work.y1 - work.y0);
  }
  XFlush(ws.display);
}

void PumpMessages() {
  ReadEvents();
  HandleEvents();
  RunDeferred(false);
}

void HeldKeycodes(uint8_t held[256]) { std::memcpy(held, keycode_down, sizeof keycode_down); }

void RefreshKeyStates() {
  ScreenContext* s = screen_context;
  if (!s || !s->key) return;
  for (int i = 0; i < rt::SCANCODE_KEY_ROWS && rt::ScancodeKeyTable[i].scan_code; ++i) {
    const rt::ScancodeKey& row = rt::ScancodeKeyTable[i];
    if (row.scan_code >= 128) continue;
    const uint8_t down = vk_down[row.virtual_key] | (row.alternate ? vk_down[row.alternate] : 0);
    s->key[row.scan_code] = down ? 1 : 0;
  }
}

bool SurfaceHoldsFramebufferBytes(const XImage* image, const Visual* visual) {
  const ScreenContext* s = screen_context;
  if (!s || s->scanline_size != 1) return false;
  const unsigned long r = visual->red_mask, g = visual->green_mask, b = visual->blue_mask;
  if (s->depth == 32) return image->bits_per_pixel == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF;
  if (s->depth == 16) return image->bits_per_pixel == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F;
  return false;
}

void MarkAllRowsDirty() {
  ScreenContext* s = screen_context;
  if (s && s->dirty_lines) std::memset(s->dirty_lines, 1, static_cast<size_t>(s->h) * s->scanline_size);
}

bool WindowRunning() { return window_running.load() != 0; }

namespace {

// Ends the update thread's sleep early: the program has a frame ready for the window. Never
// destroyed: an update thread left behind on a frozen server may sleep on it while the
// process runs its exit.
struct UpdateWake {
  std::mutex mutex;
  std::condition_variable cv;
  bool pending = false;
};
UpdateWake& update_wake = *new UpdateWake{};

}  // namespace

void UpdateSleep() {
  std::unique_lock<std::mutex> guard(update_wake.mutex);
  update_wake.cv.wait_for(guard, 10ms, [] { return update_wake.pending; });
  update_wake.pending = false;
}

void ScreenShowSoon() {
  {
    std::lock_guard<std::mutex> guard(update_wake.mutex);
    update_wake.pending = true;
  }
  update_wake.cv.notify_one();
}

// ---- Common driver operations ------------------------------------------------------------

void WindowLock() { window_lock.lock(); }
void WindowUnlock() { window_lock.unlock(); }

void WindowSetPalette(int index, int r, int g, int b) {
  if (index < 0 || index > 255) return;
  uint8_t* e = window_state.palette_entries[index];
  e[0] = static_cast<uint8_t>(r);
  e[1] = static_cast<uint8_t>(g);
  e[2] = static_cast<uint8_t>(b);
  e[3] = 4;
  window_state.palette_changed = 1;
}

void WindowFrameSleep() {
  const int rate = screen_context ? screen_context->refresh_rate : 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(rate > 0 ? 1000 / rate : 16));
}

int WindowGetMouse(int* x, int* y, int* wheel, int* buttons, int* clip) {
  if (!window_state.is_active || !cursor_in_client) return -1;
  *x = mouse_x;
  *y = mouse_y;
  *wheel = mouse_wheel;
  *buttons = mouse_buttons;
  *clip = window_state.mouse_clip;
  return 0;
}

int WindowSetMouse(int x, int y, int cursor, int clip) {
  WindowState& ws = window_state;
  Display* d = ws.display;
  if (!d || !ws.window) return 0;
  if (x >= 0) {
    const int tx = x < ws.mode_w - 1 ? x : ws.mode_w - 1;
    const int ty = y < 0 ? 0 : y > ws.mode_h - 1 ? ws.mode_h - 1 : y;
    XWarpPointer(d, None, ws.window, 0, 0, 0, 0, tx, ty);
    mouse_x = x;
    mouse_y = y;
  }
  if (cursor == 0 && cursor_visible) {
    cursor_visible = 0;
    if (!blank_cursor) {
      static const char empty[8] = {};
      const Pixmap bits = XCreateBitmapFromData(d, ws.window, empty, 8, 8);
      XColor black{};
      blank_cursor = XCreatePixmapCursor(d, bits, bits, &black, &black, 0, 0);
      XFreePixmap(d, bits);
    }
    XDefineCursor(d, ws.window, blank_cursor);
  } else if (cursor > 0 && !cursor_visible) {
    cursor_visible = 1;
    XUndefineCursor(d, ws.window);
  }
  if (clip == 0) {
    ws.mouse_clip = 0;
    ReleaseClip();
  } else if (clip > 0) {
    ws.mouse_clip = 1;
    ClipToClient();
  }
  XFlush(d);
  return 0;
}

void WindowSetTitle(const char* title) {
  // The caller may hold the framebuffer lock; it is given up around the change so that the
  // update thread is never kept waiting on a title.
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (caller_locked) window_lock.unlock();
  {
    std::lock_guard<rt::BiasedLock> guard(window_lock);
    std::snprintf(window_state.title, sizeof window_state.title, "%s", title ? title : "");
    ApplyTitle();
    if (window_state.display) XFlush(window_state.display);
  }
  if (caller_locked) window_lock.lock();
}

int WindowSetPos(int x, int y) {
  WindowState& ws = window_state;
  if (ws.mode_flags & MODE_FULLSCREEN) return 0;
  const bool caller_locked = screen_context && (screen_context->flags & SCREEN_LOCKED);
  if (!caller_locked) window_lock.lock();
  int result = 0;
  if (ws.display && ws.window) {
    int old_x = 0, old_y = 0;
    Window child;
    XTranslateCoordinates(ws.display, ws.window, RootWindow(ws.display, ws.screen), 0, 0, &old_x, &old_y, &child);
    const int keep = static_cast<int>(0x80000000u);
    XMoveWindow(ws.display, ws.window, x == keep ? old_x : x, y == keep ? old_y : y);
    XFlush(ws.display);
    result = static_cast<int>((static_cast<uint32_t>(old_x) & 0xFFFF) | (static_cast<uint32_t>(old_y) << 16));
  }
  if (!caller_locked) window_lock.unlock();
  return result;
}

// ---- Code page 437 -----------------------------------------------------------------------

uint8_t UnicodeToCp437(uint32_t u) {
  static constexpr uint16_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
      0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
      0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
      0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
      0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
      0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
      0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
      0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
      0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
  };
  if (u == 0) return 0;
  if (u < 0x80) return static_cast<uint8_t>(u);
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == u) return static_cast<uint8_t>(0x80 + i);
  return 0;
}

int* FetchDisplayModes(int depth, int* count, ModeDepthMatch match) {
  *count = 0;
  ::Display* d = OpenDisplayBounded(nullptr);
  if (!d) return nullptr;
  const int screen = DefaultScreen(d);
  int x_depth = DefaultDepth(d, screen);
  if (x_depth == 24) x_depth = 32;
  if (match == ModeDepthMatch::kPaired) {
    if (x_depth == 15) x_depth = 16;
    if (depth == 15) depth = 16;
    if (depth == 24) depth = 32;
  } else if (match == ModeDepthMatch::kSurface && x_depth == 16 &&
             DefaultVisual(d, screen)->green_mask == 0x3E0) {
    x_depth = 15;
  }
  std::vector<int> sizes;
  int event_base, error_base;
  if (x_depth == depth && XRRQueryExtension(d, &event_base, &error_base)) {
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, RootWindow(d, screen))) {
      for (int i = 0; i < res->nmode; ++i) {
        const int entry = static_cast<int>((res->modes[i].width << 16) | (res->modes[i].height & 0xFFFF));
        if (std::find(sizes.begin(), sizes.end(), entry) == sizes.end()) sizes.push_back(entry);
      }
      XRRFreeScreenResources(res);
    }
  }
  XCloseDisplay(d);
  if (sizes.empty()) return nullptr;
  int* out = static_cast<int*>(std::malloc(sizes.size() * sizeof(int)));
  if (!out) return nullptr;
  std::memcpy(out, sizes.data(), sizes.size() * sizeof(int));
  *count = static_cast<int>(sizes.size());
  return out;
}

}  // namespace kx::gfx
