// SPDX-License-Identifier: GPL-2.0-or-later
// Shared helpers for the tests: temporary folders, environment guards, child processes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace kx::test {

// The station directory the tests' programs ask unless a test names its own: a port on
// 127.0.0.1 where nothing listens (see test_support.cpp).
inline constexpr const char* kNoDirectory = "http://127.0.0.1:1";

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it when the test program
// ends; set KX_KEEP_TEST_DIRS=1 to keep them for a look after a failure.
std::string MakeTempDir(const std::string& tag);

// The text in single quotes for sh.
std::string ShellQuote(const std::string& s);
// Runs a shell command and returns its standard output.
std::string CommandOutput(const std::string& command);

// Everything written to f so far (a temporary file standing in for a stream).
std::string ReadAll(std::FILE* f);

// Voluntary context switches so far of this process's update thread ("kx-update"); -1 when
// it has none.
long UpdateThreadWakeUps();

// Sets (or with null unsets) an environment variable for the lifetime of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_old_;
};

// The environment of a child a test starts with an environment of its own: `vars` (a server's
// client settings, say), then PATH=/usr/bin:/bin and this process's sanitizer settings, so
// that the child runs under the same checks. Of two equal names getenv finds the first.
class ChildEnv {
 public:
  explicit ChildEnv(std::vector<std::string> vars);
  ChildEnv(const ChildEnv&) = delete;
  ChildEnv& operator=(const ChildEnv&) = delete;
  // The null-terminated array for exec and posix_spawn; valid while this lives.
  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

}  // namespace kx::test
