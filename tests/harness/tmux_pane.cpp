// SPDX-License-Identifier: GPL-2.0-or-later
#include "harness/tmux_pane.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "support/test_support.h"

namespace kx::test {

TmuxPane::TmuxPane(int columns, int rows, const std::string& command, const std::string& setup)
    : dir_(MakeTempDir("tmux")), columns_(columns), rows_(rows) {
  // A per-process counter plus the pid names a separate tmux server for each pane, across panes in
  // one test and across test processes.
  static int counter = 0;
  socket_ = "kx-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::ofstream script(dir_ + "/run.sh");
  // The script waits for the "go" file that Start writes. Status and terminal mode are written to
  // a temporary name and then moved, so WaitForFile never sees a half-written file. The final
  // sleep keeps the pane alive for captures.
  script << "cd " << ShellQuote(dir_) << "\n"
         << "while [ ! -e go ]; do sleep 0.01; done\n"
         << "stty -g > stty.before\n"
         << setup << "\n"
         << command << "\n"
         << "echo $? > status.tmp; mv status.tmp status\n"
         << "stty -g > stty.tmp; mv stty.tmp stty.after\n"
         << "printf END\n"
         << "exec sleep 600\n";
}

// Ends the whole private server, and with it the pane and its command.
TmuxPane::~TmuxPane() { Tmux("kill-server"); }

std::string TmuxPane::Tmux(const std::string& args) const {
  // -f /dev/null keeps a user's tmux configuration out. Errors are discarded, so a failed command
  // yields empty output.
  return CommandOutput("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
}

bool TmuxPane::Start(bool raw_log) {
  Tmux("new-session -d -x " + std::to_string(columns_) + " -y " + std::to_string(rows_) + " -s t " +
       ShellQuote("sh " + ShellQuote(dir_ + "/run.sh")));
  // The session is checked before "go" is written, so the command cannot start without a pane. The
  // raw log, when asked for, is attached before "go" as well.
  if (Tmux("list-panes -t t -F ok").find("ok") == std::string::npos) return false;
  if (raw_log) Tmux("pipe-pane -t t " + ShellQuote("cat > " + ShellQuote(dir_ + "/raw")));
  std::ofstream(dir_ + "/go").put('\n');
  return true;
}

std::vector<std::string> TmuxPane::Capture(bool escapes) const {
  std::istringstream in(Tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (lines.size() < static_cast<size_t>(rows_)) lines.emplace_back();
  return lines;
}

std::string TmuxPane::Cursor() const {
  std::string s = Tmux("display -p -t t '#{cursor_x},#{cursor_y},#{cursor_flag}'");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

void TmuxPane::Resize(int columns, int rows) const {
  Tmux("resize-window -t t -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void TmuxPane::SendKeys(const std::string& keys) const { Tmux("send-keys -t t " + keys); }

bool TmuxPane::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done, bool escapes,
                       std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The capture is checked before the deadline, so done runs at least once even with a zero
    // deadline. After that it runs every 20 ms.
    if (done(Capture(escapes))) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxPane::WaitForFile(const std::string& name, std::chrono::milliseconds deadline) const {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (access((dir_ + "/" + name).c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string TmuxPane::ReadFile(const std::string& name) const {
  // A missing or unreadable file gives an empty string.
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kx::test
