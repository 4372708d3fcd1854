// SPDX-License-Identifier: GPL-2.0-or-later
// ALSA playback for the radio and the beep (see audio_output.h).
#include "platform/audio_output.h"

#include <mutex>
#include <thread>

#include "platform/worker_exit.h"

namespace kx::platform {
namespace {

// ALSA reports through this handler; the library prints nothing of its own.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool Cancelled(const std::atomic<bool>* cancel) {
  return (cancel && cancel->load()) || ProcessExiting();
}

constexpr int kWaitStepMs = 50;

}  // namespace

void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(SilentAlsaError); });
}

bool AudioOutput::Open(unsigned buffer_ms) {
  QuietAlsa();
  Close();
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: a busy device fails at once instead of waiting for its owner.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;

  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_sw_params_alloca(&sw);
  unsigned rate = kAudioRate;
  unsigned channels = kAudioChannels;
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
    return false;
  }
  pcm_ = pcm;
  rate_ = rate;
  channels_ = channels;
  written_ = false;
  return true;
}

AudioOutput::WriteResult AudioOutput::Write(const int16_t* samples, size_t frames,
                                            const std::atomic<bool>* cancel) {
  if (!pcm_) return WriteResult::kFailed;
  auto last_progress = std::chrono::steady_clock::now();
  while (frames > 0) {
    if (Cancelled(cancel)) return WriteResult::kCancelled;
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, frames);
    if (n > 0) {
      written_ = true;
      samples += static_cast<size_t>(n) * channels_;
      frames -= static_cast<size_t>(n);
      last_progress = std::chrono::steady_clock::now();
      continue;
    }
    if (n == -EAGAIN || n == 0) {
      if (std::chrono::steady_clock::now() - last_progress > kStallBound) return WriteResult::kFailed;
      int w = snd_pcm_wait(pcm_, kWaitStepMs);
      if (w < 0 && snd_pcm_recover(pcm_, w, 1) < 0) return WriteResult::kFailed;
      continue;
    }
    // Underrun (-EPIPE) or suspend (-ESTRPIPE): prepare again and carry on, silently.
    if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return WriteResult::kFailed;
  }
  return WriteResult::kDone;
}

void AudioOutput::Drain(std::chrono::steady_clock::time_point until, const std::atomic<bool>* cancel) {
  if (!pcm_ || !written_) return;
  // Short writes may stay below the start threshold.
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
  while (!Cancelled(cancel) && std::chrono::steady_clock::now() < until) {
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING) return;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0) return;
    long ms = static_cast<long>(delay) * 1000 / static_cast<long>(rate_) + 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
  }
}

void AudioOutput::Flush() {
  if (!pcm_) return;
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
  written_ = false;
}

void AudioOutput::Close() {
  if (!pcm_) return;
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

}  // namespace kx::platform
