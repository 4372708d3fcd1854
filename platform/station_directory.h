// SPDX-License-Identifier: GPL-2.0-or-later
// The community radio directory on the network: its servers, found through DNS as the
// directory asks of its clients (or the one WEIHNACHTEN_DIRECTORY names, for tests and private
// mirrors), the station list by tag, and the click a client reports when a station plays.
// Requests go through the stream module's fetch, so they are bounded and can be called off
// like a stream's connect; every call here may block and belongs on a worker thread.
#pragma once
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module_api.h"
#include "platform/station_list.h"

namespace kx::platform {

// The name whose addresses are the directory's servers.
inline constexpr const char* kDirectoryDnsName = "all.api.radio-browser.info";
// The prefix of a station that the directory chooses: "directory:christmas".
inline constexpr std::string_view kDirectoryScheme = "directory:";

// The tag of "directory:TAG" (1 to 100 bytes of printable ASCII); false for anything else.
bool DirectoryTag(std::string_view station, std::string& tag);

// The servers' base URLs in the order to try: the one of WEIHNACHTEN_DIRECTORY when it is set
// (an http or https URL; an invalid one gives none), else "https://" and the name of each
// address that kDirectoryDnsName has, in random order.
std::vector<std::string> DirectoryServers(std::mt19937& random);

// The list request: the tag's working stations, most votes first, a hundred at most.
std::string StationListUrl(std::string_view server, std::string_view tag);
// The request that counts a click for a station that plays.
std::string StationClickUrl(std::string_view server, std::string_view uuid);

// The playable stations of `tag` from the first of `servers` that answers with a list (in the
// answer's order); `answered` gets that server. Empty when none does before the control's
// deadline, or when `api` is null.
std::vector<DirectoryStation> FetchStationList(const StreamModuleApi* api, MediaStreamControl* control,
                                               const std::vector<std::string>& servers, std::string_view tag,
                                               std::string* answered = nullptr);

// Reports the click for `uuid` to `server`; false when the server did not take it.
bool CountStationClick(const StreamModuleApi* api, MediaStreamControl* control, std::string_view server,
                       std::string_view uuid);

// For the command line: the stations of `tag` fetched on the calling thread (the media module
// loaded for it) within `bound_ms`, best first. Empty when no server answered with any.
std::vector<DirectoryStation> ListDirectoryStations(std::string_view tag, int bound_ms);

}  // namespace kx::platform
