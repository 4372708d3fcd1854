// SPDX-License-Identifier: GPL-2.0-or-later
// A radio device whose station is "directory:TAG": the station that played last (kept in the
// cache) is tried first, then the directory's list best first, each station for a short while,
// all within the device's connect bound. Once one plays, its click is reported and the cache
// written, on a thread of its own, which also asks the directory for a new list when the one
// used came from the cache. Lives on the device's worker; not thread-safe.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/module_api.h"
#include "platform/station_cache.h"
#include "platform/station_list.h"

namespace kx::platform {

// One station is given this much of the connect bound at most, so that a second one still
// has time when the first holds its connect.
inline constexpr auto kStationConnectBound = std::chrono::milliseconds(2500);

class DirectorySource {
 public:
  // Opens a station's URL (its playlist, its mms forms) within the control's deadline; true
  // when it plays.
  using OpenUrl = std::function<bool(const std::string& url)>;

  explicit DirectorySource(std::string tag);

  // Reads the cache and, when it holds no station, finds the directory's servers. False when
  // there is nothing to try (no network, no cache): then the stream module need not be loaded
  // at all. Open calls it when the caller has not.
  bool Prepare();

  // Opens a station: the first call the cached last station and then the list in order; later
  // calls the list's station `step` places on from the current one (1 next, -1 previous),
  // passing over those that do not open. Null when none opened before the control's deadline
  // (or the quit); 0 again the current station, as after a pause (no new click). `api` is the
  // stream module's table; null gives nothing.
  bool Open(const StreamModuleApi* api, MediaStreamControl* control, const OpenUrl& open_url, int step = 1);

  // The station playing since the last successful Open, if any.
  const DirectoryStation* current() const { return current_ ? &*current_ : nullptr; }
  const std::string& tag() const { return tag_; }

 private:
  bool EnsureList(const StreamModuleApi* api, MediaStreamControl* control);
  bool Try(const DirectoryStation& station, MediaStreamControl* control, const OpenUrl& open_url);
  void Played(const StreamModuleApi* api);

  std::string tag_;
  std::mt19937 random_;
  bool prepared_ = false;
  bool started_ = false;
  StationCache cache_;  // as Prepare read it, until the first Open
  bool list_fresh_ = false;  // the list came from the directory in this run
  std::string server_;       // the server that gave it
  std::vector<std::string> servers_;
  std::vector<DirectoryStation> stations_;
  size_t index_ = 0;  // of the current station in stations_, when it is there
  std::optional<DirectoryStation> current_;
};

}  // namespace kx::platform
