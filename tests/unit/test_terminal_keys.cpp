// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal as a key source: the byte-stream reader on its own, then the real thing, a
// program reading keys through a pseudo-terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "runtime/key_translate.h"
#include "runtime/keys.h"
#include "runtime/terminal_keys.h"

namespace kx::rt {
namespace {

// The test compares what the console layer would return, not raw records: each record passes
// through TranslateKey with its character narrowed to a signed byte. The context pointer must be
// the codes vector.
void Collect(const KeyRecord& record, void* context) {
  static_cast<std::vector<int32_t>*>(context)->push_back(TranslateKey(
      static_cast<int8_t>(record.character), record.scan_code, record.virtual_key,
      record.control_key_state, 0));
}

// Feeds the bytes at t = 0 and lets every wait run out at t = 1000 ms.
std::vector<int32_t> CodesOf(std::string_view bytes) {
  TerminalKeyParser parser;
  std::vector<int32_t> codes;
  parser.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, Collect, &codes);
  // Without this Flush, a trailing lone ESC or an unfinished sequence would stay pending and give
  // nothing, so "lone ESC after the wait" would fail.
  parser.Flush(1000, Collect, &codes);
  return codes;
}

// Plain bytes come out as themselves, and named keys as codes ending in 0xFF, such as Up as
// 0x48FF. Shift adds nothing to a cursor key, Meta counts as Alt, and an ESC before a whole
// sequence adds Alt. Invalid or over-long UTF-8 falls back to its raw bytes one by one. An ESC or
// a control byte inside a sequence abandons it, and the control byte still counts.
TEST(TerminalKeyParser, SequencesGiveTheConsoleCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {"Up (CSI)", "\x1b[A", {0x48FF}},
      {"Down (SS3)", "\x1bOB", {0x50FF}},
      {"Right, Left", "\x1b[C\x1b[D", {0x4DFF, 0x4BFF}},
      {"Shift+Up", "\x1b[1;2A", {0x48FF}},
      {"Alt+Up", "\x1b[1;3A", {0x98FF}},
      {"Ctrl+Up", "\x1b[1;5A", {0x8DFF}},
      {"Meta+Up counts as Alt", "\x1b[1;9A", {0x98FF}},
      {"Alt+Up as ESC prefix", "\x1b\x1b[A", {0x98FF}},
      {"Home, End (CSI)", "\x1b[H\x1b[F", {0x47FF, 0x4FFF}},
      {"Home, End (tilde)", "\x1b[1~\x1b[4~", {0x47FF, 0x4FFF}},
      {"Insert, Delete", "\x1b[2~\x1b[3~", {0x52FF, 0x53FF}},
      {"Page Up, Page Down", "\x1b[5~\x1b[6~", {0x49FF, 0x51FF}},
      {"Ctrl+Delete", "\x1b[3;5~", {0x93FF}},
      {"F1..F4 (SS3)", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3BFF, 0x3CFF, 0x3DFF, 0x3EFF}},
      {"F1 (Linux console)", "\x1b[[A", {0x3BFF}},
      {"F5..F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {0x3FFF, 0x40FF, 0x41FF, 0x42FF, 0x43FF, 0x44FF, 0x85FF, 0x86FF}},
      {"Shift+F1", "\x1b[1;2P", {0x54FF}},
      {"Ctrl+F5", "\x1b[15;5~", {0x62FF}},
      {"Alt+F4 is the quit key", "\x1b[1;3S", {QUIT_KEY}},
      {"Alt+F4, modifier alone", "\x1bO3S", {QUIT_KEY}},
      {"Shift+F12, Alt+F12", "\x1b[24;2~\x1b[24;3~", {0x88FF, 0x8CFF}},
      {"Shift+Tab", "\x1b[Z", {0x0FFF}},
      {"keypad 5", "\x1b[E", {0x4CFF}},
      {"keypad Enter (application mode)", "\x1bOM", {13}},
      {"Alt+x", "\x1bx", {0x2DFF}},
      {"Alt+Shift+X", "\x1bX", {0x2DFF}},
      {"Alt+1", "\x1b" "1", {0x78FF}},
      {"Alt+Backspace", "\x1b\x7f", {0xE0FF}},
      {"Ctrl+A", "\x01", {1}},
      {"plain text", "aZ ~", {'a', 'Z', ' ', '~'}},
      {"Enter, Ctrl+Enter, Tab", "\r\n\t", {13, 10, 9}},
      {"Backspace as DEL or BS", "\x7f\x08", {8, 8}},
      {"UTF-8 to code page 437", "\xc3\xa4\xc3\x9f\xe2\x96\x88", {0x84, 0xE1, 0xDB}},
      {"UTF-8 without a code page 437 form", "\xe2\x82\xac", {}},
      {"bytes that are not UTF-8 stay bytes", "\xff\x80", {0xFF, 0x80}},
      {"over-long UTF-8 form", "\xe0\x80\xaf", {0xE0, 0x80, 0xAF}},
      {"lone ESC after the wait", "\x1b", {27}},
      {"ESC [ alone is Alt+[", "\x1b[", {0x1AFF}},
      {"ESC ESC alone is Alt+Esc", "\x1b\x1b", {0x01FF}},
      {"unknown sequences give nothing", "\x1b[99~\x1b[?1;2c\x1b[200~\x1bOz", {}},
      {"a bad modifier gives nothing", "\x1b[1;99A\x1b[1;0A", {}},
      {"truncated sequence gives nothing", "\x1b[1;", {}},
      {"a control byte ends a broken sequence", "\x1b[1;\x01" "b", {1, 'b'}},
      {"ESC interrupts a sequence", "\x1b[1\x1b[B", {0x50FF}},
      {"over-long CSI is skipped to its end", "\x1b[" + std::string(60, '1') + "Ab", {'b'}},
      {"NUL translates to no key", std::string(1, '\0'), {-1}},
  };
  for (const Case& c : cases) EXPECT_EQ(CodesOf(c.bytes), c.codes) << c.name;
}

// The wait counts from the time given to Feed. At ESC_WAIT_MS - 1 the ESC is still held, so the
// later "[A" joins it into Up. At exactly 100 + ESC_WAIT_MS it has run out.
TEST(TerminalKeyParser, EscWaitsForTheRestOfASequence) {
  TerminalKeyParser parser;
  std::vector<int32_t> codes;
  const uint8_t esc = 0x1B;
  parser.Feed(&esc, 1, 0, Collect, &codes);
  parser.Flush(ESC_WAIT_MS - 1, Collect, &codes);
  EXPECT_TRUE(codes.empty());
  const uint8_t rest[] = {'[', 'A'};
  parser.Feed(rest, 2, ESC_WAIT_MS - 1, Collect, &codes);  // the rest came in time
  EXPECT_EQ(codes, std::vector<int32_t>{0x48FF});

  codes.clear();
  parser.Feed(&esc, 1, 100, Collect, &codes);
  parser.Flush(100 + ESC_WAIT_MS, Collect, &codes);  // it did not: Esc
  const uint8_t a = 'a';
  parser.Feed(&a, 1, 200, Collect, &codes);
  EXPECT_EQ(codes, (std::vector<int32_t>{27, 'a'}));
  // A plain byte is never held back, so after 'a' nothing is pending.
  EXPECT_FALSE(parser.Pending());
}

// Random bytes in random chunks: every key is a defined code, and the reader keeps up.
TEST(TerminalKeyParser, GarbageGivesDefinedCodesOrNone) {
  // The fixed seed makes every run feed the same bytes in the same chunks.
  std::mt19937 random(7);
  TerminalKeyParser parser;
  std::vector<int32_t> codes;
  std::vector<uint8_t> bytes(200000);
  const uint8_t alphabet[] = {0x1B, '[', 'O', ';', '1', '5', '~', 'A', 'P', 0xC3, 0xE2, 0x80};
  for (auto& b : bytes) {
    // Biased towards the bytes sequences are made of, so that many near-sequences occur.
    b = random() % 2 ? alphabet[random() % sizeof alphabet] : static_cast<uint8_t>(random());
  }
  int64_t now = 0;
  for (size_t i = 0; i < bytes.size();) {
    // Chunks of 1 to 40 bytes, clipped at the end, split sequences across Feed calls.
    size_t n = std::min<size_t>(1 + random() % 40, bytes.size() - i);
    parser.Feed(bytes.data() + i, n, now, Collect, &codes);
    // One step in three jumps a full ESC_WAIT_MS, so some partial sequences time out between
    // chunks. The 1 ms steps keep the others waiting.
    now += random() % 3 == 0 ? ESC_WAIT_MS : 1;
    parser.Flush(now, Collect, &codes);
    i += n;
  }
  // A last Flush past the wait must empty the parser, whatever the final chunk left.
  parser.Flush(now + ESC_WAIT_MS, Collect, &codes);
  EXPECT_FALSE(parser.Pending());
  // This guards against a reader that stays defined only by swallowing most of its input.
  EXPECT_GT(codes.size(), 10000u);
  for (int32_t code : codes) {
    // Allowed codes are -1 for NUL, a single byte from 0 to 255, or a code whose low byte is 0xFF
    // and that has nothing above bit 15.
    ASSERT_TRUE(code == -1 || (code >= 0 && code <= 255) || (code & 0xFFFF00FF) == 0xFF) << std::hex << code;
  }
}

// A result of 0 covers both a character without a form and plain ASCII, which the table does not
// look up.
TEST(TerminalKeyParser, Cp437TableAgreesWithKnownCharacters) {
  EXPECT_EQ(Cp437FromUnicode(0xE4), 0x84);    // ä
  EXPECT_EQ(Cp437FromUnicode(0xC7), 0x80);    // Ç
  EXPECT_EQ(Cp437FromUnicode(0x2592), 0xB1);  // ▒
  EXPECT_EQ(Cp437FromUnicode(0xA0), 0xFF);    // no-break space
  EXPECT_EQ(Cp437FromUnicode(0x20AC), 0);     // € has no form
  EXPECT_EQ(Cp437FromUnicode('A'), 0);        // ASCII is not looked up
}

// ---- Under a pseudo-terminal ----------------------------------------------------------

enum class Input { kTerminal, kDevNull, kClosed };

// Runs the key probe as a child with standard input on a fresh pseudo-terminal, on /dev/null, or
// closed. Its output lines are read through out_. Any failure in setup leaves pid_ at -1, which
// each test checks before going on.
class ProbeSession {
 public:
  ProbeSession(const char* mode, Input input = Input::kTerminal) {
    int out_pipe[2] = {-1, -1};
    if (input == Input::kTerminal) {
      if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
      // This is the mode before the child changes anything; ExpectRestored compares against it.
      tcgetattr(slave_, &initial_);
      // On a terminal, input and output share the master, so out_ is not a separate descriptor.
      out_ = master_;
    } else {
      if (pipe(out_pipe) != 0) return;
      out_ = out_pipe[0];
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (input == Input::kTerminal) {
        // A new session plus TIOCSCTTY makes the slave the child's controlling terminal. That is
        // what lets a 0x03 sent from the master raise SIGINT in the child.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        close(master_);
        close(slave_);
      } else {
        if (input == Input::kDevNull) {
          int null = open("/dev/null", O_RDONLY);
          dup2(null, 0);
          close(null);
        } else {
          // Descriptor 0 is closed here rather than redirected, so the probe finds no standard
          // input at all.
          close(0);
        }
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        close(out_pipe[1]);
      }
      execl(KX_KEY_PROBE_PATH, "kx_key_probe", mode, static_cast<char*>(nullptr));
      // _exit, not exit, so a failed exec does not run the parent's exit handlers or flush its
      // buffers a second time.
      _exit(127);
    }
    // The parent drops its write end so that reads see end of file once the child is gone.
    if (out_pipe[1] >= 0) close(out_pipe[1]);
    // A non-blocking master lets ReadLine and Send rely on poll. read and write then return EAGAIN
    // instead of hanging.
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  // A child not already reaped by Wait is killed and reaped, so a failed assertion never leaves a
  // probe running. out_ is closed only when it differs from master_, which avoids closing one
  // descriptor twice.
  ~ProbeSession() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (out_ >= 0 && out_ != master_) close(out_);
  }

  pid_t pid() const { return pid_; }
  const termios& initial_mode() const { return initial_; }

  // This reads the slave's settings from the parent. Without a terminal slave_ is -1, and the
  // zeroed struct comes back.
  termios Mode() const {
    termios mode{};
    tcgetattr(slave_, &mode);
    return mode;
  }

  // The next output line, or "" after the timeout.
  std::string ReadLine(int timeout_ms = 5000) {
    // Bytes after the first '\n' stay in buffer_ for the next call. A trailing '\r' is dropped
    // because terminal output may end lines with "\r\n".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      // A timeout or error from poll goes back to the deadline check instead of reading.
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n > 0) buffer_.append(chunk, static_cast<size_t>(n));
      else if (n == 0 || errno != EAGAIN) return "";
    }
  }

  // The probe prints "ready" once set up. Waiting for it keeps keys from being sent before key
  // mode is on.
  bool WaitReady() { return ReadLine() == "ready"; }

  // The code of the next "key" line, -2 when none came in time.
  int32_t NextKey(int timeout_ms = 5000) {
    std::string line = ReadLine(timeout_ms);
    // Any line other than "key <hex>", including the "" of a timeout, gives -2, which no
    // translated key uses.
    if (line.rfind("key ", 0) != 0) return -2;
    return static_cast<int32_t>(std::stoul(line.substr(4), nullptr, 16));
  }

  // Writes everything unless the reader stops taking bytes for a few seconds.
  bool Send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{master_, POLLOUT, 0};
      // Five seconds without room to write counts as a stuck reader.
      if (poll(&p, 1, 5000) <= 0) return false;
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      // EAGAIN and EINTR only retry; any other error gives up.
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (n > 0) done += static_cast<size_t>(n);
    }
    return true;
  }

  // The wait status, or -1 when the program has not ended in time.
  int Wait(int timeout_ms = 5000) {
    // This polls every 10 ms without blocking. A successful reap sets reaped_, so the destructor
    // does not signal a finished pid.
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      usleep(10000);
    }
    return -1;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int out_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios initial_{};
  std::string buffer_;
};

// These are the local flags key mode changes and must give back at exit.
constexpr tcflag_t kKeyModeLocal = ICANON | ECHO | IEXTEN;

// Only these flags and ICRNL and IXON are compared; other settings may differ without failing.
void ExpectRestored(const ProbeSession& session) {
  const termios now = session.Mode();
  EXPECT_EQ(now.c_lflag & kKeyModeLocal, session.initial_mode().c_lflag & kKeyModeLocal);
  EXPECT_EQ(now.c_iflag & (ICRNL | IXON), session.initial_mode().c_iflag & (ICRNL | IXON));
}

TEST(TerminalKeys, KeysArriveAsCodesAndTheModeIsRestoredAtExit) {
  ProbeSession session("keys");
  ASSERT_GT(session.pid(), 0);
  ASSERT_TRUE(session.WaitReady());
  // The probe must already have switched the terminal into key mode when it reports ready.
  EXPECT_EQ(session.Mode().c_lflag & (ICANON | ECHO), 0u) << "key mode: no line editing, no echo";

  struct Case {
    const char* name;
    const char* bytes;
    int32_t code;
  };
  const Case cases[] = {
      {"Up", "\x1b[A", 0x48FF},      {"Down (application mode)", "\x1bOB", 0x50FF},
      {"Left", "\x1b[D", 0x4BFF},    {"Right", "\x1b[C", 0x4DFF},
      {"F1", "\x1bOP", 0x3BFF},      {"F5", "\x1b[15~", 0x3FFF},
      {"F12", "\x1b[24~", 0x86FF},   {"Shift+F1", "\x1b[1;2P", 0x54FF},
      {"Ctrl+Right", "\x1b[1;5C", 0x74FF},
      {"Alt+x", "\x1bx", 0x2DFF},    {"Ctrl+A", "\x01", 1},
      {"a", "a", 'a'},               {"Enter", "\r", 13},
      {"Backspace", "\x7f", 8},      {"a with diaeresis", "\xc3\xa4", 0x84},
      {"lone Esc", "\x1b", 27},      {"Ctrl+S is a key", "\x13", 0x13},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(session.Send(c.bytes)) << c.name;
    // Each case expects exactly one key line per byte string. An extra or missing line would shift
    // every later case.
    EXPECT_EQ(session.NextKey(), c.code) << c.name;
  }
  // Alt+F4 must come through as QUIT_KEY, then the probe prints "quit" and exits with status 0.
  ASSERT_TRUE(session.Send("\x1b[1;3S"));  // Alt+F4
  EXPECT_EQ(session.NextKey(), QUIT_KEY);
  EXPECT_EQ(session.ReadLine(), "quit");
  int status = session.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ExpectRestored(session);
}

// The probe in "count" mode answers only with a count line after the quit key. So the flood must
// neither block Send nor keep the quit key from being read.
TEST(TerminalKeys, FloodOfGarbageNeverHangsTheReader) {
  ProbeSession session("count");
  ASSERT_GT(session.pid(), 0);
  ASSERT_TRUE(session.WaitReady());
  std::mt19937 random(11);
  std::string flood(60000, '\0');
  for (char& c : flood) {
    // Two bytes in three are random; the rest are drawn from the six bytes of "\x1b[O;1~" to form
    // near-sequences.
    uint8_t b = static_cast<uint8_t>(random() % 3 ? random() : "\x1b[O;1~"[random() % 6]);
    // Leave out the bytes the terminal turns into signals (Ctrl+C, Ctrl+\, Ctrl+Z).
    if (b == 0x03 || b == 0x1C || b == 0x1A) b = 'x';
    c = static_cast<char>(b);
  }
  // Two thousand complete Ups guarantee more keys than the ring holds.
  for (int i = 0; i < 2000; ++i) flood += "\x1b[A";
  ASSERT_TRUE(session.Send(flood));
  ASSERT_TRUE(session.Send("\x1b[1;3S"));
  // Keys beyond what the ring holds are dropped, oldest first; the quit key is the newest.
  const std::string line = session.ReadLine(20000);
  ASSERT_EQ(line.rfind("count ", 0), 0u) << line;
  EXPECT_GT(std::stol(line.substr(6)), 0);
  const int status = session.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// SIGTERM and SIGHUP do not kill the probe. Each posts the quit key, and the probe then exits
// normally with the mode given back.
TEST(TerminalKeys, CloseSignalsPostTheQuitKey) {
  for (int sig : {SIGTERM, SIGHUP}) {
    ProbeSession session("keys");
    ASSERT_GT(session.pid(), 0);
    ASSERT_TRUE(session.WaitReady());
    kill(session.pid(), sig);
    EXPECT_EQ(session.NextKey(), QUIT_KEY) << strsignal(sig);
    const int status = session.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(sig);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectRestored(session);
  }
}

// Key mode leaves signal generation on, so 0x03 still raises SIGINT. The probe must die by that
// signal yet have restored the mode first.
TEST(TerminalKeys, CtrlCKeepsItsEffectAndTheModeIsRestored) {
  ProbeSession session("keys");
  ASSERT_GT(session.pid(), 0);
  ASSERT_TRUE(session.WaitReady());
  ASSERT_TRUE(session.Send("\x03"));
  const int status = session.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  ExpectRestored(session);
}

// In "crash" mode the 'c' makes the probe fault. Any ending but a clean exit 0 is accepted, and
// the longer wait covers sanitizer reports. What matters is that the mode was restored.
TEST(TerminalKeys, FaultRestoresTheModeBeforeTheProcessGoes) {
  ProbeSession session("crash");
  ASSERT_GT(session.pid(), 0);
  ASSERT_TRUE(session.WaitReady());
  ASSERT_TRUE(session.Send("c"));
  const int status = session.Wait(20000);
  // -1 here means the probe never ended within the wait.
  ASSERT_NE(status, -1);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (WIFSIGNALED(status)) {  // sanitizer builds exit or abort after their report
    EXPECT_TRUE(WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT) << WTERMSIG(status);
  }
  ExpectRestored(session);
}

// On /dev/null or a closed input, the probe must still report ready and poll without inventing
// keys. The quit key from SIGTERM must then be the first key line. There is no terminal mode to
// check.
TEST(TerminalKeys, WithoutATerminalNoKeyArrivesAndNothingBreaks) {
  for (Input input : {Input::kDevNull, Input::kClosed}) {
    ProbeSession session("keys", input);
    ASSERT_GT(session.pid(), 0);
    ASSERT_TRUE(session.WaitReady());
    usleep(200000);  // several polls
    kill(session.pid(), SIGTERM);
    EXPECT_EQ(session.NextKey(), QUIT_KEY) << "the first key must be the quit key";
    const int status = session.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace kx::rt
