// SPDX-License-Identifier: GPL-2.0-or-later
// The station listing of the command line (see station_listing.h).
#include "app/station_listing.h"

#include <string>

#include "platform/station_directory.h"

namespace kx::app {

void PrintStationLine(std::FILE* out, const platform::DirectoryStation& s) {
  // Every field is safe text (no tabs, control bytes or broken UTF-8) or a printable URL.
  const std::string bitrate = s.bitrate > 0 ? std::to_string(s.bitrate) + " kbit/s" : "-";
  std::fprintf(out, "%s\t%s\t%s\t%s\t%s\n", s.name.c_str(), s.hls ? "HLS" : s.codec.c_str(), bitrate.c_str(),
               s.country.empty() ? "-" : s.country.c_str(), s.url.c_str());
}

int PrintDirectoryStations(const Station& chosen, std::FILE* out, std::FILE* err) {
  std::string tag;
  if (!platform::DirectoryTag(chosen.url, tag)) tag = "christmas";
  const std::vector<platform::DirectoryStation> stations =
      platform::ListDirectoryStations(tag, kStationListingBoundMs);
  if (stations.empty()) {
    std::fprintf(err, "weihnachten: the station directory could not be reached, or it lists no playable "
                      "station for \"%s\"\n", tag.c_str());
    return 1;
  }
  for (const platform::DirectoryStation& s : stations) PrintStationLine(out, s);
  return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

}  // namespace kx::app
