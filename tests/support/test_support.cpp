// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/test_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace kx::test {
namespace {

// The tests never reach the real station directory: before main() runs, a program started
// from here with the environment it inherits asks a directory on 127.0.0.1 where nothing
// listens (port 1), and so plays the music box at once. A test that wants a directory of its
// own sets WEIHNACHTEN_DIRECTORY itself.
[[maybe_unused]] const bool kNoRealDirectory = setenv("WEIHNACHTEN_DIRECTORY", kNoDirectory, 0) == 0;

// The folders MakeTempDir made in this process, removed when it ends (normally or through a
// failed assertion) unless KX_KEEP_TEST_DIRS is set. A forked child that exits leaves them to
// the process that made them.
struct TempDirs {
  std::mutex mutex;
  std::vector<std::string> paths;
  pid_t owner = getpid();
};

TempDirs& TheTempDirs() {
  static TempDirs* dirs = new TempDirs;  // outlives every static destructor that might use it
  return *dirs;
}

void RemoveTempDirs() {
  TempDirs& dirs = TheTempDirs();
  std::lock_guard lock(dirs.mutex);
  if (getpid() != dirs.owner || std::getenv("KX_KEEP_TEST_DIRS")) return;
  for (const std::string& path : dirs.paths) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  dirs.paths.clear();
}

}  // namespace

std::string MakeTempDir(const std::string& tag) {
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / ("kx-" + tag + "-XXXXXX")).string();
  if (ec) pattern = "/tmp/kx-" + tag + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  if (!made) return {};
  TempDirs& dirs = TheTempDirs();
  std::lock_guard lock(dirs.mutex);
  if (dirs.paths.empty() && getpid() == dirs.owner) std::atexit(RemoveTempDirs);
  dirs.paths.emplace_back(made);
  return made;
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_old_ = old != nullptr;
  if (old) old_ = old;
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

EnvGuard::~EnvGuard() {
  if (had_old_) setenv(name_.c_str(), old_.c_str(), 1);
  else unsetenv(name_.c_str());
}

ChildEnv::ChildEnv(std::vector<std::string> vars) : text_(std::move(vars)) {
  text_.push_back("PATH=/usr/bin:/bin");
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) text_.push_back(std::string(keep) + "=" + v);
  for (std::string& e : text_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

long UpdateThreadWakeUps() {
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      const std::string base = std::string("/proc/self/task/") + e->d_name;
      std::ifstream comm(base + "/comm");
      std::string name;
      if (!std::getline(comm, name) || name != "kx-update") continue;
      std::ifstream status(base + "/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
          closedir(tasks);
          return std::atol(line.c_str() + 24);
        }
    }
    closedir(tasks);
  }
  return -1;
}

}  // namespace kx::test
