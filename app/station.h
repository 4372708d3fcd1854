// SPDX-License-Identifier: GPL-2.0-or-later
// The radio station chosen at run time: the command line, then the environment variable
// WEIHNACHTEN_RADIO, then the line "radio = URL" of the configuration file, then the station
// chosen when the program was built. "off" means no sound at all.
#pragma once
#include <cstdio>
#include <optional>
#include <string>

namespace kx::app {

// Longest station URL taken.
inline constexpr size_t kMaxStationLength = 4096;
// Largest configuration file read.
inline constexpr size_t kMaxConfigSize = 64 * 1024;

struct Station {
  std::string url;   // empty: no station, the music box plays
  bool off = false;  // no sound at all
  const char* from = "none";  // "option", "environment", "config", "build" or "none"
};

// The build's station: "directory:christmas" unless the build chose another ("musicbox:",
// "off" or a URL), or "" for none.
const char* BuildStation();

// True when `text` can be a station: "off" or a URL of 1..4096 bytes without blanks, quotes
// or control characters. Otherwise false with a short reason in `error`.
bool CheckStationText(const char* text, std::string& error);

// The configuration file's path, or "" when neither XDG_CONFIG_HOME nor HOME says where it is.
std::string ConfigFilePath();

// The "radio" value of the configuration file at `path`. A missing file gives nothing; an
// unreadable, oversized, malformed or non-UTF-8 file gives one line on `err` and nothing. A
// leading UTF-8 byte-order mark is passed over.
std::optional<std::string> ReadConfigRadio(const std::string& path, std::FILE* err);

// The first station that is given and valid; a bad environment value is reported on `err`
// and passed over. `build` stands for the build's station.
Station ChooseStation(const std::optional<std::string>& option, std::FILE* err, const char* build = BuildStation());

}  // namespace kx::app
