// SPDX-License-Identifier: GPL-2.0-or-later
// ALSA playback for the radio, the music box and the beep: the "default" device, opened
// non-blocking, signed 16-bit interleaved, written in bounded waits so that a stalled sound
// server never holds a worker for ever.
#include <alsa/asoundlib.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "platform/media_module/module.h"

namespace kx::platform {

struct MediaAudioOutput {
  snd_pcm_t* pcm = nullptr;
  unsigned rate = 0;
  unsigned channels = 0;
  bool written = false;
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

// ALSA reports through this handler; the library prints nothing of its own.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool Cancelled(const std::atomic<bool>* cancel) { return (cancel && cancel->load()) || Exiting(); }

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
            snd_pcm_sw_params(pcm, sw) >= 0 && channels > 0 && rate > 0;
  if (!ok) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  auto* out = new (std::nothrow) MediaAudioOutput{pcm, rate, channels, false};
  if (!out) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  *rate_out = rate;
  *channels_out = channels;
  return out;
}

MediaWrite AudioWrite(MediaAudioOutput* out, const int16_t* samples, size_t frames, const std::atomic<bool>* cancel) {
  if (!out) return MediaWrite::kFailed;
  auto last_progress = Clock::now();
  while (frames > 0) {
    if (Cancelled(cancel)) return MediaWrite::kCancelled;
    snd_pcm_sframes_t n = snd_pcm_writei(out->pcm, samples, frames);
    if (n > 0) {
      out->written = true;
      samples += static_cast<size_t>(n) * out->channels;
      frames -= static_cast<size_t>(n);
      last_progress = Clock::now();
      continue;
    }
    if (n == -EAGAIN || n == 0) {
      if (Clock::now() - last_progress > kStallBound) return MediaWrite::kFailed;
      int w = snd_pcm_wait(out->pcm, kWaitStepMs);
      if (w < 0 && snd_pcm_recover(out->pcm, w, 1) < 0) return MediaWrite::kFailed;
      continue;
    }
    // Underrun (-EPIPE) or suspend (-ESTRPIPE): prepare again and carry on, silently.
    if (snd_pcm_recover(out->pcm, static_cast<int>(n), 1) < 0) return MediaWrite::kFailed;
  }
  return MediaWrite::kDone;
}

void AudioDrain(MediaAudioOutput* out, int64_t until_ns, const std::atomic<bool>* cancel) {
  if (!out || !out->written) return;
  const Clock::time_point until{std::chrono::nanoseconds(until_ns)};
  // Short writes may stay below the start threshold.
  if (snd_pcm_state(out->pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(out->pcm);
  while (!Cancelled(cancel) && Clock::now() < until) {
    if (snd_pcm_state(out->pcm) != SND_PCM_STATE_RUNNING) return;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(out->pcm, &delay) < 0 || delay <= 0) return;
    long ms = static_cast<long>(delay) * 1000 / static_cast<long>(out->rate) + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
  }
}

void AudioFlush(MediaAudioOutput* out) {
  if (!out) return;
  snd_pcm_drop(out->pcm);
  snd_pcm_prepare(out->pcm);
  out->written = false;
}

void AudioClose(MediaAudioOutput* out) {
  if (!out) return;
  snd_pcm_drop(out->pcm);
  snd_pcm_close(out->pcm);
  delete out;
}

}  // namespace module
}  // namespace kx::platform
