// SPDX-License-Identifier: GPL-2.0-or-later
// Stations of the community radio directory: its JSON answer read into records, the stations
// this program can play picked out, and the order they are tried in. Pure text work; the
// network side is in station_directory.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kx::platform {

// The largest answer read from the directory (a hundred stations take about 150 KiB).
inline constexpr size_t kMaxStationListSize = 2 * 1024 * 1024;
// Longest name, country or codec kept, in bytes.
inline constexpr size_t kMaxStationTextSize = 200;
// The best this many stations are tried in a random order.
inline constexpr size_t kStationShuffleTop = 10;

struct DirectoryStation {
  std::string uuid;     // the directory's stationuuid: hex digits and dashes only
  std::string name;     // SafeText
  std::string url;      // url_resolved, or url when that is empty: http(s), CleanUrl
  std::string codec;    // upper case, SafeText
  std::string country;  // SafeText, may be empty
  int bitrate = 0;      // kbit/s, 0 when unknown
  int64_t votes = 0;
  bool hls = false;
};

// Text from outside made fit for a terminal line and the session bus: valid UTF-8 (each bad
// byte becomes U+FFFD), control characters (C0, DEL, C1) and the bidirectional overrides
// become blanks, runs of blanks one, none at the ends; cut to `max_bytes` at a character.
std::string SafeText(std::string_view text, size_t max_bytes = kMaxStationTextSize);

// True for a codec or stream this program plays: MP3, AAC, AAC+, OGG, OPUS, or HLS.
bool PlayableCodec(std::string_view codec, bool hls);

// The playable stations of a directory answer (a JSON array of station objects), in the
// answer's order. A station with a field of the wrong type, a failed last check, a codec not
// played, a URL of another scheme than http or https, or no usable id is passed over; text that
// is not a JSON array, or larger than kMaxStationListSize, gives none.
std::vector<DirectoryStation> ParseStationList(std::string_view json);

// The stations as a JSON array in the directory's own format (the fields above), which
// ParseStationList reads back.
std::string StationListJson(const std::vector<DirectoryStation>& stations);

// Best first by votes (ties keep their order), then the first kStationShuffleTop shuffled, so
// that not every listener lands on one server.
void OrderStations(std::vector<DirectoryStation>& stations, std::mt19937& random);

}  // namespace kx::platform
