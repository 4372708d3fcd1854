// SPDX-License-Identifier: GPL-2.0-or-later
// The program's command line in the GNU style: one table of options, parsed before any window
// opens. Without arguments the program runs as it always has.
#pragma once
#include <cstdio>
#include <optional>
#include <string>

namespace kx::app {

// What the options asked for; absent options leave their field empty.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool stations = false;             // --stations: list the directory's stations and exit
  std::optional<std::string> radio;  // a station's URL or "off"
  std::optional<int> scale;          // --scale: the window's whole factor, 1..8
};

// One row per option. `value` names the option's argument in the help text (null: takes
// none). `apply` stores the value; false with `error` set refuses it.
struct OptionRow {
  const char* name;   // long name, without "--"
  char short_name;    // 0 for none
  const char* value;
  const char* help;
  bool (*apply)(CommandLine& line, const char* value, std::string& error);
};

extern const OptionRow kOptionRows[];
extern const size_t kOptionRowCount;

enum class CommandLineResult {
  kRun,    // go on with the program
  kExit,   // --help or --version was printed: exit 0
  kUsage,  // a bad command line was reported: exit 2
};

// Parses argv; prints the help or the version to `out`, and one line and the usage to `err`
// for a bad command line.
CommandLineResult ParseCommandLine(int argc, char** argv, CommandLine& line, std::FILE* out, std::FILE* err);

// The usage line, the options, the environment and the configuration file.
void PrintHelp(std::FILE* out);

}  // namespace kx::app
