// SPDX-License-Identifier: GPL-2.0-or-later
// A media device and its worker. Each open device has one detached worker thread that owns
// every module object of that device: it opens the device's source, waits for "play", decodes
// and writes the output. The command side talks to it only through the shared Device record
// (kept alive by shared_ptr on both sides) and never waits on it for longer than a fixed bound,
// because a name lookup or a stalled sound server cannot be interrupted.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media_source.h"

namespace kx::platform {

enum class DevicePhase { kOpening, kOpenFailed, kIdle, kPlaying, kFailed };

// Shared by the command side and the device's worker.
struct Device {
  std::string url;
  std::string type;                   // recorded as given; the stream's own format decides
  const SourceKind* kind = nullptr;   // what plays the URL
  bool fallback = false;              // the music box stands in when the source fails

  std::mutex m;
  std::condition_variable cv;
  // Guarded by m.
  DevicePhase phase = DevicePhase::kOpening;
  uint64_t play_serial = 0;   // counts "play" commands
  int64_t play_from_ms = -1;  // -1: carry on where the source is
  bool play_pending = false;  // "play" arrived while still opening
  bool output_busy = false;   // the worker holds the audio output
  bool worker_done = false;

  std::atomic<bool> quit{false};    // "close", or "open" gave up: end everything
  std::atomic<bool> cancel{false};  // "stop" or "close": leave the audio waits at once
  std::atomic<int64_t> deadline_ns{0};  // the modules' network waits give up after this
  MediaStreamControl control{&quit, &deadline_ns};

  // For the desktop's media controls; guarded by m.
  int skip = 0;              // "next" +1, "previous" -1, not yet taken on
  bool paused = false;       // stopped by "pause"
  std::string station;       // what plays: the station's name or URL; "" for the music box
  std::string title;         // the carol's name, the stream's announced title, or the station's
  uint64_t info_serial = 0;  // counts changes of the fields above and of the phase
};

// The gain on every device's samples, 0 to 1 (the default, samples as they come).
void SetOutputGain(double gain);
double OutputGain();

// Tells the station report (MediaSetStationReport), if there is one, that the device's URL
// will not be heard, and why.
void ReportStation(const Device& d, const char* reason);

// Starts the device's detached worker; false when no thread can be started.
bool StartWorker(std::shared_ptr<Device> device);

// Workers started and not yet returned, closed devices' included.
int LiveWorkers();

}  // namespace kx::platform
