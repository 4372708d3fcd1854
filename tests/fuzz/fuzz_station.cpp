// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the station's places: a configuration file of any bytes, an environment
// value and a command-line value (each present or not, NUL-separated), chosen between in their
// order. The choice must follow the precedence, take only what the station check takes, and
// read a file the same with or without a leading byte-order mark.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/station.h"

namespace {

std::FILE* g_null = nullptr;
std::string g_config;  // the configuration file's path

void WriteConfig(const std::string& text) {
  std::ofstream out(g_config, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) std::abort();
}

void ExpectStation(const kx::app::Station& s, const std::string& text, const char* from) {
  if (std::strcmp(s.from, from) != 0) std::abort();
  const bool off = strcasecmp(text.c_str(), "off") == 0;
  if (s.off != off || s.url != (off ? std::string() : text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_null = std::fopen("/dev/null", "w");
  std::error_code ec;
  static std::string dir = (std::filesystem::temp_directory_path(ec) / "kx-fuzz-station-XXXXXX").string();
  if (ec || !g_null || !mkdtemp(dir.data())) return 1;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  // Pointing XDG_CONFIG_HOME at the fresh temporary folder keeps the configuration path inside it;
  // the return below refuses to start unless ConfigFilePath resolves to that folder's
  // weihnachten.conf.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const std::string folder = dir + "/weihnachten";
  if (mkdir(folder.c_str(), 0700) != 0) return 1;
  g_config = kx::app::ConfigFilePath();
  return g_config == folder + "/weihnachten.conf" ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::app;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string parts[3];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t at = 0;
  // Option and environment text end at the first and second NUL, and the configuration keeps all
  // the rest, NULs included: "a\0b\0c\0d" gives "a", "b" and "c\0d". With no NUL, the option takes
  // the whole input and the other two stay empty.
  for (int i = 0; i < 2 && at <= input.size(); ++i) {
    const size_t end = std::min(input.find('\0', at), input.size());
    parts[i] = input.substr(at, end - at);
    at = end + 1;
  }
  if (at < input.size()) parts[2] = input.substr(at);
  const std::string& option_text = parts[0];
  const std::string& env = parts[1];
  const std::string& config = parts[2];

  std::optional<std::string> option;
  if (flags & 1) option = option_text;
  if (flags & 2) setenv("WEIHNACHTEN_RADIO", env.c_str(), 1);
  else unsetenv("WEIHNACHTEN_RADIO");
  if (flags & 4) WriteConfig(config);
  else unlink(g_config.c_str());
  // Flag 8 supplies a build default; the empty string stands for no build station.
  const char* build = flags & 8 ? "mms://radio.invalid/christmas" : "";

  // A file's text counts only if CheckStationText also accepts it.
  const std::optional<std::string> from_file = ReadConfigRadio(g_config, g_null);
  std::string why;
  if (from_file && !CheckStationText(from_file->c_str(), why)) std::abort();
  // When the file was written without a byte-order mark, it is rewritten with one and must read
  // the same, then restored so ChooseStation sees the plain bytes.
  if ((flags & 4) && config.rfind("\xEF\xBB\xBF", 0) != 0) {
    WriteConfig("\xEF\xBB\xBF" + config);
    if (ReadConfigRadio(g_config, g_null) != from_file) std::abort();
    WriteConfig(config);
  }

  // Expected precedence: the option as given, then a non-empty environment value the check
  // accepts, then the file, then the build default, otherwise "none" with no address and not off.
  const Station s = ChooseStation(option, g_null, build);
  if (option) ExpectStation(s, *option, "option");
  else if ((flags & 2) && !env.empty() && CheckStationText(env.c_str(), why)) ExpectStation(s, env, "environment");
  else if (from_file) ExpectStation(s, *from_file, "config");
  else if (build[0]) ExpectStation(s, build, "build");
  else if (std::strcmp(s.from, "none") != 0 || !s.url.empty() || s.off) std::abort();
  return 0;
}
