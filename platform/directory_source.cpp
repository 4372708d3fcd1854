// SPDX-License-Identifier: GPL-2.0-or-later
// Choosing and opening a directory station on the radio's worker (see directory_source.h).
#include "platform/directory_source.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/media_source.h"
#include "platform/module_loader.h"
#include "platform/station_cache.h"
#include "platform/station_directory.h"
#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The click and the new list may take this long, after the station plays.
constexpr auto kAfterPlayBound = std::chrono::seconds(20);

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool GivenUp(const MediaStreamControl* control) {
  return control->quit->load() || ProcessExiting() || NowNs() >= control->deadline_ns->load();
}

// One writer of the cache file at a time in this process; another copy of the program may
// write it too, and the rename keeps the file whole either way.
std::mutex g_cache_mutex;

struct AfterPlay {
  const StreamModuleApi* api;
  std::string tag;
  DirectoryStation station;
  std::string server;  // the server that gave the list, or "" when it came from the cache
  std::vector<DirectoryStation> fresh_list;  // the list, when it was fetched in this run
};

void ReportAndKeep(AfterPlay job) {
  WorkerActivity activity;
  std::atomic<bool> quit{false};
  std::atomic<int64_t> deadline{NowNs() + std::chrono::nanoseconds(kAfterPlayBound).count()};
  MediaStreamControl control{&quit, &deadline};
  std::mt19937 random{std::random_device{}()};
  const std::vector<std::string> servers =
      job.server.empty() ? DirectoryServers(random) : std::vector<std::string>{job.server};
  activity.CheckPoint();
  // The directory counts a click when a client plays a station, and asks its clients for it.
  for (const std::string& server : servers) {
    if (CountStationClick(job.api, &control, server, job.station.uuid) || GivenUp(&control)) break;
    activity.CheckPoint();
  }
  std::vector<DirectoryStation> list = std::move(job.fresh_list);
  if (list.empty()) list = FetchStationList(job.api, &control, servers, job.tag);
  activity.CheckPoint();
  std::lock_guard lock(g_cache_mutex);
  const std::string path = StationCachePath();
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  StationCache cache = ReadStationCache(path, job.tag, now);
  if (!list.empty()) {
    cache.stations = std::move(list);
    cache.fetched = now;
  }
  cache.last = job.station;
  cache.played = now;
  WriteStationCache(path, cache, job.tag);
}

}  // namespace

DirectorySource::DirectorySource(std::string tag) : tag_(std::move(tag)), random_(std::random_device{}()) {}

bool DirectorySource::EnsureList(const StreamModuleApi* api, MediaStreamControl* control) {
  if (!stations_.empty()) return true;
  if (servers_.empty()) servers_ = DirectoryServers(random_);
  stations_ = FetchStationList(api, control, servers_, tag_, &server_);
  list_fresh_ = !stations_.empty();
  OrderStations(stations_, random_);
  return !stations_.empty();
}

bool DirectorySource::Prepare() {
  if (!prepared_) {
    prepared_ = true;
    cache_ = ReadStationCache(StationCachePath(), tag_, static_cast<int64_t>(std::time(nullptr)));
    if (cache_.stations.empty() && !cache_.last) servers_ = DirectoryServers(random_);
  }
  return started_ || !cache_.stations.empty() || cache_.last || !servers_.empty();
}

bool DirectorySource::Try(const DirectoryStation& station, MediaStreamControl* control,
                                  const OpenUrl& open_url) {
  const int64_t overall = control->deadline_ns->load();
  control->deadline_ns->store(std::min(overall, NowNs() + std::chrono::nanoseconds(kStationConnectBound).count()));
  const bool opened = open_url(station.url);
  control->deadline_ns->store(overall);
  return opened;
}

void DirectorySource::Played(const StreamModuleApi* api) {
  AfterPlay job{api, tag_, *current_, list_fresh_ ? server_ : std::string(),
                list_fresh_ ? stations_ : std::vector<DirectoryStation>()};
  // Written once per list: later stations of the same run only update the last one.
  list_fresh_ = false;
  InstallWorkerExitHandler();
  try {
    std::thread(ReportAndKeep, std::move(job)).detach();
  } catch (const std::system_error&) {
    // No thread: no click and no cache this time; the station plays all the same.
  }
}

bool DirectorySource::Open(const StreamModuleApi* api, MediaStreamControl* control, const OpenUrl& open_url,
                                   int step) {
  if (!api) return false;
  auto play = [&](const DirectoryStation& station, size_t index) {
    current_ = station;
    index_ = index;
    Played(api);
    return true;
  };
  if (!started_) {
    started_ = true;
    Prepare();
    StationCache cache = std::move(cache_);
    stations_ = std::move(cache.stations);
    OrderStations(stations_, random_);
    if (cache.last) {
      auto it = std::find_if(stations_.begin(), stations_.end(),
                             [&](const DirectoryStation& s) { return s.uuid == cache.last->uuid; });
      const size_t index = static_cast<size_t>(it - stations_.begin());
      if (Try(*cache.last, control, open_url)) return play(*cache.last, index);
      if (it != stations_.end()) stations_.erase(it);  // it failed just now
    }
    if (GivenUp(control) || !EnsureList(api, control)) return false;
    for (size_t i = 0; i < stations_.size() && !GivenUp(control); ++i) {
      if (Try(stations_[i], control, open_url)) return play(stations_[i], i);
    }
    return false;
  }
  // The same station again, as after a pause: no new click.
  if (step == 0 && current_) {
    if (Try(*current_, control, open_url)) return true;
    step = 1;
  }
  if (!EnsureList(api, control)) return false;
  const size_t n = stations_.size();
  // The current station may be one that the list does not hold (the cached one): then the
  // list is walked from its start, or from its end backwards.
  const bool listed = current_ && index_ < n && stations_[index_].uuid == current_->uuid;
  const size_t from = listed ? index_ : step >= 0 ? n - 1 : 0;
  for (size_t k = 1; k <= n && !GivenUp(control); ++k) {
    const size_t i = step >= 0 ? (from + k) % n : (from + n - k % n) % n;
    if (Try(stations_[i], control, open_url)) return play(stations_[i], i);
  }
  return false;
}

namespace {

// "directory:TAG" as a device's source: the station that DirectorySource chose, played as a
// stream; next and previous walk the list.
class DirectoryMediaSource final : public MediaSource {
 public:
  explicit DirectoryMediaSource(std::string tag) : directory_(std::move(tag)) {}

  // Whether there is a station to try (see DirectorySource::Prepare); then the stream module.
  bool Prepare() { return directory_.Prepare(); }
  void SetStreamModule(const StreamModuleApi* api) { api_ = api; }

  bool Open(const SourceOpening& opening, int step) {
    stream_.reset();
    return directory_.Open(api_, opening.control, [&](const std::string& url) {
      stream_ = OpenStreamSource(url, opening);
      return stream_ != nullptr;
    }, step);
  }

  void SetOutput(unsigned rate, unsigned channels) override {
    if (stream_) stream_->SetOutput(rate, channels);
  }
  void Seek(int64_t ms) override {
    if (stream_) stream_->Seek(ms);
  }
  Next Decode(const int16_t** pcm, size_t* frames) override {
    return stream_ ? stream_->Decode(pcm, frames) : Next::kError;
  }
  std::string Station() const override { return directory_.current() ? directory_.current()->name : std::string(); }
  std::string StreamTitle() const override { return stream_ ? stream_->StreamTitle() : std::string(); }
  bool Skip(int step, const SourceOpening& opening) override { return Open(opening, step); }
  void Release() override { stream_.reset(); }
  bool Resume(const SourceOpening& opening) override { return stream_ || Open(opening, 0); }

 private:
  const StreamModuleApi* api_ = nullptr;
  DirectorySource directory_;
  std::unique_ptr<MediaSource> stream_;
};

bool ClaimsDirectory(const std::string& url) {
  std::string tag;
  return DirectoryTag(url, tag);
}

std::unique_ptr<MediaSource> OpenDirectory(const std::string& url, const SourceOpening& opening) {
  std::string tag;
  // Without the sound output there is nothing to play a station on: ask nobody.
  if (!DirectoryTag(url, tag) || !MediaModule()) return nullptr;
  auto source = std::make_unique<DirectoryMediaSource>(tag);
  // No station kept and no server found (the network is down): the music box, without FFmpeg
  // loaded for nothing and kept mapped for the whole run.
  if (!source->Prepare()) return nullptr;
  const StreamModuleApi* api = StreamModule();
  if (!api) return nullptr;
  source->SetStreamModule(api);
  if (!source->Open(opening, 1)) return nullptr;
  return source;
}

}  // namespace

const SourceKind kDirectorySource = {ClaimsDirectory, OpenDirectory};

}  // namespace kx::platform
