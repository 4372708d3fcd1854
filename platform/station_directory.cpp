// SPDX-License-Identifier: GPL-2.0-or-later
// The directory's servers and requests (see station_directory.h).
#include "platform/station_directory.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/module_loader.h"
#include "platform/stream_urls.h"

namespace kx::platform {
namespace {

// The longest tag accepted after the scheme, in bytes.
constexpr size_t kMaxTagSize = 100;
// A click's answer is a small object; more is not read.
constexpr size_t kMaxClickAnswer = 4096;

// Keeps the unreserved characters and writes every other byte as %XX in upper case, byte by byte.
// For example, "rock & roll" becomes "rock%20%26%20roll", and each byte of a multi-byte UTF-8
// character gets its own escape.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string WithoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

bool DirectoryTag(std::string_view station, std::string& tag) {
  // Needs at least one byte after the scheme and at most kMaxTagSize bytes.
  if (station.size() <= kDirectoryScheme.size() || station.size() > kDirectoryScheme.size() + kMaxTagSize) return false;
  for (size_t i = 0; i < kDirectoryScheme.size(); ++i) {
    const char c = station[i];
    // ASCII upper-case letters are folded (+32) before comparing, so "Directory:xmas" is accepted.
    // `tag` is written only on success.
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != kDirectoryScheme[i]) return false;
  }
  const std::string_view rest = station.substr(kDirectoryScheme.size());
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c > ' ' && c < 0x7F; })) return false;
  tag = rest;
  return true;
}

std::vector<std::string> DirectoryServers(std::mt19937& random) {
  // Once the variable is set, DNS is not consulted, even when its value is rejected and the list
  // is empty.
  if (const char* mirror = std::getenv("WEIHNACHTEN_DIRECTORY")) {
    const std::string url = WithoutTrailingSlashes(mirror);
    const std::string scheme = SchemeOf(url);
    if ((scheme == "http" || scheme == "https") && CleanUrl(url) && StreamSchemeAllowed(url)) return {url};
    return {};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> servers;
  // A failed lookup returns no servers at all; the common-name fallback below applies only when
  // the lookup succeeds but no address has a name.
  if (getaddrinfo(kDirectoryDnsName, nullptr, &hints, &found) != 0) return servers;
  // Each address is one server; https needs the server's own name, which its address gives
  // back (the directory publishes these reverse entries for this).
  for (addrinfo* a = found; a; a = a->ai_next) {
    char name[NI_MAXHOST];
    // NI_NAMEREQD makes getnameinfo fail for an address without a reverse name, so that address is
    // skipped rather than turned into a numeric host.
    if (getnameinfo(a->ai_addr, a->ai_addrlen, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0) continue;
    const std::string url = std::string("https://") + name;
    // Addresses that give back the same name make a single entry.
    if (CleanUrl(url) && std::find(servers.begin(), servers.end(), url) == servers.end()) servers.push_back(url);
  }
  freeaddrinfo(found);
  // The random order spreads the clients' requests over the servers.
  std::shuffle(servers.begin(), servers.end(), random);
  // Addresses without a name of their own: the common name, which every server answers to.
  if (servers.empty()) servers.push_back(std::string("https://") + kDirectoryDnsName);
  return servers;
}

std::string StationListUrl(std::string_view server, std::string_view tag) {
  return std::string(server) + "/json/stations/bytag/" + PercentEncode(tag) +
         "?hidebroken=true&order=votes&reverse=true&limit=100";
}

std::string StationClickUrl(std::string_view server, std::string_view uuid) {
  return std::string(server) + "/json/url/" + PercentEncode(uuid);
}

std::vector<DirectoryStation> FetchStationList(const StreamModuleApi* api, MediaStreamControl* control,
                                               const std::vector<std::string>& servers, std::string_view tag,
                                               std::string* answered) {
  if (!api) return {};
  // The buffer is one byte larger than the limit, so an answer that reaches the limit is told
  // apart from a complete one. A return of kMaxStationListSize + 1 means the answer was cut off.
  std::string text(kMaxStationListSize + 1, '\0');
  for (const std::string& server : servers) {
    // Quitting is checked between servers. A deadline that passed makes each remaining fetch stop
    // at its first poll of the interrupt callback.
    if (control->quit->load()) break;
    const int64_t n = api->fetch(StationListUrl(server, tag).c_str(), control, text.data(), text.size());
    // An answer that fills the buffer is larger than any list taken: refused whole.
    if (n <= 0 || static_cast<size_t>(n) > kMaxStationListSize) continue;
    std::vector<DirectoryStation> stations = ParseStationList(std::string_view(text.data(), static_cast<size_t>(n)));
    // An answer with no playable station counts as a failure, and the next server is tried.
    if (stations.empty()) continue;
    if (answered) *answered = server;
    return stations;
  }
  return {};
}

bool CountStationClick(const StreamModuleApi* api, MediaStreamControl* control, std::string_view server,
                       std::string_view uuid) {
  if (!api || server.empty()) return false;
  char answer[kMaxClickAnswer];
  // The answer's content is ignored; any non-negative count, even 0 bytes, counts as taken.
  return api->fetch(StationClickUrl(server, uuid).c_str(), control, answer, sizeof answer) >= 0;
}

std::vector<DirectoryStation> ListDirectoryStations(std::string_view tag, int bound_ms) {
  std::mt19937 random{std::random_device{}()};
  const std::vector<std::string> servers = DirectoryServers(random);
  // The stream module is loaded only when there is a server to ask.
  const StreamModuleApi* api = servers.empty() ? nullptr : StreamModule();
  std::atomic<bool> quit{false};
  // The deadline is in steady_clock nanoseconds, the clock the interrupt callback compares with.
  // Nothing here moves it, so it bounds the whole listing.
  std::atomic<int64_t> deadline{std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    (std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms))
                                        .time_since_epoch())
                                    .count()};
  MediaStreamControl control{&quit, &deadline};
  std::vector<DirectoryStation> stations = FetchStationList(api, &control, servers, tag);
  // Sorted by votes only, with ties kept in order; unlike OrderStations, nothing is shuffled.
  std::stable_sort(stations.begin(), stations.end(),
                   [](const DirectoryStation& a, const DirectoryStation& b) { return a.votes > b.votes; });
  return stations;
}

}  // namespace kx::platform
