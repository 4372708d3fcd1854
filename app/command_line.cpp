// SPDX-License-Identifier: GPL-2.0-or-later
// Command-line parsing over getopt_long, with the options from one table.
#include "app/command_line.h"

#include <getopt.h>

#include <cstring>
#include <vector>

#include "app/station.h"
#include "gfx/window_scale.h"

#ifndef KX_VERSION
// --version prints this after the program name; a build that does not define KX_VERSION reports
// "0".
#define KX_VERSION "0"
#endif

namespace kx::app {
namespace {

// The name shown in front of every error line, in the usage line and in the --version output.
constexpr const char* kProgram = "weihnachten";

// The flag options (help, version, stations) take no value, so they ignore the value and error
// parameters and cannot fail.
bool ApplyHelp(CommandLine& line, const char*, std::string&) {
  line.help = true;
  return true;
}

bool ApplyVersion(CommandLine& line, const char*, std::string&) {
  line.version = true;
  return true;
}

bool ApplyStations(CommandLine& line, const char*, std::string&) {
  line.stations = true;
  return true;
}

// The text is checked before it is stored, so a bad --radio value is refused on the command line
// rather than when the station is chosen.
bool ApplyRadio(CommandLine& line, const char* value, std::string& error) {
  if (!CheckStationText(value, error)) return false;
  line.radio = value;
  return true;
}

bool ApplyScale(CommandLine& line, const char* value, std::string& error) {
  // ParseWindowScale gives 0 for any text it refuses, so 0 is the only failure value checked here.
  const int factor = gfx::ParseWindowScale(value);
  if (factor == 0) {
    error = "the scale must be a whole number from 1 to " + std::to_string(gfx::WINDOW_SCALE_MAX);
    return false;
  }
  line.scale = factor;
  return true;
}

// Shared by the help text and the error report, so both show the same usage line.
void PrintUsageLine(std::FILE* f) { std::fprintf(f, "Usage: %s [OPTION]...\n", kProgram); }

}  // namespace

// The row order matters: ParseCommandLine builds the getopt_long array in this same order and maps
// a long option back by its index into this table, so the two must never be sorted or filtered
// apart.
const OptionRow kOptionRows[] = {
    {"radio", 0, "STATION", "play STATION: a stream's URL, directory:TAG, musicbox: or off", ApplyRadio},
    {"stations", 0, nullptr, "list the directory's playable Christmas stations and exit", ApplyStations},
    {"scale", 0, "N", "show each picture pixel as N x N screen pixels (1 to 8)", ApplyScale},
    {"help", 'h', nullptr, "show this help and exit", ApplyHelp},
    {"version", 'V', nullptr, "show the program's version and exit", ApplyVersion},
};
// Lets callers outside this file, who see only the unsized extern declaration, count the rows.
const size_t kOptionRowCount = sizeof kOptionRows / sizeof kOptionRows[0];

void PrintHelp(std::FILE* out) {
  PrintUsageLine(out);
  std::fprintf(out,
               "A Christmas tree with falling snow and Christmas music. Any key or closing the\n"
               "window ends it.\n\nOptions:\n");
  for (const OptionRow& row : kOptionRows) {
    // Rows without a short name get four spaces in its place, so "--radio" lines up under the "--"
    // of "-h, --help"; the result is padded to 22 columns below.
    std::string left = row.short_name ? std::string("-") + row.short_name + ", " : std::string("    ");
    left += std::string("--") + row.name;
    if (row.value) left += std::string(" ") + row.value;
    std::fprintf(out, "  %-22s %s\n", left.c_str(), row.help);
  }
  // An empty build station is printed as "(none in this build)" instead of a blank line.
  std::fprintf(out,
               "\nThe station, first match wins: --radio; the environment variable\n"
               "WEIHNACHTEN_RADIO; the line \"radio = STATION\" in the configuration file; the\n"
               "station chosen when the program was built:\n  %s\n"
               "\"directory:TAG\" asks the community radio directory (radio-browser.info: its\n"
               "servers through DNS, then https) for the stations with that tag and plays one;\n"
               "the list and the last station are kept for a day in\n"
               "$XDG_CACHE_HOME/weihnachten. The station's own server is contacted too. To\n"
               "contact nothing, choose \"musicbox:\" (the built-in music box) or \"off\" (no\n"
               "sound at all) in any of these places; a build configured with\n"
               "-DKX_RADIO=musicbox: does so by default. Without a station, or when it cannot\n"
               "be played, the music box plays Christmas carols.\n\n"
               "Environment:\n"
               "  WEIHNACHTEN_RADIO      the station, as for --radio\n"
               "  WEIHNACHTEN_DIRECTORY  the directory server's URL (a mirror, or a test\n"
               "                         server) instead of those found through DNS\n"
               "  XDG_CONFIG_HOME        where the configuration file lies (default ~/.config)\n"
               "  XDG_CACHE_HOME         where the station list is kept (default ~/.cache)\n"
               "  GDK_SCALE              the window's scale when --scale is not given (else\n"
               "                         from the Xft.dpi resource: 2 from 144, 3 from 240 dpi)\n"
               "  ZODEV                  the display driver: DirectX, GDI, OpenGL or null\n\n"
               "Configuration file:\n"
               "  $XDG_CONFIG_HOME/weihnachten/weihnachten.conf, lines of \"key = value\";\n"
               "  \"#\" starts a comment. Key: radio = STATION\n",
               BuildStation()[0] ? BuildStation() : "(none in this build)");
}

// Builds the getopt_long tables from kOptionRows, applies each option as it comes, stops at the
// first error, then decides the result. An error outranks --help, and --help outranks --version,
// so "--version --help" prints only the help.
CommandLineResult ParseCommandLine(int argc, char** argv, CommandLine& line, std::FILE* out, std::FILE* err) {
  std::vector<option> longs;
  std::string shorts = ":";  // leading ':' tells a missing value from an unknown option
  for (const OptionRow& row : kOptionRows) {
    // The flag is null and the value is 0, so getopt_long returns 0 for every long option and
    // reports which one through index.
    longs.push_back({row.name, row.value ? required_argument : no_argument, nullptr, 0});
    // With the current table this yields ":hV", since neither short option takes a value.
    if (row.short_name) shorts += std::string(1, row.short_name) + (row.value ? ":" : "");
  }
  // getopt_long needs an all-zero entry to find the end of the array.
  longs.push_back({nullptr, 0, nullptr, 0});

  std::string error;
  optind = 0;  // starts getopt afresh, as a second parse in the same process needs
  opterr = 0;  // the messages below are ours
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &index);
    if (c == -1) break;
    const OptionRow* row = nullptr;
    // A long option arrives as 0 with its row index; a short option arrives as its own letter and
    // is found by the loop below.
    if (c == 0 && index >= 0) {
      row = &kOptionRows[index];
    } else if (c == '?' || c == ':') {
      // A short option names itself in optopt; a long one is the word just passed.
      std::string given = optopt ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
      // Cuts "=value" from "--name=value", so the message names only the option.
      given = given.substr(0, given.find('='));
      error = c == ':' ? "option '" + given + "' needs a value" : "unknown option '" + given + "'";
    } else {
      for (const OptionRow& r : kOptionRows) {
        if (r.short_name == c) row = &r;
      }
    }
    // A refusal is reported under the long name even for a short option, e.g. "option '--scale':
    // the scale must be a whole number from 1 to " followed by WINDOW_SCALE_MAX.
    if (row && !row->apply(line, optarg, error)) error = "option '--" + std::string(row->name) + "': " + error;
    if (!error.empty()) break;
  }
  // In GNU's default ordering getopt_long moves words that are not options behind the options, so
  // optind points at the first one left over.
  if (error.empty() && optind < argc) error = std::string("unexpected argument '") + argv[optind] + "'";
  if (!error.empty()) {
    std::fprintf(err, "%s: %s\n", kProgram, error.c_str());
    PrintUsageLine(err);
    std::fprintf(err, "Try '%s --help' for more information.\n", kProgram);
    return CommandLineResult::kUsage;
  }
  if (line.help) {
    PrintHelp(out);
    return CommandLineResult::kExit;
  }
  if (line.version) {
    std::fprintf(out, "%s %s\n", kProgram, KX_VERSION);
    return CommandLineResult::kExit;
  }
  return CommandLineResult::kRun;
}

}  // namespace kx::app
