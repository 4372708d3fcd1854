// SPDX-License-Identifier: GPL-2.0-or-later
// A real terminal for the tests: a private tmux server with one pane of a chosen size that runs
// a command once the test is ready, and reads back what the pane shows.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kx::test {

class TmuxPane {
 public:
  // `setup` is shell text run before the command (unset or export variables). The pane's
  // terminal mode is saved to "stty.before" and "stty.after" around the command, and its exit
  // status to "status"; the pane then prints "END" and stays open.
  TmuxPane(int columns, int rows, const std::string& command, const std::string& setup = "");
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // Starts the command; with a raw log, every byte the pane receives is copied to "raw".
  bool Start(bool raw_log = false);
  // The pane's rows, as text or with the colour sequences of each cell (escapes = true).
  std::vector<std::string> Capture(bool escapes = false) const;
  // "x,y,visible" of the pane's cursor (0-based).
  std::string Cursor() const;
  void SendKeys(const std::string& keys) const;
  void Resize(int columns, int rows) const;
  // Polls until `done` holds for the captured rows or the deadline passes.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done, bool escapes = false,
               std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  // Polls until the file exists in the pane's folder.
  bool WaitForFile(const std::string& name, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  std::string ReadFile(const std::string& name) const;
  const std::string& dir() const { return dir_; }

 private:
  std::string Tmux(const std::string& args) const;
  std::string socket_;
  std::string dir_;
  int columns_, rows_;
};

}  // namespace kx::test
