// SPDX-License-Identifier: GPL-2.0-or-later
// Stream URLs and playlists (see stream_urls.h).
#include "platform/stream_urls.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace kx::platform {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values,
  // which it does not accept.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces, tabs and carriage returns from both ends, so a CRLF line loses its '\r'; '\n'
// never gets here because ParsePlaylist splits on it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool CleanUrl(std::string_view url) {
  if (url.empty() || url.size() > kMaxUrlLength) return false;
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    // Rejects every control byte, the space, '"' and DEL; bytes above 0x7F pass.
    if (c <= ' ' || c == '"' || c == 0x7F) return false;
  }
  return true;
}

// An entry relative to the playlist's URL: "/path" from the host, "name" from the folder.
std::string Resolve(std::string_view entry, const std::string& base) {
  if (!SchemeOf(std::string(entry)).empty()) return std::string(entry);
  const size_t scheme_end = base.find("://");
  // A base without "://" gives "", which ParsePlaylist then skips.
  if (scheme_end == std::string::npos) return {};
  const size_t path = base.find('/', scheme_end + 3);
  if (!entry.empty() && entry[0] == '/') return base.substr(0, path) + std::string(entry);
  if (path == std::string::npos) return base + "/" + std::string(entry);
  const size_t query = base.find_first_of("?#", path);
  const size_t folder = base.rfind('/', query == std::string::npos ? std::string::npos : query);
  return base.substr(0, folder + 1) + std::string(entry);
}

}  // namespace

std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  // At least two characters before the colon, so "C:\file" has no scheme.
  if (colon == std::string::npos || colon < 2) return {};
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return Lower(std::string_view(url).substr(0, colon));
}

bool StreamSchemeAllowed(const std::string& url) {
  static constexpr const char* kSchemes[] = {"mms", "mmsh", "mmst", "http", "https"};
  const std::string scheme = SchemeOf(url);
  // The scheme must be followed by "//" and a host: "http:relative" names no stream.
  if (url.compare(scheme.size(), 3, "://") != 0 || url.size() <= scheme.size() + 3) return false;
  for (const char* s : kSchemes) {
    if (scheme == s) return true;
  }
  return false;
}

std::string NormaliseUrl(const std::string& url) {
  const std::string scheme = SchemeOf(url);
  return scheme.empty() ? url : scheme + url.substr(scheme.size());
}

std::vector<std::string> CandidateUrls(const std::string& url) {
  if (url.size() > 6 && strncasecmp(url.c_str(), "mms://", 6) == 0) {
    return {"mmsh://" + url.substr(6), "mmst://" + url.substr(6)};
  }
  return {url};
}

PlaylistKind PlaylistKindOf(const std::string& url) {
  const std::string scheme = SchemeOf(url);
  if (scheme != "http" && scheme != "https") return PlaylistKind::kNone;
  const size_t host = url.find("://");
  const size_t path = url.find('/', host + 3);
  if (path == std::string::npos) return PlaylistKind::kNone;
  const size_t end = url.find_first_of("?#", path);
  // Only the path, lowered, is tested, so "/a/list.PLS?x=1" is a .pls.
  const std::string p = Lower(std::string_view(url).substr(path, end == std::string::npos ? std::string::npos : end - path));
  auto ends_with = [&](std::string_view ext) { return p.size() > ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0; };
  if (ends_with(".pls")) return PlaylistKind::kPls;
  if (ends_with(".m3u")) return PlaylistKind::kM3u;
  if (ends_with(".m3u8")) return PlaylistKind::kM3u8;
  return PlaylistKind::kNone;
}

Playlist ParsePlaylist(std::string_view text, PlaylistKind kind, const std::string& base_url) {
  Playlist list;
  if (kind == PlaylistKind::kNone || text.size() > kMaxPlaylistSize) return list;
  if (text.find('\0') != std::string_view::npos) return list;  // binary, not a playlist
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark
  std::vector<std::pair<long, std::string_view>> found;
  bool pls_header = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.empty()) continue;
    if (kind == PlaylistKind::kPls) {
      // [playlist], then FileN=URL; the entries are played in the order of N.
      if (Lower(line) == "[playlist]") pls_header = true;
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view key = Trim(line.substr(0, eq));
      if (key.size() < 5 || Lower(key.substr(0, 4)) != "file") continue;
      const std::string number(key.substr(4));
      char* stop = nullptr;
      const long n = std::strtol(number.c_str(), &stop, 10);
      // Accepts keys like "File12": one to six characters after "file", all consumed by strtol.
      if (*stop != '\0' || number.empty() || number.size() > 6) continue;
      found.emplace_back(n, Trim(line.substr(eq + 1)));
    } else if (line[0] == '#') {
      // Any "#EXT-X-" tag in an .m3u8 marks HLS; other '#' lines are comments.
      if (line.rfind("#EXT-X-", 0) == 0 && kind == PlaylistKind::kM3u8) list.hls = true;
    } else {
      // M3U entries are numbered in order of appearance, so the sort leaves them as read.
      found.emplace_back(static_cast<long>(found.size()), line);
    }
  }
  if (kind == PlaylistKind::kPls && !pls_header) found.clear();
  // Stable, so duplicate PLS numbers keep file order; "File2" before "File1" ends with File1
  // first.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // HLS returns no entries; the caller then keeps the link itself.
  if (list.hls) return list;
  for (const auto& [n, entry] : found) {
    // The cap counts accepted entries only; skipped ones do not use it up.
    if (list.urls.size() == kMaxPlaylistEntries) break;
    if (!CleanUrl(entry)) continue;
    std::string url = Resolve(entry, base_url);
    if (url.empty() || url.size() > kMaxUrlLength || !StreamSchemeAllowed(url)) continue;
    const PlaylistKind inner = PlaylistKindOf(url);
    // .m3u8 entries are let through, only .pls and .m3u are refused.
    if (inner == PlaylistKind::kPls || inner == PlaylistKind::kM3u) continue;
    list.urls.push_back(NormaliseUrl(url));
  }
  return list;
}

}  // namespace kx::platform
