// SPDX-License-Identifier: GPL-2.0-or-later
// ALSA playback for the radio, the music box and the beep: the "default" device, opened
// non-blocking, signed 16-bit interleaved, written in bounded waits so that a stalled sound
// server never holds a worker for ever, paced by the clock whatever the device does, and faded
// in and out so that no start or stop clicks.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/media_module/module.h"

namespace kx::platform {

struct MediaAudioOutput {
  snd_pcm_t* pcm = nullptr;
  unsigned rate = 0;
  unsigned channels = 0;
  int64_t buffer_frames = 0;
  int64_t start_threshold = 0;
  bool written = false;
  int64_t since_prepare = 0;  // frames written since the device was last made ready
  // The queue by the clock: `anchor_queued` frames were waiting at `anchor`, `since_anchor`
  // were written after it, and the device plays `rate` a second while `clock_running`. A device
  // that blocks brings it back to its own count each time it is full; one that never blocks
  // (the null or file plugins) is held to it.
  bool clock_running = false;
  std::chrono::steady_clock::time_point anchor{};
  int64_t anchor_queued = 0;
  int64_t since_anchor = 0;
  // Frames of the fade-in already written: the first frames after an open, a flush or a queue
  // that ran dry rise from silence instead of starting mid-wave.
  int64_t faded_in = 0;
  // The last buffer_frames frames written, a ring: what a fade-out takes back and plays again.
  std::vector<int16_t> history;
  int64_t history_frames = 0;  // frames in the ring, at most buffer_frames
  int64_t history_next = 0;    // the ring's next frame
  std::vector<int16_t> scratch;
};

namespace module {
namespace {

using Clock = std::chrono::steady_clock;

// Format asked of the device; plug, dmix, PulseAudio and PipeWire give exactly this. A plain
// sound card may settle on another rate or channel count.
constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr int kWaitStepMs = 50;
// A device that takes nothing for this long has stalled.
constexpr auto kStallBound = std::chrono::seconds(2);
// Sound starts and stops with a raised-cosine ramp this long: short enough to pass unheard,
// long enough that no click is heard.
constexpr unsigned kFadeMs = 5;
// Silence after a fade-out, for devices that play in periods.
constexpr unsigned kFadeSilenceMs = 5;
// A fade-out waits this long at most for its last frames to play, then drops the rest.
constexpr auto kFadeBound = std::chrono::milliseconds(80);
// The clock lets the queue run this far beyond the device's buffer: a device that blocks is
// always full first, however its clock drifts from ours.
constexpr int64_t kClockSlackDivisor = 4;
// A step this small (-40 dBFS) is no click: a queue that ends there needs no fade.
constexpr int kQuietStep = 328;
// A queue empty by the clock for this long has run dry: the next frames fade in.
constexpr unsigned kDryMs = 20;

// ALSA reports through this handler; the library prints nothing of its own.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool Cancelled(const std::atomic<bool>* cancel) { return (cancel && cancel->load()) || Exiting(); }

int64_t FadeFrames(const MediaAudioOutput& o) { return std::max<int64_t>(1, o.rate * kFadeMs / 1000); }

// Gain of frame i of a fade-in of n frames, rising from near 0 to near 1.
float FadeInGain(int64_t i, int64_t n) {
  return 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * (static_cast<float>(i) + 0.5f) / static_cast<float>(n));
}

int16_t Scaled(int16_t v, float gain) { return static_cast<int16_t>(std::lrint(static_cast<float>(v) * gain)); }

// Frames written and not yet played by the clock; below 0 the queue has been empty that long.
int64_t ClockQueued(const MediaAudioOutput& o, Clock::time_point now) {
  int64_t queued = o.anchor_queued + o.since_anchor;
  if (o.clock_running) {
    queued -= std::chrono::duration_cast<std::chrono::microseconds>(now - o.anchor).count() * o.rate / 1000000;
  }
  return queued;
}

void Anchor(MediaAudioOutput& o, Clock::time_point now, int64_t queued) {
  o.anchor = now;
  o.anchor_queued = queued;
  o.since_anchor = 0;
}

// Everything back as after the open: nothing queued, nothing to fade out, a fade-in next.
void Reset(MediaAudioOutput& o) {
  o.written = false;
  o.clock_running = false;
  o.since_prepare = 0;
  Anchor(o, Clock::now(), 0);
  o.faded_in = 0;
  o.history_frames = 0;
}

void Remember(MediaAudioOutput& o, const int16_t* samples, int64_t frames) {
  const int64_t cap = o.buffer_frames;
  if (frames > cap) {
    samples += (frames - cap) * o.channels;
    frames = cap;
  }
  while (frames > 0) {
    const int64_t span = std::min(frames, cap - o.history_next);
    std::copy_n(samples, span * o.channels, o.history.data() + o.history_next * o.channels);
    o.history_next = (o.history_next + span) % cap;
    o.history_frames = std::min(cap, o.history_frames + span);
    samples += span * o.channels;
    frames -= span;
  }
}

// Frame `back` frames before the end of the ring (1 = the last frame written).
const int16_t* Remembered(const MediaAudioOutput& o, int64_t back) {
  const int64_t cap = o.buffer_frames;
  return o.history.data() + ((o.history_next - back) % cap + cap) % cap * o.channels;
}

// The clock runs from the moment the device starts playing what it holds, or should have: a
// device that never blocks may also never say that it runs.
void StartClockIfRunning(MediaAudioOutput& o) {
  if (!o.clock_running &&
      (o.since_prepare >= o.start_threshold || snd_pcm_state(o.pcm) == SND_PCM_STATE_RUNNING)) {
    o.clock_running = true;
    Anchor(o, Clock::now(), o.anchor_queued + o.since_anchor);
  }
}

// Bookkeeping after the device took `n` frames: the ring and the clock.
void Took(MediaAudioOutput& o, const int16_t* samples, int64_t n) {
  o.written = true;
  o.since_anchor += n;
  o.since_prepare += n;
  Remember(o, samples, n);
  StartClockIfRunning(o);
}

// One write attempt of at most `frames`: the frames taken (0 when the device is full), or -1
// when it failed beyond recovery. Underruns and suspends are recovered from, silently.
int64_t WriteSome(MediaAudioOutput& o, const int16_t* samples, int64_t frames) {
  snd_pcm_sframes_t n = snd_pcm_writei(o.pcm, samples, static_cast<snd_pcm_uframes_t>(frames));
  if (n > 0) {
    Took(o, samples, n);
    return n;
  }
  if (n == -EAGAIN || n == 0) {
    // Full: the device's own count is the truth.
    snd_pcm_sframes_t delay = 0;
    if (o.clock_running && snd_pcm_delay(o.pcm, &delay) == 0 && delay > 0) Anchor(o, Clock::now(), delay);
    return 0;
  }
  // Underrun (-EPIPE) or suspend (-ESTRPIPE): the queue ran dry; prepare again, fade in anew.
  if (snd_pcm_recover(o.pcm, static_cast<int>(n), 1) < 0) return -1;
  o.clock_running = false;
  o.since_prepare = 0;
  Anchor(o, Clock::now(), 0);
  o.faded_in = 0;
  return 0;
}

// Ends what is playing within a few milliseconds and without a click: takes back what the device
// has not played yet where it can, plays a fade-out of what came next (or of the last frame
// held, where nothing could be taken back), then silence, and drops the rest once that has
// played or at `until`.
void FadeOut(MediaAudioOutput& o, Clock::time_point until) {
  const Clock::time_point now = Clock::now();
  const int64_t queued = ClockQueued(o, now);
  // Nothing to fade where the queue has played out or the device has not started.
  const snd_pcm_state_t state = snd_pcm_state(o.pcm);
  if (o.written && o.history_frames > 0 && queued > 0 && o.clock_running &&
      (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_PREPARED)) {
    int64_t back = std::min(queued, o.history_frames);
    const snd_pcm_sframes_t rewindable = snd_pcm_rewindable(o.pcm);
    back = std::min<int64_t>(back, rewindable > 0 ? rewindable : 0);
    snd_pcm_sframes_t taken = back > 0 ? snd_pcm_rewind(o.pcm, static_cast<snd_pcm_uframes_t>(back)) : 0;
    if (taken < 0) taken = 0;
    o.since_anchor -= taken;
    const int64_t fade = FadeFrames(o);
    const int64_t total = fade + static_cast<int64_t>(o.rate) * kFadeSilenceMs / 1000;
    o.scratch.assign(total * o.channels, 0);
    for (int64_t i = 0; i < fade; ++i) {
      // What followed in the queue while there is some; after it, the last frame held.
      const int16_t* frame = Remembered(o, i < taken ? taken - i : 1);
      const float gain = FadeInGain(fade - 1 - i, fade);
      for (unsigned c = 0; c < o.channels; ++c) o.scratch[i * o.channels + c] = Scaled(frame[c], gain);
    }
    o.history_next = ((o.history_next - taken) % o.buffer_frames + o.buffer_frames) % o.buffer_frames;
    o.history_frames = std::max<int64_t>(0, o.history_frames - taken);
    int64_t done = 0;
    while (done < total && Clock::now() < until) {
      const int64_t n = WriteSome(o, o.scratch.data() + done * o.channels, total - done);
      if (n < 0) break;
      if (n == 0) snd_pcm_wait(o.pcm, 5);
      done += n;
    }
    // Only a device that counts its queue is waited for; the others have nothing to hear.
    snd_pcm_sframes_t delay = 0;
    while (Clock::now() < until && snd_pcm_state(o.pcm) == SND_PCM_STATE_RUNNING &&
           snd_pcm_delay(o.pcm, &delay) == 0 && delay > 0) {
      const long ms = static_cast<long>(delay) * 1000 / static_cast<long>(o.rate) + 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10L)));
    }
  }
  snd_pcm_drop(o.pcm);
  snd_pcm_prepare(o.pcm);
  Reset(o);
}

}  // namespace

void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(SilentAlsaError); });
}

MediaAudioOutput* AudioOpen(unsigned buffer_ms, unsigned* rate_out, unsigned* channels_out) {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: a busy device fails at once instead of waiting for its owner.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_sw_params_alloca(&sw);
  unsigned rate = kRate;
  unsigned channels = kChannels;
  unsigned buffer_us = buffer_ms * 1000;
  unsigned period_us = buffer_us / 4;
  snd_pcm_uframes_t buffer_frames = 0;
  snd_pcm_uframes_t period_frames = 0;
  bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
            snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
            snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) >= 0 &&
            snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) >= 0 &&
            snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr) >= 0 &&
            snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr) >= 0 &&
            snd_pcm_hw_params(pcm, hw) >= 0 &&
            snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames) >= 0 &&
            snd_pcm_hw_params_get_period_size(hw, &period_frames, nullptr) >= 0 &&
            snd_pcm_sw_params_current(pcm, sw) >= 0 &&
            snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer_frames / 2) >= 0 &&
            snd_pcm_sw_params_set_avail_min(pcm, sw, period_frames) >= 0 &&
            snd_pcm_sw_params(pcm, sw) >= 0 && channels > 0 && rate > 0 && buffer_frames > 0;
  if (!ok) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  auto* out = new (std::nothrow) MediaAudioOutput;
  if (!out) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  out->pcm = pcm;
  out->rate = rate;
  out->channels = channels;
  out->buffer_frames = static_cast<int64_t>(buffer_frames);
  out->start_threshold = static_cast<int64_t>(buffer_frames / 2);
  try {
    out->history.resize(buffer_frames * channels);
  } catch (const std::bad_alloc&) {
    AudioClose(out);
    return nullptr;
  }
  Reset(*out);
  *rate_out = rate;
  *channels_out = channels;
  return out;
}

MediaWrite AudioWrite(MediaAudioOutput* out, const int16_t* samples, size_t frames, const std::atomic<bool>* cancel) {
  if (!out) return MediaWrite::kFailed;
  MediaAudioOutput& o = *out;
  const int64_t fade = FadeFrames(o);
  const int64_t limit = o.buffer_frames + o.buffer_frames / kClockSlackDivisor;
  auto last_progress = Clock::now();
  bool first = true;
  while (frames > 0) {
    if (Cancelled(cancel)) {
      // At the process's exit nobody stops the sound but this: fade it out now.
      if (Exiting()) FadeOut(o, Clock::now() + kFadeBound);
      return MediaWrite::kCancelled;
    }
    const Clock::time_point now = Clock::now();
    const int64_t queued = ClockQueued(o, now);
    if (first && o.clock_running && queued < -static_cast<int64_t>(o.rate * kDryMs / 1000)) {
      // Empty for a while: what comes now starts from silence.
      Anchor(o, now, 0);
      o.faded_in = 0;
    }
    first = false;
    // Paced by the clock: never more than a buffer and a little ahead of real time.
    int64_t room = o.clock_running ? limit - std::max<int64_t>(queued, 0) : static_cast<int64_t>(frames);
    if (room <= 0) {
      const int64_t wait_ms = std::min<int64_t>(kWaitStepMs, 1 - room * 1000 / o.rate);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(wait_ms, 1)));
      last_progress = Clock::now();
      continue;
    }
    int64_t span = std::min<int64_t>(room, static_cast<int64_t>(frames));
    const int16_t* from = samples;
    if (o.faded_in < fade) {
      span = std::min(span, fade - o.faded_in);
      o.scratch.resize(span * o.channels);
      for (int64_t i = 0; i < span; ++i) {
        const float gain = FadeInGain(o.faded_in + i, fade);
        for (unsigned c = 0; c < o.channels; ++c) o.scratch[i * o.channels + c] = Scaled(samples[i * o.channels + c], gain);
      }
      from = o.scratch.data();
    }
    const int64_t n = WriteSome(o, from, span);
    if (n < 0) return MediaWrite::kFailed;
    if (n > 0) {
      if (o.faded_in < fade) o.faded_in += n;
      samples += static_cast<size_t>(n) * o.channels;
      frames -= static_cast<size_t>(n);
      last_progress = Clock::now();
      continue;
    }
    if (Clock::now() - last_progress > kStallBound) return MediaWrite::kFailed;
    int w = snd_pcm_wait(o.pcm, kWaitStepMs);
    if (w < 0 && snd_pcm_recover(o.pcm, w, 1) < 0) return MediaWrite::kFailed;
  }
  return MediaWrite::kDone;
}

void AudioDrain(MediaAudioOutput* out, int64_t until_ns, const std::atomic<bool>* cancel) {
  if (!out || !out->written) return;
  MediaAudioOutput& o = *out;
  const Clock::time_point until{std::chrono::nanoseconds(until_ns)};
  // A queue that stops mid-wave ends in a fade of its last frame; what is written after it
  // fades in.
  if (o.history_frames > 0) {
    const int16_t* last = Remembered(o, 1);
    int loudest = 0;
    for (unsigned c = 0; c < o.channels; ++c) loudest = std::max(loudest, std::abs(static_cast<int>(last[c])));
    if (loudest > kQuietStep) {
      const int64_t fade = FadeFrames(o);
      std::vector<int16_t> tail(fade * o.channels);
      for (int64_t i = 0; i < fade; ++i) {
        for (unsigned c = 0; c < o.channels; ++c) tail[i * o.channels + c] = Scaled(last[c], FadeInGain(fade - 1 - i, fade));
      }
      AudioWrite(out, tail.data(), static_cast<size_t>(fade), cancel);
    }
    o.faded_in = 0;
  }
  // Short writes may stay below the start threshold.
  if (snd_pcm_state(o.pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(o.pcm);
  StartClockIfRunning(o);
  while (!Cancelled(cancel) && Clock::now() < until) {
    const snd_pcm_state_t state = snd_pcm_state(o.pcm);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) return;
    // A device that never blocks counts nothing: the clock says when it has played.
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(o.pcm, &delay) < 0) delay = 0;
    delay = std::max<int64_t>(delay, ClockQueued(o, Clock::now()));
    if (delay <= 0) return;
    long ms = static_cast<long>(delay) * 1000 / static_cast<long>(o.rate) + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
  }
}

void AudioFlush(MediaAudioOutput* out) {
  if (!out) return;
  FadeOut(*out, Clock::now() + kFadeBound);
}

void AudioClose(MediaAudioOutput* out) {
  if (!out) return;
  FadeOut(*out, Clock::now() + kFadeBound);
  snd_pcm_close(out->pcm);
  delete out;
}

}  // namespace module
}  // namespace kx::platform
