// SPDX-License-Identifier: GPL-2.0-or-later
// Choosing the station, and the small configuration file it may come from.
#include "app/station.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef KX_RADIO
// The station a build gets unless it defines KX_RADIO itself.
#define KX_RADIO "directory:christmas"
#endif

namespace kx::app {
namespace {

constexpr const char* kProgram = "weihnachten";

// Strips blanks, tabs and carriage returns, so files with CRLF line ends parse the same; an
// all-blank line becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Well-formed UTF-8 without overlong forms, surrogates or code points above U+10FFFF.
bool IsUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned c = p[i];
    // The lead byte sets the length: 0xC3 >> 5 is 6 (two bytes), 0xE2 >> 4 is 14 (three), 0xF0 >>
    // 3 is 30 (four); a stray continuation byte or 0xF8 and above gives 0 and fails.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    unsigned cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // The smallest code point each length may encode; the two bytes C0 80 decode to 0, below 0x80,
    // and are refused as overlong.
    static constexpr unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Keys are lower-case ASCII letters, digits, '_' and '-'; "Radio" is refused, not passed over.
bool ValidKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

}  // namespace

const char* BuildStation() { return KX_RADIO; }

// Null is treated like the empty string. Bytes at 0x80 and above pass, so a URL holding UTF-8 is
// accepted, and "off" passes as ordinary text.
bool CheckStationText(const char* text, std::string& error) {
  const size_t n = text ? std::strlen(text) : 0;
  if (n == 0) {
    error = "the station is empty";
    return false;
  }
  if (n > kMaxStationLength) {
    error = "the station's URL is longer than 4096 bytes";
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c == '"' || c == 0x7F) {
      error = "the station's URL holds a blank, a quote or a control character";
      return false;
    }
  }
  return true;
}

// Only absolute paths count: a relative XDG_CONFIG_HOME falls back to HOME, and if neither is
// absolute the empty result makes ReadConfigRadio read nothing.
std::string ConfigFilePath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/weihnachten/weihnachten.conf";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/weihnachten/weihnachten.conf";
  return {};
}

std::optional<std::string> ReadConfigRadio(const std::string& path, std::FILE* err) {
  if (path.empty()) return std::nullopt;
  // complain prints the one message and returns nothing, so each failure is a single return
  // statement.
  auto complain = [&](const std::string& what) {
    std::fprintf(err, "%s: %s: %s; using the defaults\n", kProgram, path.c_str(), what.c_str());
    return std::nullopt;
  };
  // Non-blocking, so that a FIFO in its place cannot hold the program.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A missing file, or a missing directory on its path, is the normal case and stays silent.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return complain(std::strerror(errno));
  }
  struct stat st{};
  std::string text;
  // A directory, FIFO or device fails here and is later reported as "not a readable file". The
  // size is checked once from fstat and again while reading, in case the file grows.
  bool read_ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (read_ok && static_cast<uintmax_t>(st.st_size) > kMaxConfigSize) {
    close(fd);
    return complain("larger than 64 KiB");
  }
  char buf[4096];
  while (read_ok) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      read_ok = r == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(r));
    if (text.size() > kMaxConfigSize) {
      close(fd);
      return complain("larger than 64 KiB");
    }
  }
  close(fd);
  if (!read_ok) return complain("not a readable file");
  // Some editors begin a UTF-8 file with a byte-order mark; it is no part of the first line.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  if (!IsUtf8(text) || text.find('\0') != std::string::npos) return complain("not UTF-8 text");

  std::optional<std::string> radio;
  size_t line_number = 0;
  // The bound "<=" also reads a last line that has no newline. For "a\n" the pass at 2 sees an
  // empty line, which is skipped.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    ++line_number;
    // Only a '#' that is the first non-blank character starts a comment; a '#' later on the line
    // stays part of the value.
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(line_number);
    // The first malformed line drops the whole file, even a "radio" line read before it.
    if (eq == std::string::npos) return complain(where + " is not \"key = value\"");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (!ValidKey(key)) return complain(where + " has no valid key");
    if (key != "radio") continue;  // keys of other versions are passed over
    std::string why;
    if (!CheckStationText(value.c_str(), why)) return complain(where + ": " + why);
    // A later "radio" line replaces an earlier one, so the last one wins.
    radio = value;
  }
  return radio;
}

// The option is taken as given because --radio was already checked during parsing. A config file
// that fails has already printed its message, and the build's station is used instead.
Station ChooseStation(const std::optional<std::string>& option, std::FILE* err, const char* build) {
  auto make = [](const std::string& text, const char* from) {
    Station s;
    s.from = from;
    // strcasecmp makes "OFF" and "Off" mean no sound, just as "off" does.
    if (strcasecmp(text.c_str(), "off") == 0) s.off = true;
    else s.url = text;
    return s;
  };
  if (option) return make(*option, "option");
  if (const char* env = std::getenv("WEIHNACHTEN_RADIO"); env && env[0]) {
    std::string why;
    if (CheckStationText(env, why)) return make(env, "environment");
    std::fprintf(err, "%s: WEIHNACHTEN_RADIO: %s; passed over\n", kProgram, why.c_str());
  }
  if (std::optional<std::string> radio = ReadConfigRadio(ConfigFilePath(), err)) return make(*radio, "config");
  if (build && build[0]) return make(build, "build");
  // A Station with an empty url, off false and from "none", so the music box plays.
  return Station{};
}

}  // namespace kx::app
