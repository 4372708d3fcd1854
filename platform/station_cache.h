// SPDX-License-Identifier: GPL-2.0-or-later
// The directory's answer and the station that last played, kept for a day in the user's cache
// folder, so that the next start plays at once and asks the directory afterwards. A file that
// is not ours, is damaged, names another tag or is too old counts as no cache and is replaced.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/station_list.h"

namespace kx::platform {

// What the cache holds is used for this long at most, in seconds.
inline constexpr int64_t kStationCacheMaxAge = 24 * 60 * 60;

struct StationCache {
  std::vector<DirectoryStation> stations;  // the list, empty when none is kept or it is too old
  int64_t fetched = 0;                     // when the list was read from the directory (Unix time)
  std::optional<DirectoryStation> last;    // the station that last played
  int64_t played = 0;                      // when it began to play
};

// "$XDG_CACHE_HOME/weihnachten/stations.json", else under "$HOME/.cache"; "" when neither is an
// absolute path.
std::string StationCachePath();

// The cache for `tag` as of `now` (Unix time) from the file's text: parts older than
// kStationCacheMaxAge, or dated in the future, are left out; anything malformed gives nothing.
StationCache ParseStationCache(std::string_view text, std::string_view tag, int64_t now);
std::string StationCacheJson(const StationCache& cache, std::string_view tag);

// Reads the file at `path` (at most kMaxStationListSize + 64 KiB; a FIFO or a device in its
// place is not waited on).
StationCache ReadStationCache(const std::string& path, std::string_view tag, int64_t now);
// Writes the file whole through a temporary beside it, creating the folder (mode 0700).
bool WriteStationCache(const std::string& path, const StationCache& cache, std::string_view tag);

}  // namespace kx::platform
