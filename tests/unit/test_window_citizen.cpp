// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program as a desktop sees it, under a private Xvfb (with openbox where a window
// manager matters): a server that never answers or freezes, the screen saver, the session
// bus, the window's properties, maximise and full screen, monitors and the held Alt+Enter.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "harness/xvfb_server.h"
#include "support/test_support.h"

extern char** environ;

namespace {

// How long SIGTERM may take to end the program. ThreadSanitizer's runtime sleeps a second at
// exit before its last check for races, on top of whatever the program takes.
#if defined(__SANITIZE_THREAD__)
constexpr long long kSigtermBoundMs = 2500;
#else
constexpr long long kSigtermBoundMs = 1500;
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool WaitUntil(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return ok();
}

// A child process with the test's environment plus the given settings; its standard output
// is kept in a pipe when asked for, standard input is /dev/null.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool keep_output = false) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& own : env)
        if (entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1)) replaced = true;
      // The program's own choices come from each test alone.
      for (const char* name : {"ZODEV=", "GDK_SCALE=", "DBUS_SESSION_BUS_ADDRESS="})
        if (entry.rfind(name, 0) == 0) replaced = true;
      if (!replaced) env_text.push_back(entry);
    }
    for (const std::string& own : env) env_text.push_back(own);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argvp;
    for (std::string& a : args) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    int fds[2] = {-1, -1};
    if (keep_output && pipe2(fds, O_CLOEXEC) == 0) {
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argvp[0], &actions, nullptr, argvp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (fds[1] >= 0) close(fds[1]);
    out_ = fds[0];
    if (out_ >= 0) fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  pid_t pid() const { return pid_; }

  // Everything written so far.
  const std::string& Output() {
    char buf[4096];
    ssize_t n;
    while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<size_t>(n));
    return output_;
  }
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, limit);
  }
  // The exit status, or -1 when the process did not end within the limit.
  int Wait(std::chrono::milliseconds limit) {
    int status = -1;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    return status;
  }
  // Sends the signal and returns how long the process took to end (-1 ms: not within limit).
  std::chrono::milliseconds EndBy(int sig, int* status, std::chrono::milliseconds limit = 5s) {
    const auto start = Clock::now();
    kill(pid_, sig);
    int s = -1;
    while (Clock::now() - start < limit) {
      if (waitpid(pid_, &s, WNOHANG) == pid_) {
        pid_ = -1;
        *status = s;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      }
      std::this_thread::sleep_for(2ms);
    }
    *status = -1;
    return -1ms;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

long CardinalProperty(Display* d, Window w, const char* name, long fallback = -1) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = fallback;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success && data) {
    if (count == 1 && format == 32) value = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return value;
}

// The top-level client window of the process (searched through window-manager frames).
Window FindWindowOfPid(Display* d, Window parent, pid_t pid) {
  Window root, up, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    if (CardinalProperty(d, children[i], "_NET_WM_PID") == pid) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) found = children[i];
    }
    if (!found) found = FindWindowOfPid(d, children[i], pid);
  }
  if (children) XFree(children);
  return found;
}

struct Geometry {
  int x, y, w, h;
};

Geometry RootGeometry(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return Geometry{x, y, a.width, a.height};
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// openbox's own configuration with some settings changed ({"<focusNew>yes", "<focusNew>no"}):
// a file of its own for the test.
std::string OpenboxConfig(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::string text;
  if (FILE* f = std::fopen("/etc/xdg/openbox/rc.xml", "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  for (const auto& [from, to] : changes) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return {};
    text.replace(at, from.size(), to);
  }
  const std::string dir = kx::test::MakeTempDir("openbox");
  if (dir.empty()) return {};
  const std::string path = dir + "/rc.xml";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return {};
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written ? path : std::string();
}

// A display of its own, with openbox managing it when asked (with its configuration file, or
// the system's when none is given).
class Desktop {
 public:
  explicit Desktop(const std::string& screen = "1280x1024x24", bool window_manager = false,
                   const std::string& openbox_config = "")
      : server_(screen) {
    if (!server_.running()) return;
    // Windows come and go while the test walks the tree (a switch re-creates the window).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    viewer_ = XOpenDisplay(server_.display().c_str());
    if (window_manager && viewer_) {
      std::vector<std::string> argv = {"openbox"};
      if (!openbox_config.empty()) argv.insert(argv.end(), {"--config-file", openbox_config});
      wm_ = std::make_unique<Child>(argv, std::vector<std::string>{"DISPLAY=" + server_.display()});
      const Atom check = XInternAtom(viewer_, "_NET_SUPPORTING_WM_CHECK", False);
      WaitUntil([&] { return CardinalProperty(viewer_, DefaultRootWindow(viewer_), "_NET_SUPPORTING_WM_CHECK") > 0; },
                10s);
      (void)check;
    }
  }
  ~Desktop() {
    wm_.reset();
    if (viewer_) XCloseDisplay(viewer_);
  }
  bool ready() const { return viewer_ != nullptr; }
  Display* viewer() { return viewer_; }
  const std::string& display() const { return server_.display(); }
  kx::test::XvfbServer& server() { return server_; }

  // Starts the program on this display; env adds to DISPLAY.
  std::unique_ptr<Child> Start(std::vector<std::string> env = {}, bool keep_output = true) {
    env.push_back("DISPLAY=" + server_.display());
    return std::make_unique<Child>(std::vector<std::string>{KX_PROGRAM_PATH}, env, keep_output);
  }
  Window WaitForWindow(pid_t pid, std::chrono::milliseconds limit = 15s) {
    Window w = 0;
    WaitUntil([&] { return (w = FindWindowOfPid(viewer_, DefaultRootWindow(viewer_), pid)) != 0; }, limit);
    return w;
  }
  std::string Tool(const std::string& command) { return Run("DISPLAY=" + server_.display() + " " + command + " 2>&1"); }

 private:
  kx::test::XvfbServer server_;
  Display* viewer_ = nullptr;
  std::unique_ptr<Child> wm_;
};

// ---- A server that never answers, or stops answering ------------------------------------

// Listens on 127.0.0.1 at an X display's port, accepts every connection and never answers.
class SilentPeer {
 public:
  SilentPeer() {
    for (int n = 40; n < 100 && display_ < 0; ++n) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(6000 + n));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0) {
        display_ = n;
      } else {
        close(fd_);
        fd_ = -1;
      }
    }
    if (fd_ >= 0) thread_ = std::thread([this] {
        while (!stop_) {
          pollfd p{fd_, POLLIN, 0};
          if (poll(&p, 1, 50) > 0) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) accepted_.push_back(c);
          }
        }
      });
  }
  ~SilentPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : accepted_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  std::string display() const { return "127.0.0.1:" + std::to_string(display_); }
  std::string number() const { return std::to_string(display_); }
  bool ready() const { return display_ >= 0; }

 private:
  int fd_ = -1;
  int display_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<int> accepted_;
};

// A listening socket at the local (abstract) address of a free X display number from `first`
// on: the socket and the number, or -1 and -1. The number must be free as a socket file too,
// since Xlib tries that one next.
std::pair<int, int> ListenAsLocalDisplay(int first) {
  for (int n = first; n < first + 100; ++n) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, path.data(), path.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (access(path.c_str(), F_OK) != 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0 &&
        listen(fd, 16) == 0)
      return {fd, n};
    close(fd);
  }
  return {-1, -1};
}

// Listens on the local socket of an X display and never answers (connections wait in the
// backlog, never accepted).
class SilentLocalPeer {
 public:
  SilentLocalPeer() { std::tie(fd_, display_) = ListenAsLocalDisplay(500); }
  ~SilentLocalPeer() {
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return display_ >= 0; }
  std::string number() const { return std::to_string(display_); }

 private:
  int fd_ = -1;
  int display_ = -1;
};

// A local X display that forwards to a real server and stops forwarding, both ways, on the
// connection that sends the chosen request (extension major opcode and minor opcode).
class StallingProxy {
 public:
  StallingProxy(const std::string& upstream_display, int major, int minor) : major_(major), minor_(minor) {
    upstream_ = "/tmp/.X11-unix/X" + upstream_display.substr(1);
    std::tie(listen_fd_, display_) = ListenAsLocalDisplay(600);
    if (display_ >= 0) thread_ = std::thread([this] { Run(); });
  }
  ~StallingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Link& l : links_) {
      close(l.client);
      close(l.server);
    }
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  bool ready() const { return display_ >= 0; }
  std::string display() const { return ":" + std::to_string(display_); }
  bool stalled() const { return stalled_; }

 private:
  struct Link {
    int client, server;
    bool stalled = false;
    bool set_up = false;   // the connection setup has gone by
    std::string pending;   // client bytes not yet parsed into whole requests
  };

  static uint32_t Word(const std::string& b, size_t at, bool big_endian, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t byte = static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
      v |= big_endian ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
    }
    return v;
  }

  // Walks the whole requests in the client's bytes, counting them into *consumed; false when
  // the chosen request is the next one.
  bool Forwardable(Link& l, size_t* consumed) {
    std::string& b = l.pending;
    for (;;) {
      if (b.empty()) return true;
      size_t size;
      if (!l.set_up) {
        if (b.size() < 12) return true;
        setup_big_ = b[0] == 'B';
        const auto pad = [](uint32_t n) { return (n + 3) & ~3u; };
        size = 12 + pad(Word(b, 6, setup_big_, 2)) + pad(Word(b, 8, setup_big_, 2));
      } else {
        if (b.size() < 4) return true;
        if (static_cast<unsigned char>(b[0]) == major_ && static_cast<unsigned char>(b[1]) == minor_) return false;
        uint32_t words = Word(b, 2, setup_big_, 2);
        if (words == 0) {  // a big request: the length follows
          if (b.size() < 8) return true;
          words = Word(b, 4, setup_big_, 4);
        }
        size = static_cast<size_t>(words) * 4;
      }
      if (b.size() < size) return true;
      l.set_up = true;
      b.erase(0, size);
      *consumed += size;
    }
  }

  void Run() {
    while (!stop_) {
      std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}};
      for (const Link& l : links_) {
        fds.push_back({l.stalled ? -1 : l.client, POLLIN, 0});
        fds.push_back({l.stalled ? -1 : l.server, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", upstream_.c_str());
        if (c >= 0 && s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
          links_.push_back(Link{c, s, false, false, {}});
        } else {
          if (c >= 0) close(c);
          if (s >= 0) close(s);
        }
      }
      for (size_t i = 0; i + 1 < fds.size(); i += 2) {
        Link& l = links_[i / 2];
        char buf[65536];
        if (fds[i + 1].revents & (POLLIN | POLLHUP)) {  // from the client
          const ssize_t n = read(l.client, buf, sizeof buf);
          if (n > 0) {
            // Whole requests before the chosen one go on; from it on, nothing does. (The bytes
            // of an unfinished request were passed on as they came.)
            const size_t before = l.pending.size();
            l.pending.append(buf, static_cast<size_t>(n));
            size_t consumed = 0;
            size_t forward = static_cast<size_t>(n);
            if (!Forwardable(l, &consumed)) {
              forward = consumed > before ? consumed - before : 0;
              l.stalled = true;
              stalled_ = true;
            }
            if (forward > 0) (void)!send(l.server, buf, forward, MSG_NOSIGNAL);
          } else {
            l.stalled = true;  // gone: no more polling of this pair
          }
        }
        if (fds[i + 2].revents & (POLLIN | POLLHUP)) {  // from the server
          const ssize_t n = read(l.server, buf, sizeof buf);
          if (n > 0) (void)!send(l.client, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
          else l.stalled = true;
        }
      }
    }
  }

  int major_, minor_;
  std::string upstream_;
  int listen_fd_ = -1;
  int display_ = -1;
  bool setup_big_ = false;
  std::vector<Link> links_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> stalled_{false};
  std::thread thread_;
};

// The System V shared-memory segments a process made that are still in the system
// ("id size" lines from /proc/sysvipc/shm, whose fifth column is the creator's process).
std::string SegmentsOf(pid_t pid) {
  std::string found;
  if (FILE* f = std::fopen("/proc/sysvipc/shm", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      long key, id, perms, size, cpid;
      if (std::sscanf(line, "%ld %ld %lo %ld %ld", &key, &id, &perms, &size, &cpid) == 5 && cpid == pid)
        found += std::to_string(id) + " " + std::to_string(size) + "\n";
    }
    std::fclose(f);
  }
  return found;
}

// The connect has a bound: the program falls back to its terminal (the prompt appears on its
// standard output) and a SIGTERM ends it at once, also while it is still waiting.
TEST(CitizenHungServer, ASilentDisplayFallsBackToTheTerminalAndSigtermEndsItAtOnce) {
  SilentPeer peer;
  ASSERT_TRUE(peer.ready());
  {
    Child program({KX_PROGRAM_PATH}, {"DISPLAY=" + peer.display()}, true);
    ASSERT_GT(program.pid(), 0);
    EXPECT_TRUE(program.WaitForOutput("Bitte", 20s)) << "no terminal fallback: " << program.Output();
    int status;
    const auto took = program.EndBy(SIGTERM, &status);
    std::printf("[ measured ] SIGTERM on the terminal after a silent display: %lld ms\n",
                static_cast<long long>(took.count()));
    ASSERT_GE(took.count(), 0);
    EXPECT_LT(took.count(), kSigtermBoundMs);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  {
    // SIGTERM while the connect is still waiting for an answer.
    Child program({KX_PROGRAM_PATH}, {"DISPLAY=" + peer.display()}, true);
    ASSERT_GT(program.pid(), 0);
    std::this_thread::sleep_for(1s);
    int status;
    const auto took = program.EndBy(SIGTERM, &status);
    std::printf("[ measured ] SIGTERM during the connect to a silent display: %lld ms\n",
                static_cast<long long>(took.count()));
    ASSERT_GE(took.count(), 0) << "the program hangs in the connect";
    EXPECT_LT(took.count(), kSigtermBoundMs);
  }
}

// A server stopped by SIGSTOP while the snow falls: SIGTERM still ends the program, on both
// threaded drivers.
TEST(CitizenHungServer, AFrozenServerDoesNotKeepSigtermFromEndingTheProgram) {
  for (const char* driver : {"DirectX", "GDI"}) {
    Desktop desktop("640x480x24");
    ASSERT_TRUE(desktop.ready());
    auto program = desktop.Start({std::string("ZODEV=") + driver});
    ASSERT_NE(desktop.WaitForWindow(program->pid()), 0u) << driver;
    std::this_thread::sleep_for(500ms);  // animating
    const pid_t server_pid = desktop.server().pid();
    ASSERT_GT(server_pid, 0);
    kill(server_pid, SIGSTOP);
    std::this_thread::sleep_for(300ms);
    int status;
    const auto took = program->EndBy(SIGTERM, &status);
    kill(server_pid, SIGCONT);
    std::printf("[ measured ] SIGTERM with the server frozen (%s): %lld ms\n", driver,
                static_cast<long long>(took.count()));
    ASSERT_GE(took.count(), 0) << driver << ": the program hangs";
    EXPECT_LT(took.count(), kSigtermBoundMs) << driver;
    ASSERT_TRUE(WIFEXITED(status)) << driver;
    EXPECT_EQ(WEXITSTATUS(status), 0) << driver;
  }
}

// Every form a display name may take is held to the same bound, a name's look-up included: the
// terminal takes over well within the 7 s the forms outside the check once took.
TEST(CitizenHungServer, EveryFormOfADisplayNameIsBounded) {
  SilentPeer peer;
  ASSERT_TRUE(peer.ready());
  SilentLocalPeer local;
  ASSERT_TRUE(local.ready());
  const std::string n = peer.number(), m = local.number();
  for (const std::string& name : {"tcp/localhost:" + n, "inet/127.0.0.1:" + n, "localhost:" + n + ".0",
                                  "unix/:" + m, ":" + m}) {
    const auto start = Clock::now();
    Child program({KX_PROGRAM_PATH, "--radio", "off"}, {"DISPLAY=" + name}, true);
    ASSERT_GT(program.pid(), 0);
    EXPECT_TRUE(program.WaitForOutput("Bitte", 20s)) << name << ": no terminal fallback";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("[ measured ] %s: terminal after %lld ms\n", name.c_str(), static_cast<long long>(took.count()));
    EXPECT_LT(took.count(), 5500) << name;
  }
}

// An X server that stops answering while the "DirectX" driver attaches its shared memory (a
// proxy that forwards everything up to the attach request and nothing after it): once the
// program has ended, no segment it made is left in the system.
TEST(CitizenHungServer, NoSharedMemorySegmentOutlivesTheProgram) {
  Desktop desktop("640x480x24");
  ASSERT_TRUE(desktop.ready());
  int shm_major = 0, first_event, first_error;
  ASSERT_TRUE(XQueryExtension(desktop.viewer(), "MIT-SHM", &shm_major, &first_event, &first_error));
  for (int sig : {SIGTERM, SIGHUP}) {
    StallingProxy proxy(desktop.display(), shm_major, 1 /* X_ShmAttach */);
    ASSERT_TRUE(proxy.ready());
    Child program({KX_PROGRAM_PATH, "--radio", "off"}, {"DISPLAY=" + proxy.display(), "ZODEV=DirectX"}, true);
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return proxy.stalled(); }, 20s)) << "no attach request came";
    const pid_t pid = program.pid();
    ASSERT_TRUE(WaitUntil([&] { return !SegmentsOf(pid).empty(); }, 5s)) << "no segment was made";
    int status;
    const auto took = program.EndBy(sig, &status, 15s);
    ASSERT_GE(took.count(), 0) << "the program did not end";
    const std::string left = SegmentsOf(pid);
    EXPECT_EQ(left, "") << "signal " << sig;
    // What a failing run left behind goes now.
    for (size_t at = 0; at < left.size(); at = left.find('\n', at) + 1)
      shmctl(std::atoi(left.c_str() + at), IPC_RMID, nullptr);
  }
}

// ---- Screen saver and session bus ------------------------------------------------------------

int ScreenSaverTimeout(Display* d) {
  int timeout = -1, interval, blanking, exposures;
  XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
  return timeout;
}

TEST(CitizenScreenSaver, TheServerWideTimeoutIsNeverTouched) {
  Desktop desktop("640x480x24");
  ASSERT_TRUE(desktop.ready());
  Display* d = desktop.viewer();
  XSetScreenSaver(d, 600, 600, DefaultBlanking, DefaultExposures);
  XSync(d, False);
  {
    auto program = desktop.Start();
    ASSERT_NE(desktop.WaitForWindow(program->pid()), 0u);
    EXPECT_EQ(ScreenSaverTimeout(d), 600) << "changed while running";
    int status;
    program->EndBy(SIGKILL, &status);
  }
  EXPECT_EQ(ScreenSaverTimeout(d), 600) << "after SIGKILL";
  // Two copies ending in the order they started.
  auto first = desktop.Start();
  ASSERT_NE(desktop.WaitForWindow(first->pid()), 0u);
  auto second = desktop.Start();
  ASSERT_NE(desktop.WaitForWindow(second->pid()), 0u);
  int status;
  first->EndBy(SIGTERM, &status);
  EXPECT_EQ(ScreenSaverTimeout(d), 600) << "after the first of two copies";
  second->EndBy(SIGTERM, &status);
  EXPECT_EQ(ScreenSaverTimeout(d), 600) << "after both copies";
}

// A private session bus with the stand-in service on it.
class SessionBus {
 public:
  explicit SessionBus(bool silent) {
    dir_ = kx::test::MakeTempDir("bus");
    if (dir_.empty()) return;
    address_ = "unix:path=" + dir_ + "/bus";
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
        std::vector<std::string>{});
    if (!WaitUntil([&] { return access((dir_ + "/bus").c_str(), F_OK) == 0; }, 10s)) return;
    service_ = std::make_unique<Child>(
        std::vector<std::string>{KX_SCREEN_SAVER_SERVICE, silent ? "silent" : "answer"}, Env(), true);
    ready_ = service_->WaitForOutput("ready", 10s);
  }
  ~SessionBus() {
    service_.reset();
    daemon_.reset();
    if (!dir_.empty()) Run("rm -rf " + dir_);
  }
  bool ready() const { return ready_; }
  std::vector<std::string> Env() const { return {"DBUS_SESSION_BUS_ADDRESS=" + address_}; }
  Child& service() { return *service_; }

 private:
  std::string dir_, address_;
  std::unique_ptr<Child> daemon_, service_;
  bool ready_ = false;
};

TEST(CitizenScreenSaver, InhibitWhileShownAndUnInhibitAtTheEnd) {
  Desktop desktop("640x480x24");
  ASSERT_TRUE(desktop.ready());
  SessionBus bus(false);
  ASSERT_TRUE(bus.ready());
  auto program = desktop.Start(bus.Env());
  ASSERT_NE(desktop.WaitForWindow(program->pid()), 0u);
  ASSERT_TRUE(bus.service().WaitForOutput("Inhibit weihnachten ", 10s)) << bus.service().Output();
  const std::string out = bus.service().Output();
  const size_t at = out.find("Inhibit weihnachten ");
  const std::string cookie = out.substr(at + 20, out.find('\n', at) - at - 20);
  int status;
  program->EndBy(SIGTERM, &status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(bus.service().WaitForOutput("UnInhibit " + cookie + "\n", 5s)) << bus.service().Output();
}

// A service that never answers costs neither the window nor the exit anything noticeable.
TEST(CitizenScreenSaver, AServiceThatNeverAnswersStallsNothing) {
  Desktop desktop("640x480x24");
  ASSERT_TRUE(desktop.ready());
  SessionBus bus(true);
  ASSERT_TRUE(bus.ready());
  auto program = desktop.Start(bus.Env());
  ASSERT_NE(desktop.WaitForWindow(program->pid()), 0u);
  ASSERT_TRUE(bus.service().WaitForOutput("Inhibit-unanswered", 10s));
  int status;
  const auto took = program->EndBy(SIGTERM, &status);
  ASSERT_GE(took.count(), 0);
  EXPECT_LT(took.count(), kSigtermBoundMs);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- Scale and forced sizes -------------------------------------------------------------------

// The window's pixels as 0xRRGGBB (a 24-bit TrueColor server).
std::vector<uint32_t> WindowPixels(Display* d, Window w, int width, int height) {
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return pixels;
}

// GDK_SCALE=2 (and --scale 2 over a GDK_SCALE of 3): a 604 x 920 window in which every
// picture pixel is a 2 x 2 block of one colour.
TEST(CitizenScale, TheDesktopsFactorEnlargesEveryPictureElementToABlock) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> args;
  };
  const Case kCases[] = {{{"GDK_SCALE=2"}, {}},
                         {{"GDK_SCALE=3"}, {"--scale", "2"}},
                         {{"GDK_SCALE=2", "ZODEV=GDI"}, {}}};
  for (const Case& c : kCases) {
    Desktop desktop("1920x1080x24");
    ASSERT_TRUE(desktop.ready());
    std::vector<std::string> argv = {KX_PROGRAM_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = c.env;
    env.push_back("DISPLAY=" + desktop.display());
    Child program(argv, env);
    const Window w = desktop.WaitForWindow(program.pid());
    ASSERT_NE(w, 0u);
    const Geometry g = RootGeometry(desktop.viewer(), w);
    EXPECT_EQ(g.w, 604);
    EXPECT_EQ(g.h, 920);
    // The scene is painted within a few cycles (more on a loaded machine or a sanitizer build).
    std::vector<uint32_t> pixels;
    size_t colour_count = 0;
    WaitUntil([&] {
      pixels = WindowPixels(desktop.viewer(), w, 604, 920);
      std::vector<uint32_t> colours(pixels.begin(), pixels.end());
      std::sort(colours.begin(), colours.end());
      colour_count = static_cast<size_t>(std::unique(colours.begin(), colours.end()) - colours.begin());
      return colour_count > 16;
    }, 10s);
    EXPECT_GT(colour_count, 16u) << "the picture is shown";
    ASSERT_EQ(pixels.size(), 604u * 920u);
    int odd_blocks = 0;
    for (int y = 0; y < 920; y += 2)
      for (int x = 0; x < 604; x += 2) {
        const uint32_t p = pixels[y * 604 + x];
        if (pixels[y * 604 + x + 1] != p || pixels[(y + 1) * 604 + x] != p || pixels[(y + 1) * 604 + x + 1] != p)
          ++odd_blocks;
      }
    EXPECT_EQ(odd_blocks, 0);
  }
}

// Whatever size is forced on the window, no pixel of it keeps what was there before: the
// root is painted a colour the picture never has, and none of it may show through.
TEST(CitizenScale, ForcedSizesLeaveNoPixelUnpainted) {
  constexpr uint32_t kRootColour = 0x123456;
  struct Size {
    int w, h;
  };
  const Size kSizes[] = {{700, 600}, {700, 1000}, {500, 470}};
  for (const char* driver : {"DirectX", "GDI"}) {
    Desktop desktop("1280x1024x24");
    ASSERT_TRUE(desktop.ready());
    Display* d = desktop.viewer();
    XSetWindowBackground(d, DefaultRootWindow(d), kRootColour);
    XClearWindow(d, DefaultRootWindow(d));
    XSync(d, False);
    auto program = desktop.Start({std::string("ZODEV=") + driver});
    const Window w = desktop.WaitForWindow(program->pid());
    ASSERT_NE(w, 0u);
    // The picture is on the screen first: a move that comes with the resize then takes it
    // away, and the exposure has to bring it back.
    WaitUntil([&] {
      const std::vector<uint32_t> pixels = WindowPixels(d, w, 302, 460);
      return !pixels.empty() && std::count(pixels.begin(), pixels.end(), kRootColour) == 0;
    }, 5s);
    for (const Size& size : kSizes) {
      // At the corner, so that the whole window is on the screen for the read-back.
      XMoveResizeWindow(d, w, 0, 0, static_cast<unsigned>(size.w), static_cast<unsigned>(size.h));
      XSync(d, False);
      // The program lays the picture out at its next cycle: a few, on a loaded machine.
      int unpainted = -1;
      WaitUntil([&] {
        const std::vector<uint32_t> pixels = WindowPixels(d, w, size.w, size.h);
        if (pixels.size() != static_cast<size_t>(size.w) * size.h) return false;
        unpainted = 0;
        for (uint32_t p : pixels) unpainted += p == kRootColour;
        return unpainted == 0;
      }, 5s);
      EXPECT_EQ(unpainted, 0) << driver << " at " << size.w << " x " << size.h;
    }
  }
}

// ---- Window properties, maximise and full screen ---------------------------------------------

TEST(CitizenWindow, PropertiesTheDesktopReads) {
  Desktop desktop("1280x1024x24", true);
  ASSERT_TRUE(desktop.ready());
  auto program = desktop.Start();
  const Window w = desktop.WaitForWindow(program->pid());
  ASSERT_NE(w, 0u);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", w);
  const std::string props = desktop.Tool(std::string("xprop -id ") + id);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(program->pid())), std::string::npos) << props;
  EXPECT_NE(props.find("WM_CLIENT_MACHINE(STRING) = \"" + std::string(host) + "\""), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_PING"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << props;
  EXPECT_NE(props.find("program specified minimum size: 302 by 460"), std::string::npos) << props;
  EXPECT_EQ(desktop.Tool("xdotool search --pid " + std::to_string(program->pid())).empty(), false);

  // The program's icon at 16, 32 and 48 pixels, each with visible pixels.
  {
    Display* d = desktop.viewer();
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> sizes;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success && data) {
      const long* v = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i + 2 <= count;) {
        const long iw = v[i], ih = v[i + 1];
        if (iw <= 0 || ih <= 0 || i + 2 + static_cast<unsigned long>(iw * ih) > count) break;
        long opaque = 0;
        for (long k = 0; k < iw * ih; ++k) opaque += ((static_cast<unsigned long>(v[i + 2 + k]) & 0xFFFFFFFFu) >> 24) == 0xFF;
        if (iw == ih && opaque > iw) sizes.push_back(iw);
        i += 2 + static_cast<unsigned long>(iw * ih);
      }
      XFree(data);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<long>{16, 32, 48}));
  }

  // A ping is answered on the root window.
  Display* d = desktop.viewer();
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = w;
  ping.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "_NET_WM_PING", False));
  ping.xclient.data.l[1] = 4242;
  ping.xclient.data.l[2] = static_cast<long>(w);
  XSendEvent(d, w, False, NoEventMask, &ping);
  XFlush(d);
  bool answered = WaitUntil([&] {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == ClientMessage && ev.xclient.window == root && ev.xclient.data.l[1] == 4242 &&
          static_cast<Window>(ev.xclient.data.l[2]) == w)
        return true;
    }
    return false;
  }, 5s);
  EXPECT_TRUE(answered);
}

bool HasState(Display* d, Window w, const char* state) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  const Atom wanted = XInternAtom(d, state, False);
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success && data) {
    for (unsigned long i = 0; i < count; ++i)
      if (reinterpret_cast<Atom*>(data)[i] == wanted) found = true;
    XFree(data);
  }
  return found;
}

// Maximised while another window has the focus: full screen; the window manager's
// un-fullscreen: the 302 x 460 window again, where it was.
TEST(CitizenWindow, MaximiseIsFullScreenAndTheWindowManagerCanUndoIt) {
  Desktop desktop("1280x1024x24", true);
  ASSERT_TRUE(desktop.ready());
  Display* d = desktop.viewer();
  auto program = desktop.Start();
  const Window first = desktop.WaitForWindow(program->pid());
  ASSERT_NE(first, 0u) << desktop.Tool("wmctrl -l -p") << "alive: " << (kill(program->pid(), 0) == 0)
                       << ", its output: " << program->Output();
  const Geometry before = RootGeometry(d, first);
  EXPECT_EQ(before.w, 302);
  EXPECT_EQ(before.h, 460);
  // Another window takes the focus.
  const Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XStoreName(d, other, "other");
  XMapWindow(d, other);
  XSync(d, False);
  std::this_thread::sleep_for(300ms);
  desktop.Tool("wmctrl -i -a " + std::to_string(other));
  std::this_thread::sleep_for(300ms);
  desktop.Tool("wmctrl -i -r " + std::to_string(first) + " -b add,maximized_vert,maximized_horz");
  Window full = 0;
  ASSERT_TRUE(WaitUntil([&] {
    full = FindWindowOfPid(d, DefaultRootWindow(d), program->pid());
    if (!full) return false;
    const Geometry g = RootGeometry(d, full);
    return g.w == 1280 && g.h == 1024;
  }, 10s)) << "no full screen after the maximise";
  EXPECT_TRUE(HasState(d, full, "_NET_WM_STATE_FULLSCREEN"));
  EXPECT_EQ(CardinalProperty(d, full, "_NET_WM_BYPASS_COMPOSITOR"), 1) << "a compositor may step aside";
  desktop.Tool("wmctrl -i -r " + std::to_string(full) + " -b remove,fullscreen");
  Geometry after{};
  Window back = 0;
  ASSERT_TRUE(WaitUntil([&] {
    back = FindWindowOfPid(d, DefaultRootWindow(d), program->pid());
    if (!back) return false;
    after = RootGeometry(d, back);
    return after.w == 302 && after.h == 460;
  }, 10s)) << "still " << after.w << " x " << after.h;
  EXPECT_EQ(CardinalProperty(d, back, "_NET_WM_BYPASS_COMPOSITOR"), -1) << "not in a window";
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
}

// The frame's widths around the client (left, right, top, bottom) as the window manager sets them.
std::vector<long> FrameExtents(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> extents;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success && data) {
    if (count == 4) extents.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
    XFree(data);
  }
  return extents;
}

// A configuration file of the test's own, removed at the end.
struct ConfigFile {
  explicit ConfigFile(std::string p) : path(std::move(p)) {}
  ~ConfigFile() {
    if (!path.empty()) unlink(path.c_str());
  }
  std::string path;
};

// The maximise of the title bar, as a user reaches it in openbox: its button, and a double
// click on the title. Each goes to full screen; dragging the frame's corner changes nothing.
// (The title holds only the label and the maximise button, at its right end, so that a click
// computed from the frame's extents cannot hit another button.)
TEST(CitizenWindow, TheTitleBarsMaximiseIsFullScreenAndTheEdgesDoNotResize) {
  const ConfigFile config(OpenboxConfig({{"<titleLayout>NLIMC<", "<titleLayout>LM<"}}));
  ASSERT_FALSE(config.path.empty());
  struct Way {
    const char* name;
    bool button;  // else a double click on the label
  };
  for (const Way way : {Way{"button", true}, Way{"double click", false}}) {
    Desktop desktop("1280x1024x24", true, config.path);
    ASSERT_TRUE(desktop.ready());
    Display* d = desktop.viewer();
    auto program = desktop.Start({"ZODEV=DirectX"});
    const Window w = desktop.WaitForWindow(program->pid());
    ASSERT_NE(w, 0u);
    std::vector<long> frame;
    ASSERT_TRUE(WaitUntil([&] { return (frame = FrameExtents(d, w)).size() == 4 && frame[2] > 0; }, 5s));
    const Geometry g = RootGeometry(d, w);
    const long title = frame[2];
    if (way.button) {
      // The frame's bottom right corner, pulled outwards: the size stays.
      const int cx = g.x + g.w + static_cast<int>(frame[1]) - 1, cy = g.y + g.h + static_cast<int>(frame[3]) - 1;
      desktop.Tool("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1 mousemove " +
                   std::to_string(cx + 40) + " " + std::to_string(cy + 40) + " sleep 0.3 mousemove " +
                   std::to_string(cx + 150) + " " + std::to_string(cy + 120) + " sleep 0.3 mouseup 1");
      std::this_thread::sleep_for(500ms);
      const Window now = FindWindowOfPid(d, DefaultRootWindow(d), program->pid());
      ASSERT_EQ(now, w) << "the drag switched the window";
      const Geometry after = RootGeometry(d, w);
      EXPECT_EQ(after.w, 302);
      EXPECT_EQ(after.h, 460);
    }
    const int x = way.button ? g.x + g.w - static_cast<int>(title / 2) : g.x + 40;
    const int y = g.y - static_cast<int>(title / 2);
    desktop.Tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                 (way.button ? " click 1" : " click --repeat 2 --delay 80 1"));
    Window full = 0;
    EXPECT_TRUE(WaitUntil([&] {
      full = FindWindowOfPid(d, DefaultRootWindow(d), program->pid());
      if (!full) return false;
      const Geometry now = RootGeometry(d, full);
      return now.w == 1280 && now.h == 1024;
    }, 10s)) << way.name << ": no full screen";
  }
}

// With openbox told not to focus new windows, the window that has the focus keeps it when the
// program starts; a launch time handed over by the desktop reaches the window manager.
TEST(CitizenWindow, ANewWindowTakesTheFocusOnlyAsTheWindowManagerAllows) {
  const ConfigFile config(OpenboxConfig({{"<focusNew>yes<", "<focusNew>no<"}}));
  ASSERT_FALSE(config.path.empty());
  Desktop desktop("1280x1024x24", true, config.path);
  ASSERT_TRUE(desktop.ready());
  Display* d = desktop.viewer();
  const Window control = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
  XStoreName(d, control, "control");
  XMapWindow(d, control);
  XSync(d, False);
  auto focused = [&] {
    Window f = 0;
    int revert;
    XGetInputFocus(d, &f, &revert);
    return f;
  };
  // The user clicks into the control window after the launch (whose time, 10 ms after the
  // server's start, is older than any click); the control window notes the click's time, as
  // toolkits do.
  XSelectInput(d, control, ButtonPressMask);
  ASSERT_TRUE(WaitUntil([&] {
    const Geometry g = RootGeometry(d, control);
    desktop.Tool("xdotool mousemove " + std::to_string(g.x + 100) + " " + std::to_string(g.y + 100) + " click 1");
    return focused() == control;
  }, 10s)) << "the control window never had the focus";
  long click_time = 0;
  XSync(d, False);
  for (XEvent ev; XCheckTypedWindowEvent(d, control, ButtonPress, &ev);) click_time = static_cast<long>(ev.xbutton.time);
  ASSERT_GT(click_time, 10);
  XChangeProperty(d, control, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&click_time), 1);
  XSync(d, False);
  auto program = desktop.Start({"DESKTOP_STARTUP_ID=launcher-1-host-weihnachten-0_TIME10"});
  const Window w = desktop.WaitForWindow(program->pid());
  ASSERT_NE(w, 0u);
  EXPECT_EQ(CardinalProperty(d, w, "_NET_WM_USER_TIME"), 10) << "the launch time";
  // The program's first frames and a few cycles of its loop.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(focused(), control) << "the new window took the focus";
}

// A window manager that reads a window's full-screen state only from requests (as the
// Xwayland of a compositor does) and maps each new window only after `map_delay`: it notes
// the _NET_WM_STATE requests that name full screen, by window, and honours every configure.
class SlowWindowManager {
 public:
  SlowWindowManager(const std::string& display, std::chrono::milliseconds map_delay) : delay_(map_delay) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    const Window root = DefaultRootWindow(d_);
    const Window check = XCreateSimpleWindow(d_, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom check_atom = XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {root, check})
      XChangeProperty(d_, w, check_atom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    state_ = XInternAtom(d_, "_NET_WM_STATE", False);
    fullscreen_ = XInternAtom(d_, "_NET_WM_STATE_FULLSCREEN", False);
    XSelectInput(d_, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~SlowWindowManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool ready() const { return d_ != nullptr; }
  // Whether a full-screen request for w came after w was mapped.
  bool AskedFullScreenAfterMap(Window w) {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(asked_after_map_.begin(), asked_after_map_.end(), w) != asked_after_map_.end();
  }
  // Windows mapped so far, in order.
  std::vector<Window> Mapped() {
    std::lock_guard<std::mutex> guard(mutex_);
    return mapped_;
  }

 private:
  void Run() {
    std::vector<std::pair<Window, Clock::time_point>> to_map;
    while (!stop_) {
      while (XPending(d_)) {
        XEvent ev;
        XNextEvent(d_, &ev);
        if (ev.type == MapRequest) {
          to_map.emplace_back(ev.xmaprequest.window, Clock::now() + delay_);
        } else if (ev.type == ConfigureRequest) {
          const XConfigureRequestEvent& r = ev.xconfigurerequest;
          XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
          XConfigureWindow(d_, r.window, static_cast<unsigned>(r.value_mask), &c);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == state_ && ev.xclient.data.l[0] == 1 &&
                   (static_cast<Atom>(ev.xclient.data.l[1]) == fullscreen_ ||
                    static_cast<Atom>(ev.xclient.data.l[2]) == fullscreen_)) {
          std::lock_guard<std::mutex> guard(mutex_);
          if (std::find(mapped_.begin(), mapped_.end(), ev.xclient.window) != mapped_.end())
            asked_after_map_.push_back(ev.xclient.window);
        }
      }
      for (auto it = to_map.begin(); it != to_map.end();) {
        if (Clock::now() < it->second) {
          ++it;
          continue;
        }
        XMapWindow(d_, it->first);
        XSync(d_, False);
        {
          std::lock_guard<std::mutex> guard(mutex_);
          mapped_.push_back(it->first);
        }
        it = to_map.erase(it);
      }
      XFlush(d_);
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, 10);
    }
  }

  std::chrono::milliseconds delay_;
  Display* d_ = nullptr;
  Atom state_ = 0, fullscreen_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Window> mapped_, asked_after_map_;
};

// A window manager that maps windows later than the program waits for (1.5 s): once the
// full-screen window is mapped after all, the program asks for full screen as it does when
// the map comes in time, so that a window manager that reads the state only from requests
// makes the window full screen.
TEST(CitizenWindow, AWindowMappedLateIsStillAskedFullScreen) {
  Desktop desktop("1280x1024x24");
  ASSERT_TRUE(desktop.ready());
  SlowWindowManager wm(desktop.display(), 1500ms);
  ASSERT_TRUE(wm.ready());
  Display* d = desktop.viewer();
  auto program = desktop.Start();
  const Window first = desktop.WaitForWindow(program->pid());
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(WaitUntil([&] { return !wm.Mapped().empty(); }, 10s)) << "the window manager mapped nothing";
  // A pager's maximise: the program's full screen, a new window.
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = first;
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  ev.xclient.data.l[3] = 1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
  XSync(d, False);
  Window full = 0;
  ASSERT_TRUE(WaitUntil([&] {
    full = FindWindowOfPid(d, DefaultRootWindow(d), program->pid());
    return full != 0 && full != first && HasState(d, full, "_NET_WM_STATE_FULLSCREEN");
  }, 10s)) << "no full-screen window after the maximise";
  EXPECT_TRUE(WaitUntil([&] { return wm.AskedFullScreenAfterMap(full); }, 10s))
      << "the window mapped late was never asked full screen";
}

// A held Alt+Enter (a press, then the repeats of a held key) switches exactly once.
TEST(CitizenWindow, HeldAltEnterSwitchesOnce) {
  Desktop desktop("1280x1024x24");
  ASSERT_TRUE(desktop.ready());
  Display* d = desktop.viewer();
  auto program = desktop.Start();
  const Window w = desktop.WaitForWindow(program->pid());
  ASSERT_NE(w, 0u);
  // The client's id range: the server's default of 256 clients leaves 21 bits to each.
  const XID mask = 0x1FFFFF;
  const XID base = w & ~mask;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, True);
  desktop.Tool("xdotool mousemove 640 512 keydown Alt_L keydown Return");
  for (int i = 0; i < 40; ++i) {  // 2 s of auto-repeat, 20 a second
    desktop.Tool("xdotool keydown Return");
    std::this_thread::sleep_for(50ms);
  }
  desktop.Tool("xdotool keyup Return keyup Alt_L");
  std::this_thread::sleep_for(500ms);
  int created = 0;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == CreateNotify && (ev.xcreatewindow.window & ~mask) == base) ++created;
  }
  EXPECT_EQ(created, 1) << "windows made by the switches";
  const Window now = FindWindowOfPid(d, DefaultRootWindow(d), program->pid());
  ASSERT_NE(now, 0u);
  EXPECT_EQ(RootGeometry(d, now).w, 1280) << "full screen after one switch";
}

// Two monitors side by side: the window opens inside the one under the pointer.
TEST(CitizenWindow, OpensInsideTheMonitorUnderThePointer) {
  Desktop desktop("1920x1080x24");
  ASSERT_TRUE(desktop.ready());
  desktop.Tool("xrandr --setmonitor left 960/254x1080/286+0+0 none");
  desktop.Tool("xrandr --setmonitor right 960/254x1080/286+960+0 none");
  const std::string monitors = desktop.Tool("xrandr --listmonitors");
  ASSERT_NE(monitors.find("right"), std::string::npos) << monitors;
  for (int pointer_x : {300, 1500}) {
    desktop.Tool("xdotool mousemove " + std::to_string(pointer_x) + " 500");
    auto program = desktop.Start();
    const Window w = desktop.WaitForWindow(program->pid());
    ASSERT_NE(w, 0u);
    const Geometry g = RootGeometry(desktop.viewer(), w);
    const int left = pointer_x < 960 ? 0 : 960;
    EXPECT_GE(g.x, left) << pointer_x;
    EXPECT_LE(g.x + g.w, left + 960) << pointer_x;
    EXPECT_EQ(g.x, left + (960 - 302) / 2) << "centred";
  }
}

}  // namespace
