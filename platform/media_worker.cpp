// SPDX-License-Identifier: GPL-2.0-or-later
// The device's worker: opening, playing and giving way to the music box (see media_worker.h).
#include "platform/media_worker.h"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_output.h"
#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;

// About one second of output buffer: live servers send in bursts of ASF packets (0.4 s each at
// 64 kbit/s), and a second rides over the gaps.
constexpr unsigned kOutputBufferMs = 1000;

// How long "next", "previous" and a play after "pause" may take to connect.
constexpr auto kReconnectBound = std::chrono::seconds(5);

std::atomic<int> g_live_workers{0};
// The gain, in 1/65536 steps.
std::atomic<int32_t> g_gain{65536};

enum class Outcome { kStopped, kEnded, kSourceFailed, kOutputFailed, kQuit, kSkip };

// Tells the media controls what plays now; called with d.m held.
void SetInfo(Device& d, const MediaSource& source) {
  std::string station = source.Station(), title = source.Title();
  if (d.station == station && d.title == title) return;
  d.station = std::move(station);
  d.title = std::move(title);
  ++d.info_serial;
}

// The samples scaled by the gain, in `scaled`; the samples themselves at full gain.
const int16_t* WithGain(const int16_t* pcm, size_t count, std::vector<int16_t>& scaled) {
  const int32_t gain = g_gain.load(std::memory_order_relaxed);
  if (gain >= 65536) return pcm;
  scaled.resize(count);
  for (size_t i = 0; i < count; ++i) scaled[i] = static_cast<int16_t>((pcm[i] * gain) >> 16);
  return scaled.data();
}

void SetDeadline(Device& d, Clock::duration from_now) {
  d.deadline_ns.store(
      std::chrono::duration_cast<std::chrono::nanoseconds>((Clock::now() + from_now).time_since_epoch()).count());
}

// Plays until the source ends or fails, or the device is stopped or closed. `handled` is the
// last "play" command taken on; a newer one restarts at its position.
Outcome Playback(Device& d, MediaSource& source, AudioOutput& out, WorkerActivity& activity, uint64_t& handled,
                 int64_t from_ms) {
  if (!out.is_open() && !out.Open(kOutputBufferMs)) return Outcome::kOutputFailed;
  activity.CheckPoint();
  source.SetOutput(out.rate(), out.channels());
  if (from_ms >= 0) source.Seek(from_ms);
  std::vector<int16_t> scaled;
  for (;;) {
    activity.CheckPoint();
    bool restart = false;
    {
      std::lock_guard lock(d.m);
      if (d.quit.load()) return Outcome::kQuit;
      if (d.phase != DevicePhase::kPlaying) return Outcome::kStopped;
      if (d.skip != 0) return Outcome::kSkip;
      SetInfo(d, source);
      if (d.play_serial != handled) {
        handled = d.play_serial;
        from_ms = d.play_from_ms;
        restart = true;
      }
    }
    if (restart && from_ms >= 0) {
      out.Flush();
      source.Seek(from_ms);
    }
    const int16_t* pcm = nullptr;
    size_t frames = 0;
    MediaSource::Next next = source.Decode(&pcm, &frames);
    activity.CheckPoint();
    if (next == MediaSource::Next::kEnd) {
      if (!d.fallback) {
        out.Drain(Clock::now() + std::chrono::milliseconds(kOutputBufferMs) + std::chrono::seconds(1), &d.cancel);
      }
      return Outcome::kEnded;
    }
    if (next == MediaSource::Next::kError) return d.quit.load() ? Outcome::kQuit : Outcome::kSourceFailed;
    pcm = WithGain(pcm, frames * out.channels(), scaled);
    if (out.Write(pcm, frames, &d.cancel) == AudioOutput::WriteResult::kFailed) return Outcome::kOutputFailed;
  }
}

void WorkerMain(std::shared_ptr<Device> d) {
  pthread_setname_np(pthread_self(), "kx-radio");  // for top -H and the benchmark
  WorkerActivity activity;
  // The modules are loaded here, on the worker, when the radio first needs them.
  std::unique_ptr<MediaSource> source;
  if (d->kind) source = d->kind->open(d->url, SourceOpening{&d->control});
  activity.CheckPoint();
  if (!source && d->fallback && !d->quit.load()) source = OpenMusicBox();
  bool opened = source != nullptr;
  {
    std::lock_guard lock(d->m);
    d->phase = !opened ? DevicePhase::kOpenFailed : d->play_pending ? DevicePhase::kPlaying : DevicePhase::kIdle;
  }
  d->cv.notify_all();

  AudioOutput out;
  uint64_t handled = 0;
  bool released = false;  // "pause" let the source's server go
  while (opened) {
    int64_t from_ms = -1;
    {
      std::unique_lock lock(d->m);
      activity.Leave();
      d->cv.wait(lock, [&] { return d->quit.load() || d->play_serial != handled; });
      if (d->quit.load()) break;
      handled = d->play_serial;
      from_ms = d->play_from_ms;
      d->output_busy = true;
      d->skip = 0;  // asked while stopped: "play" goes on with what was there
      if (released) SetDeadline(*d, kReconnectBound);
    }
    activity.Enter();
    Outcome outcome = Outcome::kSourceFailed;
    if (!released || source->Resume(SourceOpening{&d->control})) outcome = Playback(*d, *source, out, activity, handled, from_ms);
    released = false;
    for (;;) {
      if (outcome == Outcome::kSkip) {
        int step = 0;
        {
          std::lock_guard lock(d->m);
          std::swap(step, d->skip);
          SetDeadline(*d, kReconnectBound);
          d->cancel.store(false);
        }
        out.Flush();  // the old station's last second is not heard after the new one is chosen
        outcome = source->Skip(step, SourceOpening{&d->control}) ? Playback(*d, *source, out, activity, handled, -1)
                                                                  : Outcome::kSourceFailed;
        continue;
      }
      // A source that ends or fails gives way to the music box, on the same output.
      if ((outcome == Outcome::kEnded || outcome == Outcome::kSourceFailed) && d->fallback &&
          !source->IsMusicBox() && !d->quit.load()) {
        source = OpenMusicBox();
        outcome = Playback(*d, *source, out, activity, handled, 0);
        continue;
      }
      break;
    }
    activity.CheckPoint();
    out.Close();  // lets other programs have the device while this one is silent
    bool pause = false;
    {
      std::lock_guard lock(d->m);
      d->output_busy = false;
      if (outcome == Outcome::kSourceFailed || outcome == Outcome::kOutputFailed) {
        d->phase = DevicePhase::kFailed;
        opened = false;
      } else if (outcome == Outcome::kEnded && d->play_serial == handled && d->phase == DevicePhase::kPlaying) {
        d->phase = DevicePhase::kIdle;
      }
      pause = outcome == Outcome::kStopped && d->paused;
      ++d->info_serial;
    }
    d->cv.notify_all();
    // Paused, a station lets go of its server until "play"; the music box holds its place.
    if (pause) {
      source->Release();
      released = true;
    }
    if (outcome == Outcome::kQuit) break;
  }
  activity.Enter();
  activity.CheckPoint();
  out.Close();
  source.reset();
  {
    std::lock_guard lock(d->m);
    d->worker_done = true;
  }
  d->cv.notify_all();
}

}  // namespace

bool StartWorker(std::shared_ptr<Device> device) {
  InstallWorkerExitHandler();
  g_live_workers.fetch_add(1);
  try {
    // The count drops once the worker has let go of its device and everything it held.
    std::thread(
        [](std::shared_ptr<Device> d) {
          WorkerMain(std::move(d));
          g_live_workers.fetch_sub(1);
        },
        std::move(device))
        .detach();
  } catch (const std::system_error&) {
    g_live_workers.fetch_sub(1);
    return false;
  }
  return true;
}

int LiveWorkers() { return g_live_workers.load(); }

void SetOutputGain(double gain) {
  gain = gain != gain ? 1.0 : gain < 0 ? 0.0 : gain > 1 ? 1.0 : gain;  // NaN counts as full
  g_gain.store(static_cast<int32_t>(gain * 65536 + 0.5));
}

double OutputGain() { return g_gain.load() / 65536.0; }

}  // namespace kx::platform
