// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the directory's station list (see station_list.h).
#include "platform/station_list.h"

#include <strings.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/stream_urls.h"

namespace kx::platform {
namespace {

using Json = nlohmann::json;

// One code point from `s` at `i`, or -1 for a byte that starts no well-formed character.
int32_t DecodeUtf8(std::string_view s, size_t& i) {
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A
  // continuation byte or 0xF8 and above gives 0. On any error only one byte is consumed, so the
  // next byte is tried as a fresh start.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned c = p[i];
  const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return -1;
  }
  // 0x7F >> len keeps the lead byte's payload bits (0x1F, 0x0F, 0x07). For C3 A9 this gives 0x03,
  // then 0x03 << 6 | 0x29 = 0xE9.
  uint32_t cp = len == 1 ? c : c & (0x7Fu >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = cp << 6 | (p[i + k] & 0x3F);
  }
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below kMin[2] = 0x80), values beyond U+10FFFF and
  // surrogates.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return -1;
  }
  i += len;
  return static_cast<int32_t>(cp);
}

// The inverse of DecodeUtf8. Callers pass only decoded code points or U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsBlankOrControl(uint32_t cp) {
  // Covers everything up to the space, DEL and C1, the bidirectional embeddings and overrides
  // U+202A to U+202E, and the isolates U+2066 to U+2069.
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// A string field; false when it is absent or not a string.
bool GetString(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get_ref<const std::string&>();
  return true;
}

// A whole number, or a flag given as 0/1 or false/true; false when absent or of another type.
bool GetInteger(const Json& object, const char* key, int64_t& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  // Booleans become 0 or 1. Unsigned values above INT64_MAX are clamped rather than wrapped.
  if (it->is_boolean()) out = it->get<bool>() ? 1 : 0;
  else if (it->is_number_integer()) out = it->get<int64_t>();
  else if (it->is_number_unsigned()) out = static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), INT64_MAX));
  else return false;
  return true;
}

bool ValidUuid(const std::string& id) {
  // Checks only the length and the character set, not the dash layout.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

bool ReadStation(const Json& j, DirectoryStation& s) {
  if (!j.is_object()) return false;
  std::string name, url, resolved, codec, country;
  int64_t lastcheckok = 0, hls = 0, bitrate = 0, votes = 0;
  // The id is written into `s` before the other checks; the caller drops `s` when the result is
  // false.
  if (!GetString(j, "stationuuid", s.uuid) || !ValidUuid(s.uuid)) return false;
  if (!GetString(j, "name", name) || !GetString(j, "url", url) || !GetString(j, "codec", codec)) return false;
  // The check must say exactly 1 (or true).
  if (!GetInteger(j, "lastcheckok", lastcheckok) || lastcheckok != 1) return false;
  // Optional fields; present with a wrong type, they spoil the station as a missing one would.
  if (j.contains("url_resolved") && !GetString(j, "url_resolved", resolved)) return false;
  if (j.contains("hls") && !GetInteger(j, "hls", hls)) return false;
  if (j.contains("bitrate") && !GetInteger(j, "bitrate", bitrate)) return false;
  if (j.contains("votes") && !GetInteger(j, "votes", votes)) return false;
  if (j.contains("country") && !GetString(j, "country", country)) return false;
  s.hls = hls == 1;
  s.codec = SafeText(codec, 16);
  // Upper-cased after SafeText, so "mp3" is stored as "MP3".
  for (char& c : s.codec) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (!PlayableCodec(s.codec, s.hls)) return false;
  // url_resolved is preferred; when it is absent or empty, url is used instead.
  s.url = resolved.empty() ? url : resolved;
  // Printable ASCII only: the URL is shown on terminals, where a stray byte could act.
  if (!std::all_of(s.url.begin(), s.url.end(), [](char c) { return c > ' ' && c < 0x7F; })) return false;
  const std::string scheme = SchemeOf(s.url);
  if ((scheme != "http" && scheme != "https") || !CleanUrl(s.url) || !StreamSchemeAllowed(s.url)) return false;
  s.url = NormaliseUrl(s.url);
  s.name = SafeText(name);
  if (s.name.empty()) return false;
  s.country = SafeText(country);
  // The clamp keeps the cast to int from overflowing, and a negative bitrate becomes 0.
  s.bitrate = static_cast<int>(std::clamp<int64_t>(bitrate, 0, 100000));
  s.votes = votes;
  return true;
}

}  // namespace

// Scans one character at a time. `blank` is set only once `out` holds something, so leading blanks
// vanish, and a pending blank is written only before the next kept character, so trailing ones
// vanish too. For example, "  a\t\tb " becomes "a b".
std::string SafeText(std::string_view text, size_t max_bytes) {
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < text.size();) {
    const int32_t cp = DecodeUtf8(text, i);
    // A bad byte becomes U+FFFD, which takes three bytes in the output.
    const uint32_t c = cp < 0 ? 0xFFFD : static_cast<uint32_t>(cp);
    if (IsBlankOrControl(c)) {
      blank = !out.empty();
      continue;
    }
    std::string ch;
    AppendUtf8(ch, c);
    // The size check counts the pending space. Breaking instead of skipping drops everything after
    // the first character that does not fit, so the cut falls at the end.
    if (out.size() + (blank ? 1 : 0) + ch.size() > max_bytes) break;
    if (blank) out += ' ';
    blank = false;
    out += ch;
  }
  return out;
}

bool PlayableCodec(std::string_view codec, bool hls) {
  // An HLS stream is accepted whatever its codec field says.
  if (hls) return true;
  static constexpr const char* kCodecs[] = {"MP3", "AAC", "AAC+", "OGG", "OPUS"};
  for (const char* c : kCodecs) {
    // Lengths are compared first, so a prefix such as "AA" does not match "AAC". This also keeps
    // strncasecmp within the string_view, which need not end in a NUL.
    if (codec.size() == std::char_traits<char>::length(c) && strncasecmp(codec.data(), c, codec.size()) == 0)
      return true;
  }
  return false;
}

std::vector<DirectoryStation> ParseStationList(std::string_view json) {
  std::vector<DirectoryStation> out;
  // The size is checked before any parsing.
  if (json.size() > kMaxStationListSize) return out;
  const Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return out;
  for (const Json& j : doc) {
    DirectoryStation s;
    if (ReadStation(j, s)) out.push_back(std::move(s));
  }
  return out;
}

std::string StationListJson(const std::vector<DirectoryStation>& stations) {
  Json list = Json::array();
  for (const DirectoryStation& s : stations) {
    // The url is written as both url and url_resolved, and lastcheckok as 1, so ParseStationList
    // reads each record back with the same URL and accepts it.
    list.push_back({{"stationuuid", s.uuid},
                    {"name", s.name},
                    {"url", s.url},
                    {"url_resolved", s.url},
                    {"codec", s.codec},
                    {"country", s.country},
                    {"bitrate", s.bitrate},
                    {"votes", s.votes},
                    {"lastcheckok", 1},
                    {"hls", s.hls ? 1 : 0}});
  }
  // URLs may hold bytes that are not UTF-8; the writer replaces them rather than throwing.
  return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void OrderStations(std::vector<DirectoryStation>& stations, std::mt19937& random) {
  std::stable_sort(stations.begin(), stations.end(),
                   [](const DirectoryStation& a, const DirectoryStation& b) { return a.votes > b.votes; });
  // When there are fewer than kStationShuffleTop stations, all of them are shuffled; an empty list
  // is left as it is.
  const size_t top = std::min(stations.size(), kStationShuffleTop);
  std::shuffle(stations.begin(), stations.begin() + static_cast<std::ptrdiff_t>(top), random);
}

}  // namespace kx::platform
