// SPDX-License-Identifier: GPL-2.0-or-later
// The device's worker: opening, playing and giving way to the music box (see media_worker.h).
#include "platform/media_worker.h"

#include <pthread.h>

#include <chrono>
#include <optional>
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

// A source that fails this soon after a stall hands over late frames: they are dropped.
constexpr auto kLateWindow = std::chrono::seconds(1);
// How long "next", "previous" and a play after "pause" may take to connect.
constexpr auto kReconnectBound = std::chrono::seconds(5);

std::atomic<int> g_live_workers{0};
// The gain, in 1/65536 steps.
std::atomic<int32_t> g_gain{65536};

// kSourceStalled: the source failed after keeping the output waiting longer than its buffer
// lasts, so what it handed over last came late. kSkip: "next" or "previous".
enum class Outcome { kStopped, kEnded, kSourceFailed, kSourceStalled, kOutputFailed, kQuit, kSkip };

// Parks the worker when the process is exiting, once what plays has faded out.
void CheckPoint(WorkerActivity& activity, AudioOutput& out) {
  if (ProcessExiting()) out.Flush();
  activity.CheckPoint();
}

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
  CheckPoint(activity, out);
  source.SetOutput(out.rate(), out.channels());
  if (from_ms >= 0) source.Seek(from_ms);
  std::vector<int16_t> scaled;
  std::optional<Clock::time_point> last_stall;  // when a decode last outlasted the output's buffer
  for (;;) {
    CheckPoint(activity, out);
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
    const Clock::time_point asked = Clock::now();
    MediaSource::Next next = source.Decode(&pcm, &frames);
    if (Clock::now() - asked > std::chrono::milliseconds(kOutputBufferMs)) last_stall = Clock::now();
    CheckPoint(activity, out);
    if (next != MediaSource::Next::kFrames) {
      if (d.quit.load()) return Outcome::kQuit;
      const bool late = last_stall && Clock::now() - *last_stall < kLateWindow;
      if (next == MediaSource::Next::kError && late) return Outcome::kSourceStalled;
      // What the source handed over plays out (with the fallback, the music box follows it).
      if (!d.fallback) {
        out.Drain(Clock::now() + std::chrono::milliseconds(kOutputBufferMs) + std::chrono::seconds(1), &d.cancel);
      }
      return next == MediaSource::Next::kEnd ? Outcome::kEnded : Outcome::kSourceFailed;
    }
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
  if (!source && !d->quit.load()) {
    const bool late = std::chrono::steady_clock::now().time_since_epoch() >= std::chrono::nanoseconds(d->deadline_ns.load());
    ReportStation(*d, late ? "no answer within 5 s" : "cannot be opened");
  }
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
    int move = 0;  // "next" or "previous" while not playing
    {
      std::unique_lock lock(d->m);
      activity.Leave();
      d->cv.wait(lock, [&] { return d->quit.load() || d->play_serial != handled || d->skip != 0; });
      if (d->quit.load()) break;
      if (d->play_serial == handled) {
        std::swap(move, d->skip);
        SetDeadline(*d, kReconnectBound);
      } else {
        handled = d->play_serial;
        from_ms = d->play_from_ms;
        d->output_busy = true;
        if (released) SetDeadline(*d, kReconnectBound);
      }
    }
    activity.Enter();
    if (move != 0) {
      // "next" or "previous" while paused or stopped: the device moves on and stays as it was,
      // as desktop players do. A station is connected to, so that only one that opens is
      // chosen, and let go of again when paused; when none opens, the old one stays and "play"
      // connects to it anew.
      const bool moved = source->Skip(move, SourceOpening{&d->control});
      if (released || !moved) {
        source->Release();
        released = true;
      }
      {
        std::lock_guard lock(d->m);
        SetInfo(*d, *source);
      }
      d->cv.notify_all();
      continue;
    }
    Outcome outcome = Outcome::kSourceFailed;
    if (!released || source->Resume(SourceOpening{&d->control}))
      outcome = Playback(*d, *source, out, activity, handled, from_ms);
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
      // A source that ends or fails gives way to the music box, on the same output. What it
      // handed over plays, closing with a fade; after a stall what is still queued came late: it
      // fades out at once and the rest is dropped.
      if ((outcome == Outcome::kEnded || outcome == Outcome::kSourceFailed || outcome == Outcome::kSourceStalled) &&
          d->fallback && !source->IsMusicBox() && !d->quit.load()) {
        if (outcome == Outcome::kSourceStalled) out.Flush();
        else out.Drain(Clock::now(), &d->cancel);
        ReportStation(*d, outcome == Outcome::kEnded          ? "ended"
                          : outcome == Outcome::kSourceStalled ? "stalled"
                                                               : "broke off while playing");
        source = OpenMusicBox();
        outcome = Playback(*d, *source, out, activity, handled, 0);
        continue;
      }
      break;
    }
    CheckPoint(activity, out);
    out.Close();  // lets other programs have the device while this one is silent
    bool pause = false;
    {
      std::lock_guard lock(d->m);
      d->output_busy = false;
      if (outcome == Outcome::kSourceFailed || outcome == Outcome::kSourceStalled || outcome == Outcome::kOutputFailed) {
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
