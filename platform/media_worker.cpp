// SPDX-License-Identifier: GPL-2.0-or-later
// The device's worker: opening, playing and giving way to the music box (see media_worker.h).
#include "platform/media_worker.h"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/audio_output.h"
#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

using Clock = std::chrono::steady_clock;

// About one second of output buffer: live servers send in bursts of ASF packets (0.4 s each at
// 64 kbit/s), and a second rides over the gaps.
constexpr unsigned kOutputBufferMs = 1000;

std::atomic<int> g_live_workers{0};

enum class Outcome { kStopped, kEnded, kSourceFailed, kOutputFailed, kQuit };

// Plays until the source ends or fails, or the device is stopped or closed. `handled` is the
// last "play" command taken on; a newer one restarts at its position.
Outcome Playback(Device& d, MediaSource& source, AudioOutput& out, WorkerActivity& activity, uint64_t& handled,
                 int64_t from_ms) {
  if (!out.is_open() && !out.Open(kOutputBufferMs)) return Outcome::kOutputFailed;
  activity.CheckPoint();
  source.SetOutput(out.rate(), out.channels());
  if (from_ms >= 0) source.Seek(from_ms);
  for (;;) {
    activity.CheckPoint();
    bool restart = false;
    {
      std::lock_guard lock(d.m);
      if (d.quit.load()) return Outcome::kQuit;
      if (d.phase != DevicePhase::kPlaying) return Outcome::kStopped;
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
    }
    activity.Enter();
    Outcome outcome = Playback(*d, *source, out, activity, handled, from_ms);
    // A source that ends or fails gives way to the music box, on the same output.
    while ((outcome == Outcome::kEnded || outcome == Outcome::kSourceFailed) && d->fallback &&
           !source->IsMusicBox() && !d->quit.load()) {
      source = OpenMusicBox();
      outcome = Playback(*d, *source, out, activity, handled, 0);
    }
    activity.CheckPoint();
    out.Close();  // lets other programs have the device while this one is silent
    {
      std::lock_guard lock(d->m);
      d->output_busy = false;
      if (outcome == Outcome::kSourceFailed || outcome == Outcome::kOutputFailed) {
        d->phase = DevicePhase::kFailed;
        opened = false;
      } else if (outcome == Outcome::kEnded && d->play_serial == handled && d->phase == DevicePhase::kPlaying) {
        d->phase = DevicePhase::kIdle;
      }
    }
    d->cv.notify_all();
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

}  // namespace kx::platform
