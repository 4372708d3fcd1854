// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the station directory's answers, the station cache and a stream's
// metadata blocks: any bytes as the list reader's, the cache reader's and the title reader's
// input. What they keep must be safe to print and to send on the session bus (UTF-8 without
// control characters), name only http(s) addresses, and read back the same after being written
// out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/station_cache.h"
#include "platform/station_list.h"
#include "platform/stream_title.h"
#include "platform/stream_urls.h"

namespace {

namespace p = kx::platform;

void Check(const p::DirectoryStation& s) {
  for (const std::string* text : {&s.name, &s.codec, &s.country}) {
    if (p::SafeText(*text, text->size()) != *text) std::abort();  // already safe: unchanged
  }
  const std::string scheme = p::SchemeOf(s.url);
  if (scheme != "http" && scheme != "https") std::abort();
  for (unsigned char c : s.url)
    if (c <= 0x20 || c >= 0x7F) std::abort();
  if (s.uuid.empty() || s.name.empty() || !p::PlayableCodec(s.codec, s.hls)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto stations = p::ParseStationList(text);
  for (const p::DirectoryStation& s : stations) Check(s);
  if (p::ParseStationList(p::StationListJson(stations)).size() != stations.size()) std::abort();

  const p::StationCache cache = p::ParseStationCache(text, "christmas", 1'700'000'000);
  for (const p::DirectoryStation& s : cache.stations) Check(s);
  if (cache.last) Check(*cache.last);
  const p::StationCache back = p::ParseStationCache(p::StationCacheJson(cache, "christmas"), "christmas", 1'700'000'000);
  if (back.stations.size() != cache.stations.size() || back.last.has_value() != cache.last.has_value()) std::abort();

  const std::string title = p::StreamTitleOf(text);
  if (title.size() > p::kMaxStreamTitleSize || p::SafeText(title, title.size()) != title) std::abort();
  return 0;
}
