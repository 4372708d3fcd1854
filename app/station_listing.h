// SPDX-License-Identifier: GPL-2.0-or-later
// "weihnachten --stations": the directory's playable stations, one per line, for a listener
// who wants to choose one with --radio.
#pragma once
#include <cstdio>
#include <vector>

#include "app/station.h"
#include "platform/station_list.h"

namespace kx::app {

// How long the listing waits for the directory, in milliseconds.
inline constexpr int kStationListingBoundMs = 10000;

// One line: name, codec, bitrate, country and URL, separated by tabs.
void PrintStationLine(std::FILE* out, const platform::DirectoryStation& station);

// Lists the stations of the chosen station's tag when it is a directory station, else of
// "christmas". Returns the exit status: 0, or 1 after one line on `err` when no directory
// server answered with stations.
int PrintDirectoryStations(const Station& chosen, std::FILE* out, std::FILE* err);

}  // namespace kx::app
