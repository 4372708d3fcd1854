// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the print path: text with every byte value through the text console of
// a graphics mode and through the terminal console, on grids of every size from 1 x 1, in
// every colour, mixed with the statements that move the cursor, clear, scroll and switch pages.
// The terminal is a pseudo-terminal the target owns: a reader thread plays the terminal and
// checks that what arrives is only the console's own cursor, colour, clear and scroll
// sequences, never a command carried in by the text.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_support.h"
#include "gfx/screen.h"
#include "runtime/console.h"
#include "runtime/print.h"
#include "runtime/runtime.h"
#include "runtime/screen_statements.h"

namespace {

using kx::fuzz::Input;
namespace rt = kx::rt;
namespace gfx = kx::gfx;

// Written straight to the terminal after each input; seen by the reader, it shows that all
// output before it has been checked.
constexpr char kSentinel[] = "\x1b[77;77~";

int master_fd = -1;
std::mutex reader_mutex;
std::condition_variable reader_cv;
unsigned long sentinels_seen = 0;

[[noreturn]] void Finding(const char* what, const std::string& seq) {
  std::fprintf(stderr, "fuzz_print: %s:", what);
  for (unsigned char c : seq) std::fprintf(stderr, " %02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The terminal's side: checks every sequence and honours the resize request as xterm does.
class TerminalChecker {
 public:
  void Take(unsigned char c) {
    switch (state_) {
      case kText:
        if (c == 0x1B) {
          state_ = kEscape;
          seq_.assign(1, static_cast<char>(c));
        } else if (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != '\b' && c != '\a') {
          Finding("control byte in the text", std::string(1, static_cast<char>(c)));
        } else if (c == 0x7F) {
          Finding("DEL in the text", "\x7f");
        } else if (prev_ == 0xC2 && c >= 0x80 && c <= 0x9F) {
          Finding("C1 control in the text", "\xC2" + std::string(1, static_cast<char>(c)));
        }
        break;
      case kEscape:
        seq_ += static_cast<char>(c);
        if (c == '[') state_ = kCsi;
        else if (c == 'D') state_ = kText;  // index: the console's scroll
        else Finding("escape sequence", seq_);
        break;
      case kCsi:
        seq_ += static_cast<char>(c);
        if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
          if (seq_.size() > 24) Finding("over-long CSI", seq_);
        } else if (std::string("HmXrhlt~").find(static_cast<char>(c)) != std::string::npos) {
          Sequence();
          state_ = kText;
        } else {
          Finding("CSI sequence", seq_);
        }
        break;
    }
    prev_ = c;
  }

 private:
  void Sequence() {
    const char final = seq_.back();
    const std::string body = seq_.substr(2, seq_.size() - 3);
    if (final == '~') {
      if (seq_ != kSentinel) Finding("CSI ~ sequence", seq_);
      std::lock_guard lock(reader_mutex);
      ++sentinels_seen;
      reader_cv.notify_all();
      return;
    }
    if (final == 'h' || final == 'l') {
      if (body != "?25" && body != "?1049") Finding("mode sequence", seq_);
      return;
    }
    if (final == 't') {
      int rows = 0, columns = 0;
      if (std::sscanf(body.c_str(), "8;%d;%d", &rows, &columns) != 2) Finding("window operation", seq_);
      winsize ws{};
      ws.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 60));
      ws.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 60));
      ioctl(master_fd, TIOCSWINSZ, &ws);
      return;
    }
    if (body.find('?') != std::string::npos) Finding("private parameter", seq_);
  }

  enum { kText, kEscape, kCsi } state_ = kText;
  std::string seq_;
  unsigned char prev_ = 0;
};

void ReaderMain() {
  TerminalChecker checker;
  unsigned char buf[4096];
  for (;;) {
    const ssize_t n = read(master_fd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) checker.Take(buf[i]);
  }
}

void SetTerminalSize(int columns, int rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_fd, TIOCSWINSZ, &ws);
}

// Waits until the reader has checked everything written so far.
void Settle() {
  std::unique_lock lock(reader_mutex);
  const unsigned long want = sentinels_seen + 1;
  lock.unlock();
  if (write(STDOUT_FILENO, kSentinel, sizeof kSentinel - 1) != static_cast<ssize_t>(sizeof kSentinel - 1)) std::abort();
  lock.lock();
  reader_cv.wait(lock, [&] { return sentinels_seen >= want; });
}

void OpenTerminal() {
  master_fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_fd < 0 || grantpt(master_fd) != 0 || unlockpt(master_fd) != 0) std::abort();
  const int slave = open(ptsname(master_fd), O_RDWR | O_NOCTTY);
  if (slave < 0) std::abort();
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  // The console writes to standard output: from now on that is our terminal. The fuzzer
  // reports on standard error.
  if (dup2(slave, STDOUT_FILENO) < 0) std::abort();
  close(slave);
  std::thread(ReaderMain).detach();
}

// The statements, driven by the input, until it runs out.
void RunStatements(Input& in, bool graphics) {
  while (!in.empty()) {
    const uint8_t op = in.Byte();
    switch (op & 7) {
      case 0: rt::SetColor(in.Value<uint32_t>(), in.Value<uint32_t>(), in.Byte() & 3); break;
      case 1: {
        const int row = static_cast<int8_t>(in.Byte()), column = static_cast<int8_t>(in.Byte());
        rt::Locate(row, column, static_cast<int8_t>(in.Byte()), 0, 0);
        break;
      }
      case 2: {
        const int top = static_cast<int8_t>(in.Byte()), bottom = static_cast<int8_t>(in.Byte());
        rt::ViewPrint(top, bottom, in.Byte() & 1);
        break;
      }
      case 3: {
        const uint8_t m = in.Byte();
        rt::ClearScreen(m == 0xFF ? static_cast<int32_t>(0xFFFF0000u) : static_cast<int8_t>(m));
        break;
      }
      case 4:
        if (op & 8) {
          const int columns = static_cast<int8_t>(in.Byte()), rows = static_cast<int8_t>(in.Byte());
          rt::SetTextGrid(columns, rows);
        } else {
          const int work = static_cast<int8_t>(in.Byte()), visible = static_cast<int8_t>(in.Byte());
          if (graphics && (op & 16)) {
            if (auto* copy = rt::Runtime().hooks.page_copy) copy(work, visible);
          } else {
            rt::SetPages(work, visible);
          }
        }
        break;
      case 5: {
        size_t n = 0;
        const uint8_t* text = in.Bytes(in.Byte() & 0x3F, &n);
        char16_t wide[64];
        for (size_t i = 0; i < n / 2; ++i) wide[i] = static_cast<char16_t>(text[2 * i] | text[2 * i + 1] << 8);
        wide[n / 2] = 0;
        rt::PrintWideString(0, wide, op >> 3);
        break;
      }
      default: {
        size_t n = 0;
        const uint8_t* text = in.Bytes(in.Byte(), &n);
        rt::PrintBuffer(text, static_cast<int32_t>(n), op >> 3);
        break;
      }
    }
    if (graphics) {
      const gfx::ScreenContext* s = gfx::screen_context;
      if (!s) std::abort();
      if (s->text_w > 0 && s->text_h > 0 &&
          (s->cursor_x < 0 || s->cursor_x >= s->text_w || s->cursor_y < 0 || s->cursor_y >= s->text_h)) {
        std::fprintf(stderr, "fuzz_print: cursor %d,%d outside %dx%d\n", s->cursor_x, s->cursor_y, s->text_w, s->text_h);
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OpenTerminal();
  kx::fuzz::StartDrawing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const auto [kind, columns, rows] = kx::fuzz::ReadGrid(in);
  if (kind & 1) {
    // The text console on a framebuffer of exactly columns x rows cells of the chosen font.
    static const int kDepths[] = {1, 2, 4, 8, 16, 32};
    static const int kFontHeights[] = {8, 14, 16};
    const int font_height = kFontHeights[(kind >> 1) % 3];
    const int depth = kDepths[(kind >> 3) % 6];
    if (gfx::ScreenRes(columns * 8, rows * font_height, depth, 1 + ((kind >> 6) & 3), -1, 0) != 0) std::abort();
    if (font_height != 8) rt::SetTextGrid(columns, rows);
    RunStatements(in, true);
    gfx::CloseMode();
  } else {
    // The terminal console on a terminal of that size (or one that tells no size).
    if (kind & 2) SetTerminalSize(0, 0);
    else SetTerminalSize(columns, rows);
    if (kind & 4) setenv("TERM", "dumb", 1);
    else setenv("TERM", "xterm", 1);
    rt::ResetConsoleState();
    rt::view_print_top = rt::view_print_bottom = -1;
    RunStatements(in, false);
    rt::ResetConsoleState();
  }
  Settle();
  return 0;
}
