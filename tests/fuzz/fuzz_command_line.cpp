// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the command line: any arguments (NUL-separated, at most 16) through the
// option table. What it lets the program run with must be what the options promise: a scale
// of 1..8 and a station the station check takes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/station.h"
#include "gfx/window_scale.h"

namespace {

std::FILE* g_null = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_null = std::fopen("/dev/null", "w");
  return g_null ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::app;
  std::vector<std::string> words = {"weihnachten"};
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at < input.size() && words.size() < 17;) {
    size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    words.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  CommandLine line;
  const CommandLineResult r = ParseCommandLine(static_cast<int>(words.size()), argv.data(), line, g_null, g_null);
  if (r == CommandLineResult::kExit && !line.help && !line.version) std::abort();
  if (r == CommandLineResult::kRun) {
    if (line.help || line.version) std::abort();
    if (line.scale && (*line.scale < 1 || *line.scale > kx::gfx::WINDOW_SCALE_MAX)) std::abort();
    std::string why;
    if (line.radio && !CheckStationText(line.radio->c_str(), why)) std::abort();
  }
  return 0;
}
