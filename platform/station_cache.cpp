// SPDX-License-Identifier: GPL-2.0-or-later
// The station cache file (see station_cache.h).
#include "platform/station_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kx::platform {
namespace {

using Json = nlohmann::json;

// Names the file's kind and layout; a file without it is someone else's.
constexpr const char* kFormat = "weihnachten station cache 1";
// Leaves room for a full station list plus the wrapper fields and the last-played record. Reading
// and parsing both refuse anything larger.
constexpr size_t kMaxCacheFileSize = kMaxStationListSize + 64 * 1024;

// A stamp counts only if it is positive, not in the future, and at most kStationCacheMaxAge old.
// With now = 100000, when = 13600 is exactly 86400 old and still fresh, while 13599 is not. A
// missing stamp (0) is never fresh.
bool Fresh(int64_t when, int64_t now) { return when > 0 && when <= now && now - when <= kStationCacheMaxAge; }

// Gives 0 for an absent or non-integer field, which Fresh then rejects.
int64_t TimeField(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Tries mkdir first and only recurses when the parent is missing (ENOENT). For "/h/.cache/w" with
// .cache absent, it creates "/h/.cache" and then retries "/h/.cache/w". It gives up on a relative
// path or on reaching the root, where the slash is at 0.
bool MakeFolders(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  return MakeFolders(dir.substr(0, slash)) && (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
}

}  // namespace

std::string StationCachePath() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Only absolute values are taken. A relative or empty XDG_CACHE_HOME falls through to HOME.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/weihnachten/stations.json";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/weihnachten/stations.json";
  return {};
}

StationCache ParseStationCache(std::string_view text, std::string_view tag, int64_t now) {
  StationCache cache;
  if (text.size() > kMaxCacheFileSize) return cache;
  // With no callback and exceptions off, malformed text gives a discarded value instead of
  // throwing.
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return cache;
  auto format = doc.find("format");
  auto cached_tag = doc.find("tag");
  if (format == doc.end() || *format != kFormat || cached_tag == doc.end() || !cached_tag->is_string() ||
      cached_tag->get_ref<const std::string&>() != tag)
    return cache;
  // The station records are read as the directory's own answer is, with the same checks.
  const int64_t fetched = TimeField(doc, "fetched");
  // The list and the last station are judged apart, so a stale list with a fresh last station
  // still yields that station.
  auto stations = doc.find("stations");
  if (Fresh(fetched, now) && stations != doc.end() && stations->is_array()) {
    // `replace` keeps dump from throwing on invalid UTF-8. `fetched` is set only when some station
    // survives, so a list whose stations are all filtered out reports 0.
    cache.stations = ParseStationList(stations->dump(-1, ' ', false, Json::error_handler_t::replace));
    if (!cache.stations.empty()) cache.fetched = fetched;
  }
  const int64_t played = TimeField(doc, "played");
  auto last = doc.find("last");
  if (Fresh(played, now) && last != doc.end() && last->is_object()) {
    // The single record is wrapped in a one-element array to go through the same parser. If it
    // fails those checks, both `last` and `played` stay unset.
    std::vector<DirectoryStation> one =
        ParseStationList("[" + last->dump(-1, ' ', false, Json::error_handler_t::replace) + "]");
    if (one.size() == 1) {
      cache.last = std::move(one[0]);
      cache.played = played;
    }
  }
  return cache;
}

std::string StationCacheJson(const StationCache& cache, std::string_view tag) {
  // `fetched` is written even when the list is empty.
  Json doc = {{"format", kFormat}, {"tag", std::string(tag)}, {"fetched", cache.fetched}};
  doc["stations"] = Json::parse(StationListJson(cache.stations), nullptr, false);
  if (cache.last) {
    Json one = Json::parse(StationListJson({*cache.last}), nullptr, false);
    // `played` is written only together with `last`, so a reader never finds one without the
    // other.
    if (one.is_array() && one.size() == 1) {
      doc["last"] = one[0];
      doc["played"] = cache.played;
    }
  }
  return doc.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

StationCache ReadStationCache(const std::string& path, std::string_view tag, int64_t now) {
  if (path.empty()) return {};
  // O_NONBLOCK keeps the open from waiting for a writer when a FIFO sits at the path. O_NOCTTY
  // stops a terminal device from becoming the controlling terminal.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st{};
  std::string text;
  // The size is checked before reading and again in the loop, since the file may grow after fstat.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uintmax_t>(st.st_size) <= kMaxCacheFileSize;
  char buf[16384];
  while (ok) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // End of file is success; a read error discards everything read so far.
      ok = r == 0;
      break;
    }
    text.append(buf, static_cast<size_t>(r));
    ok = text.size() <= kMaxCacheFileSize;
  }
  close(fd);
  return ok ? ParseStationCache(text, tag, now) : StationCache{};
}

bool WriteStationCache(const std::string& path, const StationCache& cache, std::string_view tag) {
  const size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || !MakeFolders(path.substr(0, slash))) return false;
  const std::string text = StationCacheJson(cache, tag);
  std::string temp = path + ".XXXXXX";
  // mkostemp replaces the six X's with a unique suffix and creates the file exclusively.
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // close is checked because it can report a failed write. rename then swaps the complete file
  // into place, so readers see either the old file or the whole new one. On any failure the
  // temporary is removed.
  const bool ok = close(fd) == 0 && done == text.size() && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace kx::platform
